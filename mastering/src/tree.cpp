#include "mastering/src/tree.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/identifiers.h"
#include "mastering/src/names.h"
#include "platform/fs/fs.h"

namespace vexa::xvmas {
namespace {

constexpr uint32_t kFolderAttributes = 0x10;
constexpr size_t kMaxFolders = 0xFFFF;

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

// Two sorted neighbours are one entry declared twice when their paths are equal. A file of an
// imported session is replaced by a new file whose name differs from it only in case, as the
// imported names may have lost their case.
bool sameEntry(const Entry& first, std::string_view firstPath, const Entry& second,
               std::string_view secondPath) {
    if (comparePaths(firstPath, secondPath) == 0) return true;
    bool fileReplacesImported = !first.folder && !second.folder && (first.onDisc || second.onDisc);
    return fileReplacesImported && comparePathsIgnoringCase(firstPath, secondPath) == 0;
}

int removeDuplicates(EntryTable& entries, const ListFile& list, bool byDate) {
    RecordReader reader(list);
    std::string keptText;  // the record of the entry kept last
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view nextText = reader.text(entries[i]);
        if (i == 0 ||
            !sameEntry(entries[kept], recordPath(keptText), entries[i], recordPath(nextText))) {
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
        entry.number = entry.jolietNumber = ++counters[entry.depth];
        entry.isoNumbered = entry.jolietNumbered = false;
        counters[entry.depth + 1] = 0;
        *maxDepth = std::max<uint32_t>(*maxDepth, entry.depth);
    }
}

int sortAndClean(Context& context) {
    sortEntries(context.entries, context.list);
    return removeDuplicates(context.entries, context.list,
                            context.flags & XVMAS_DUPLICATES_BY_DATE);
}

// Path tables number folders in 16 bits.
int checkFolderCount(Context& context) {
    size_t folders = std::count_if(context.entries.begin(), context.entries.end(),
                                   [](const Entry& entry) { return entry.folder; });
    if (folders <= kMaxFolders) return XVMAS_OK;
    context.errors.add("The tree has " + std::to_string(folders) +
                       " folders; an ISO 9660 image holds at most 65535.");
    return XVMAS_ERR_WRITE;
}

// The index just past the contents of the folder at `folder`.
size_t contentsEnd(const EntryTable& entries, size_t folder) {
    size_t end = folder + 1;
    while (end < entries.size() && entries[end].depth > entries[folder].depth) ++end;
    return end;
}

// Searches the contents [begin, end) of a folder whose path equals the wanted one's first
// `index` components without regard to case. Within one folder's contents the entries sort by
// their component `index` first, so its case-blind order is monotonic there.
bool findBelow(const EntryTable& entries, RecordReader& reader, std::string_view wanted,
               size_t begin, size_t end, size_t index) {
    std::string_view component = pathComponent(wanted, index);
    auto order = [&](size_t i) {
        return comparePathsIgnoringCase(pathComponent(reader.path(entries[i]), index), component);
    };
    size_t low = begin, high = end;
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (order(middle) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    for (size_t i = low; i < end && order(i) == 0;) {
        if (comparePathsIgnoringCase(reader.path(entries[i]), wanted) == 0) return true;
        if (!entries[i].folder || entries[i].depth != index) {
            ++i;
            continue;
        }
        size_t contents = contentsEnd(entries, i);
        if (findBelow(entries, reader, wanted, i + 1, contents, index + 1)) return true;
        i = contents;
    }
    return false;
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
    result = checkFolderCount(context);
    if (result != XVMAS_OK) return result;
    numberEntries(context.entries, &context.layout.maxDepth);
    return makeIdentifiersUnique(context);
}

bool pathExists(const Context& context, std::string_view storedPath) {
    const EntryTable& entries = context.entries;
    if (entries.size() == 0) return false;
    RecordReader reader(context.list, RecordReader::kRandom);
    if (comparePathsIgnoringCase(reader.path(entries[0]), storedPath) == 0) return true;
    return findBelow(entries, reader, storedPath, 1, entries.size(), 1);
}

}  // namespace vexa::xvmas
