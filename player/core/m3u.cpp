/*
 * Reads and writes play-list text. parse cuts the content into lines, splits each line with
 * splitFields, and splits each field at its first " >" into a path and a length. format writes
 * each item as a quoted, trimmed key, then " >", its length text and CR LF, which is the form
 * parse reads back.
 */
#include "player/core/m3u.h"

#include <sstream>

namespace lumetra::m3u {
namespace {

// Two characters long, which is why toField skips mark + 2.
constexpr char kLengthMark[] = " >";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Only spaces are trimmed: "  a b " gives "a b", and an all-blank text gives empty.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Field toField(const std::string& text) {
    const size_t mark = text.find(kLengthMark);
    // "C:\a.mp3 >1234" gives path "C:\a.mp3" and length "1234"; "x >" gives an empty length text
    // rather than none.
    if (mark == std::string::npos) return {text, std::nullopt};
    return {text.substr(0, mark), text.substr(mark + 2)};
}

}  // namespace

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        size_t end;
        if (line[at] == '"') {
            end = line.find('"', at + 1);
            if (end == std::string::npos) end = line.size();
            fields.push_back(line.substr(at + 1, end - at - 1));
            // Text between a closing quote and the next comma is dropped, so "\"a b\"x,c" gives
            // the fields "a b" and "c".
            at = line.find(',', end);
        } else {
            end = line.find(',', at);
            if (end == std::string::npos) end = line.size();
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
        if (at == std::string::npos) break;
        ++at;  // past the comma
    }
    return fields;
}

std::vector<Field> parse(const std::string& content) {
    std::vector<Field> fields;
    std::istringstream stream(content);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const std::string& text : splitFields(line)) fields.push_back(toField(text));
    }
    return fields;
}

std::string format(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        text += '"' + trimmed(line.key) + kLengthMark + line.tag + "\"\r\n";
    }
    return text;
}

}  // namespace lumetra::m3u
