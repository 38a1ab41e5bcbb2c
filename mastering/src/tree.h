// The declared tree in image order: sorting, duplicate removal, missing folders, numbering.
#pragma once

#include <cstdint>
#include <string_view>

#include "mastering/src/context.h"

namespace vexa::xvmas {

// Sorts the entries by path without regard to case (every folder directly followed by its
// contents, depth first), drops duplicate paths by the duplicate rules, declares any folder
// that an entry lies in but that was never declared (the root included), and numbers the
// entries within their directories, with identifiers unique in every folder. Answers XVMAS_OK,
// or XVMAS_ERR_WRITE when the list file cannot be read back or extended, or when the tree has
// more folders than path tables can number (the error text says so).
int arrangeTree(Context& context);

// Answers whether an arranged entry has this stored path, without regard to case.
bool pathExists(const Context& context, std::string_view storedPath);

// Calls visit(index) for every file, level by level (depth 1, 2, ...) and in sorted order
// within a level; stops early when visit answers false. Answers whether it went through.
template <class Visit>
bool forEachFileByLevel(const EntryTable& entries, uint32_t maxDepth, Visit visit) {
    for (uint32_t depth = 1; depth <= maxDepth; ++depth) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].folder && entries[i].depth == depth && !visit(i)) return false;
        }
    }
    return true;
}

}  // namespace vexa::xvmas
