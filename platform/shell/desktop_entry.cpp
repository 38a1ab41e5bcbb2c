/*
 * Reads and writes the [Desktop Entry] group of desktop entry files, and converts argument lists
 * to and from Exec quoting and Windows command-line quoting. parse splits the text into lines,
 * validates group headers and keys, skips other groups and unescapes values. format writes the
 * values back escaped so that parse gives the same Entry. execLine/splitExec and
 * joinWindowsArguments/splitWindowsArguments are built as inverse pairs, each join quoting exactly
 * what its split would otherwise break apart or reinterpret.
 */
#include "platform/shell/desktop_entry.h"

#include <algorithm>
#include <cctype>

namespace vexa::shell::desktop {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";
// Characters that make an Exec argument need quotes.
constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters a backslash escapes inside a quoted Exec argument.
constexpr std::string_view kExecEscaped = "\"`$\\";

// One value escape: the character itself and the letter that follows the backslash for it.
struct Escape {
    char plain;
    char code;
};
// For example, "\s" in a value stands for a space and "\n" for a newline.
constexpr Escape kEscapes[] = {{'\\', '\\'}, {'\n', 'n'}, {'\t', 't'}, {'\r', 'r'}, {' ', 's'}};

bool isKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}
bool isLocaleChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' ||
           c == '-';
}

// Key, or Key[locale].
bool validKey(std::string_view key) {
    // "Name[de_DE@euro]" passes; "Name[]", "Name[de]x" and "[de]" do not.
    size_t bracket = key.find('[');
    std::string_view name = key.substr(0, bracket);
    if (name.empty() || !std::all_of(name.begin(), name.end(), isKeyChar)) return false;
    if (bracket == std::string_view::npos) return true;
    std::string_view locale = key.substr(bracket + 1);
    // The locale still ends in ']' here, so a size below 2 means empty brackets.
    if (locale.size() < 2 || locale.back() != ']') return false;
    locale.remove_suffix(1);
    return std::all_of(locale.begin(), locale.end(), isLocaleChar);
}

bool validGroupHeader(std::string_view line) {
    // The minimum size of 3 rejects "[]", a header with an empty name.
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
    std::string_view name = line.substr(1, line.size() - 2);
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '[' || c == ']' || std::iscntrl(static_cast<unsigned char>(c));
    });
}

