/*
 * Keeps the script and the installation log as one text and reads it line by line. fromScript
 * appends the "MS" mark, appendLogLine adds lines after it, and value, hasLogMark and logLines
 * scan the whole text again on every call. Nothing is cached, so an appended log line is seen by
 * the next read.
 */
#include "installer/src/script.h"

#include <cstring>
#include <string_view>

namespace vexa::installer {
namespace {

// Lines of the text, without their CR LF (a lone LF ends a line too).
template <typename Visit>
void forEachLine(const std::string& text, Visit visit) {
    // The visitor returns false to stop early; a last line without a newline is still visited, and
    // an empty line is visited as an empty view.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        if (!visit(std::string_view(text).substr(start, stop - start))) return;
        start = end + 1;
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

Script Script::fromScript(std::string text) {
    // The CR LF first ends a script whose last line lacks one, so the mark always stands on a line
    // of its own.
    text += "\r\n";
    text += kLogMarkLine;
    text += "\r\n";
    return Script(std::move(text));
}

std::string Script::rawValue(const std::string& key) const {
    std::string out = "<" + key + ">";
    forEachLine(text_, [&](std::string_view line) {
        // A line matches on its prefix alone, so "Title" also matches a line "TitleX = ..."; an
        // empty key matches nothing and reads as "<>".
        if (key.empty() || line.substr(0, key.size()) != key) return true;
        size_t i = key.size();
        while (i < line.size() && (isBlank(line[i]) || line[i] == '=')) ++i;
        size_t end = line.find(';', i);
        if (end == std::string_view::npos) end = line.size();
        while (end > i && isBlank(line[end - 1])) --end;
        out = std::string(line.substr(i, end - i));
        return false;
    });
    return out;
}

std::string Script::value(const std::string& key) const {
    std::string raw = rawValue(key);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // "\b" inserts the Title as written, without expanding the Title's own escapes.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'b') {
            out += rawValue("Title");
            ++i;
        } else if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

void Script::appendLogLine(char letter, const std::string& value) {
    text_ += letter;
    text_ += '=';
    text_ += value;
    text_ += "\r\n";
}

bool Script::hasLogMark() const {
    bool found = false;
    forEachLine(text_, [&](std::string_view line) {
        // Only a line exactly "MS" counts, and the scan stops at the first one.
        found = line == kLogMarkLine;
        return !found;
    });
    return found;
}

std::vector<Script::LogLine> Script::logLines() const {
    std::vector<LogLine> lines;
    bool afterMark = false;
    forEachLine(text_, [&](std::string_view line) {
        if (!afterMark) {
            afterMark = line == kLogMarkLine;
        } else if (line.size() >= 2 && line[1] == '=') {
            lines.push_back({line[0], std::string(line.substr(2))});
        }
        return true;
    });
    return lines;
}

}  // namespace vexa::installer
