#include "mastering/src/tree.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/names.h"
#include "platform/fs/fs.h"

namespace vexa::xvmas {
namespace {

constexpr uint32_t kFolderAttributes = 0x10;

struct PathOrder {
    RecordReader* left;
    RecordReader* right;
    bool operator()(const Entry& a, const Entry& b) const {
        return comparePaths(left->path(a), right->path(b)) < 0;
    }
};

// Entries declared in order need no sort; the check reads every record once.
bool isSorted(EntryTable& entries, const ListFile& list) {
    RecordReader reader(list);
    std::string before;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view path = reader.path(entries[i]);
        if (i > 0 && comparePaths(before, path) > 0) return false;
        before.assign(path);
    }
    return true;
}

void sortEntries(EntryTable& entries, const ListFile& list) {
    if (isSorted(entries, list)) return;
    RecordReader left(list, RecordReader::kRandom), right(list, RecordReader::kRandom);
    std::stable_sort(entries.begin(), entries.end(), PathOrder{&left, &right});
}

// Which of two entries with the same path goes: rows by (resolve by date, first older), the
// value says for which on-disc state of the first entry the first one is dropped; otherwise the
// second one is.
constexpr bool kDropFirstWhenFirstOnDisc[2][2] = {
    {true, true},   // by order: the first goes when it is on the disc
    {false, true},  // by date: a first entry that is not older goes unless on the disc
};

bool dropsFirst(const Entry& first, uint64_t firstTime, uint64_t secondTime, bool byDate) {
    bool firstOlder = firstTime < secondTime;
    return bool(first.onDisc) == kDropFirstWhenFirstOnDisc[byDate][firstOlder];
}

int removeDuplicates(EntryTable& entries, const ListFile& list, bool byDate) {
    RecordReader reader(list);
    std::string keptText;  // the record of the entry kept last
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view nextText = reader.text(entries[i]);
        if (i == 0 || comparePaths(recordPath(keptText), recordPath(nextText)) != 0) {
            entries[i == 0 ? 0 : ++kept] = entries[i];
            keptText.assign(nextText);
            continue;
        }
        auto first = parseRecord(keptText);
        auto second = parseRecord(nextText);
        if (!first || !second) return XVMAS_ERR_WRITE;
        if (dropsFirst(entries[kept], first->fileTime(), second->fileTime(), byDate)) {
            entries[kept] = entries[i];
            keptText.assign(nextText);
        }
    }
    if (entries.size() > 0) entries.truncate(kept + 1);
    return XVMAS_OK;
}

// Folders that sorted entries lie in but that were not declared, as Windows paths.
std::vector<std::string> missingFolders(EntryTable& entries, const ListFile& list) {
    RecordReader reader(list);
    std::vector<std::string> open;  // the folders holding the current entry, by depth
    std::vector<std::string> missing;
    // The root sorts first; an image has one even when nothing was declared.
    if (entries.size() == 0 || !entries[0].folder || entries[0].depth != 0) {
        open.assign(1, std::string(1, kSeparator));
        missing.assign(1, "\\");
    }
    for (const Entry& entry : entries) {
        std::string path(reader.path(entry));
        size_t separator = 0;
        for (uint32_t depth = 0; depth < entry.depth; ++depth) {
            separator = path.find(kSeparator, separator) + 1;
            std::string ancestor = path.substr(0, separator);
            if (depth < open.size() && comparePaths(open[depth], ancestor) == 0) continue;
            open.resize(depth);
            open.push_back(ancestor);
            std::replace(ancestor.begin(), ancestor.end(), kSeparator, '\\');
            missing.push_back(std::move(ancestor));
        }
        if (entry.folder) {
            open.resize(entry.depth);
            open.push_back(std::move(path));
        }
    }
    return missing;
}

void numberEntries(EntryTable& entries, uint32_t* maxDepth) {
    std::vector<uint32_t> counters;
    *maxDepth = 0;
    for (Entry& entry : entries) {
        if (counters.size() < entry.depth + 2u) counters.resize(entry.depth + 2u);
        entry.number = ++counters[entry.depth];
        counters[entry.depth + 1] = 0;
        *maxDepth = std::max<uint32_t>(*maxDepth, entry.depth);
    }
}

int sortAndClean(Context& context) {
    sortEntries(context.entries, context.list);
    return removeDuplicates(context.entries, context.list, context.flags & XVMAS_NEWEST_WINS);
}

}  // namespace

int arrangeTree(Context& context) {
    int result = sortAndClean(context);
    if (result != XVMAS_OK) return result;
    std::vector<std::string> missing = missingFolders(context.entries, context.list);
    if (!missing.empty()) {
        uint64_t now = fs::unixToFileTime(context.fixUpTime.seconds);
        for (const std::string& folder : missing) {
            result = context.add(folder, "", kFolderAttributes, 0, now, true);
            if (result != XVMAS_OK) return result;
        }
        result = sortAndClean(context);
        if (result != XVMAS_OK) return result;
    }
    numberEntries(context.entries, &context.layout.maxDepth);
    return XVMAS_OK;
}

}  // namespace vexa::xvmas