// An unknown escape such as "\x", or a trailing lone backslash, is kept as written.
std::string unescapeValue(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const Escape* e = nullptr;
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            e = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                             [&](const Escape& x) { return x.code == raw[i + 1]; });
            if (e == std::end(kEscapes)) e = nullptr;
        }
        if (e) {
            out += e->plain;
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Spaces are escaped only where the parser would otherwise drop them: at the start.
std::string escapeValue(std::string_view value) {
    std::string out;
    bool leading = true;
    for (char c : value) {
        leading = leading && (c == ' ');
        auto e = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                              [&](const Escape& x) { return x.plain == c; });
        if (e != std::end(kEscapes) && (c != ' ' || leading)) {
            out += '\\';
            out += e->code;
        } else {
            out += c;
        }
    }
    return out;
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// One Key=Value line; false when it is not one.
bool splitKeyValue(std::string_view line, std::string* key, std::string* value) {
    // Splits at the first '=', so the value may contain more '=' characters.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view k = line.substr(0, eq);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
    std::string_view v = line.substr(eq + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    if (!validKey(k)) return false;
    *key = k;
    *value = unescapeValue(v);
    return true;
}

// Turns "50%" into "50%%", so splitExec does not read a field code.
std::string withPercentDoubled(std::string_view arg) {
    std::string out;
    for (char c : arg) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// An argument as written in Exec: "%%" stands for '%'; a lone field code is dropped.
std::optional<std::string> fromExec(const std::string& token, bool quoted) {
    // An unquoted two-character token such as "%f" is a field code and gives no argument, while
    // "%%" gives "%". Quoted tokens are never dropped.
    if (!quoted && token.size() == 2 && token[0] == '%' && token[1] != '%') return std::nullopt;
    std::string out;
    for (size_t i = 0; i < token.size(); ++i) {
        out += token[i];
        // Only "%%" collapses, so a lone "%x" inside a longer token stays unchanged.
        if (token[i] == '%' && i + 1 < token.size() && token[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

// Linear scan returning the first match; parse never stores a key twice.
const std::string* Entry::find(std::string_view key) const {
    for (const auto& [k, v] : values) {
        if (k == key) return &v;
    }
    return nullptr;
}

std::optional<Entry> parse(std::string_view text) {
    Entry entry;
    std::string group;
    bool seen = false;
    size_t start = 0;
    // Using `<=` also handles a last line with no newline and an empty text. After the final
    // newline, start passes size() and the loop ends.
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // isBlank accepts an empty line, so front() is only reached on non-empty lines.
        if (isBlank(line) || line.front() == '#') continue;
        if (line.front() == '[') {
            if (!validGroupHeader(line)) return std::nullopt;
            group = line.substr(1, line.size() - 2);
            // A second [Desktop Entry] group makes the whole text invalid.
            if (group == kGroup && seen) return std::nullopt;
            seen = seen || group == kGroup;
            continue;
        }
        std::string key, value;
        // A key line before any header fails. Lines in other groups must still be valid Key=Value
        // even though they are skipped.
        if (group.empty() || !splitKeyValue(line, &key, &value)) return std::nullopt;
        if (group != kGroup) continue;
        if (entry.find(key)) return std::nullopt;  // a key may appear once
        entry.values.emplace_back(std::move(key), std::move(value));
    }
    if (!seen) return std::nullopt;
    return entry;
}

// Keys are written as given, so only valid keys give text that parse accepts.
std::string format(const Entry& entry) {
    std::string out = "[" + std::string(kGroup) + "]\n";
    for (const auto& [key, value] : entry.values) out += key + "=" + escapeValue(value) + "\n";
    return out;
}

std::string execLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        // Quoting is needed for an empty argument or one containing a reserved character. For
        // example, {"my app", "50%"} gives "\"my app\" 50%%", and a"b gives "a\"b".
        bool quote = arg.empty() || arg.find_first_of(kExecReserved) != std::string::npos;
        if (!quote) {
            line += withPercentDoubled(arg);
            continue;
        }
        line += '"';
        for (char c : withPercentDoubled(arg)) {
            if (kExecEscaped.find(c) != std::string_view::npos) line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> argv;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string token;
        bool quoted = exec[i] == '"';
        if (quoted) {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                // A backslash is consumed only before one of kExecEscaped; before anything else it
                // stays literal.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    kExecEscaped.find(exec[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                token += exec[i];
            }
            // The quoted loop ran off the end without finding a closing quote.
            if (i >= exec.size()) return std::nullopt;  // no closing quote
            ++i;
        } else {
            // Unquoted tokens run to the next blank, so quotes inside them stay literal
            // characters.
            for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) token += exec[i];
        }
        if (auto arg = fromExec(token, quoted)) argv.push_back(std::move(*arg));
    }
    return argv;
}

// A run of 2n backslashes before a quote gives n backslashes and toggles quoting, while 2n+1 gives
// n backslashes and a literal quote. Backslashes not followed by a quote are kept as they are. For
// example, a\\\"b gives a\"b, and "" gives an empty argument.
std::vector<std::string> splitWindowsArguments(std::string_view text) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string arg;
        bool inQuotes = false;
        for (; i < text.size() && (inQuotes || (text[i] != ' ' && text[i] != '\t')); ++i) {
            size_t slashes = 0;
            while (i < text.size() && text[i] == '\\') ++slashes, ++i;
            // The quote is consumed by the for loop's ++i, whether it toggles quoting or is
            // literal.
            if (i < text.size() && text[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                arg.append(slashes, '\\');
                // Backslashes at the very end of the text end the argument.
                if (i >= text.size()) break;
                if (!inQuotes && (text[i] == ' ' || text[i] == '\t')) break;
                arg += text[i];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Arguments are quoted only when empty or containing a blank or a quote, so splitWindowsArguments
// returns each one unchanged.
std::string joinWindowsArguments(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        size_t slashes = 0;
        // Each quote gets its preceding backslash run doubled plus one more backslash. For
        // example, x\" is written as x\\\", whose three backslashes split back into one backslash
        // and a literal quote.
        for (char c : arg) {
            if (c == '\\') {
                ++slashes;
            } else {
                // Backslashes before a quote are doubled, and the quote escaped.
                if (c == '"') line.append(slashes + 1, '\\');
                slashes = 0;
            }
            line += c;
        }
        line.append(slashes, '\\');  // doubles the trailing ones before the closing quote
        line += '"';
    }
    return line;
}

}  // namespace vexa::shell::desktop
