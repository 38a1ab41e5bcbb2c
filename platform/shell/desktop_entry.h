// The freedesktop desktop entry format, as far as shortcuts need it: the [Desktop Entry] group,
// string escapes, and the quoting of the Exec key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::shell::desktop {

// The keys and values of the [Desktop Entry] group, in file order, values unescaped.
struct Entry {
    std::vector<std::pair<std::string, std::string>> values;
    const std::string* find(std::string_view key) const;
    bool operator==(const Entry&) const = default;
};

// Empty when the text has no [Desktop Entry] group or a line that is neither a group header, a
// comment, blank, nor Key=Value with a valid key.
std::optional<Entry> parse(std::string_view text);
// Keys must be valid (letters, digits, '-', an optional [locale]); values are escaped.
std::string format(const Entry& entry);

// Exec: the program and its arguments, quoted where needed, '%' doubled.
std::string execLine(const std::vector<std::string>& argv);
// The arguments of an Exec value; field codes (%f, %u, ...) are dropped. Empty on bad quoting.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// A Windows command-line text split into arguments, and arguments joined back into one.
std::vector<std::string> splitWindowsArguments(std::string_view text);
std::string joinWindowsArguments(const std::vector<std::string>& args);

}  // namespace vexa::shell::desktop
