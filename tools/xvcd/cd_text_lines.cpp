/*
 * Converts CD-TEXT both ways between the user's `title|performer|third` lines and the engine's
 * three CR LF lists. Each input line adds one entry to all three lists, so the lists keep the same
 * count. linesFromLists pads the shorter lists with empty fields.
 */
#include "tools/xvcd/cd_text_lines.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vexa::tools {
namespace {

// Separators between parts give empty parts ("a||b" gives "a", "", "b"), a trailing separator adds
// no part, and empty text gives none.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{}
                                             : text.substr(end + separator.size());
    }
    return parts;
}

}  // namespace

CdTextLists listsFromLines(std::string_view lines) {
    CdTextLists lists;
    std::array<std::string*, 3> fields = {&lists.titles, &lists.performers, &lists.third};
    for (std::string_view line : split(lines, "\n")) {
        // Fields after the third are dropped. For "Album|Band" then "Song", titles get
        // "Album\r\nSong\r\n" and performers "Band\r\n\r\n".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto parts = split(line, "|");
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i < parts.size()) *fields[i] += parts[i];
            *fields[i] += "\r\n";
        }
    }
    // A list that holds only separators, like the third list in that example, is cleared so that
    // the field counts as absent.
    for (std::string* list : fields) {
        if (std::all_of(list->begin(), list->end(), [](char c) { return c == '\r' || c == '\n'; }))
            list->clear();
    }
    return lists;
}

std::string linesFromLists(const CdTextLists& lists) {
    const std::array<std::vector<std::string_view>, 3> entries = {
        split(lists.titles, "\r\n"), split(lists.performers, "\r\n"), split(lists.third, "\r\n")};
    size_t count = 0;
    for (const auto& e : entries) count = std::max(count, e.size());
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        for (size_t f = 0; f < entries.size(); ++f) {
            if (f) out += '|';
            if (i < entries[f].size()) out += entries[f][i];
        }
        out += '\n';
    }
    return out;
}

}  // namespace vexa::tools
