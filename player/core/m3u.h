// Play-list files. Written: one line per item, a double-quoted text of the item's path, " >"
// and its length in milliseconds, then CR LF. Read: comma-separated fields, the counterpart of
// that form, so that lists of other programs (one path a line) read too.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumetra::m3u {

// One field of a list file: a path, with the length text that followed " >" when there was one.
struct Field {
    std::string path;
    std::optional<std::string> length;
};

// The fields of one line: blanks before a field are skipped; a field that begins with a double
// quote runs to the next double quote (quotes not included), any other to the next comma or the
// line's end.
std::vector<std::string> splitFields(const std::string& line);
// Every field of a whole file, in order.
std::vector<Field> parse(const std::string& content);

struct Line {
    std::string key;  // the item's key, trimmed of surrounding blanks when written
    std::string tag;  // its length in milliseconds as decimal text (may be empty)
};
std::string format(const std::vector<Line>& lines);

}  // namespace lumetra::m3u
