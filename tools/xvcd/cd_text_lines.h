// CD-TEXT as xvcd reads and prints it: lines of `title|performer|third`, the disc's first,
// then one per track; and the engine's three CR LF lists.
#pragma once

#include <string>
#include <string_view>

namespace vexa::tools {

struct CdTextLists {
    std::string titles, performers, third;
};

// Lines (LF or CR LF ended) into lists; a line with fewer fields leaves the others empty.
CdTextLists listsFromLines(std::string_view lines);
// Lists into LF-ended lines, one per entry of the longest list; empty when all lists are.
std::string linesFromLists(const CdTextLists& lists);

}  // namespace vexa::tools
