/*
 * Computes the block layout of the image at fix-up. fixUp runs arrangeTree, then numberDirectories
 * gives every folder a directory number, measureDirectories sizes each directory and both path
 * tables, placeDirectories turns those sizes into extents, placeFiles gives files their extents
 * and fills the cache file, and sumUp adds up the areas. Each step reads what the earlier ones
 * left in the shared Context, so the order in fixUp is required. Directory and file extents count
 * from the start of their own area, not from the image start.
 */
#include "mastering/src/layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/generator.h"
#include "mastering/src/names.h"
#include "mastering/src/records.h"
#include "mastering/src/source.h"
#include "mastering/src/tree.h"

namespace vexa::xvmas {
namespace {

constexpr uint32_t kLongXaBlock = 2336;
constexpr uint32_t kShortXaBlock = 2332;
constexpr uint32_t kXaSystemUse = 14;
// Each read from a source and each write to the cache moves at most this many bytes (1 MiB).
constexpr size_t kCopyPiece = 1 << 20;

// XA blocks are larger and reserve kXaSystemUse bytes in every directory record; Joliet adds one
// volume descriptor.
void setBlockFormat(Layout& layout, bool xa, bool joliet, bool longMode2) {
    layout.blockBytes = !xa ? kDataBytes : longMode2 ? kLongXaBlock : kShortXaBlock;
    layout.systemUse = xa ? kXaSystemUse : 0;
    layout.joliet = joliet;
    layout.descriptors = joliet ? 3 : 2;
}

// Directory numbers go level by level and in sorted order within a level.
void numberDirectories(Context& context) {
    EntryTable& entries = context.entries;
    // next[d + 1] first counts the folders at depth d; with next[0] set to 1, the prefix sum makes
    // next[d] the first number at depth d. Example: a root, two folders at depth 1 and one at
    // depth 2 give {1,1,2,1}, summed to {1,2,4,5}: numbers 1, 2 to 3 and 4, four directories.
    std::vector<uint32_t> next(context.layout.maxDepth + 2, 0);
    for (const Entry& entry : entries) {
        if (entry.folder) ++next[entry.depth + 1];
    }
    next[0] = 1;
    for (size_t depth = 1; depth < next.size(); ++depth) next[depth] += next[depth - 1];
    context.directories.assign(next.back() - 1, Directory{});
    // The last folder number seen at each depth; with each folder ahead of its contents,
    // openNumbers[depth - 1] is the parent. The root is its own parent.
    std::vector<uint32_t> openNumbers(context.layout.maxDepth + 1, 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (!entry.folder) continue;
        entry.directoryNumber = next[entry.depth]++;
        openNumbers[entry.depth] = entry.directoryNumber;
        uint32_t parent = entry.depth == 0 ? entry.directoryNumber : openNumbers[entry.depth - 1];
        context.directories[entry.directoryNumber - 1] = Directory{uint32_t(i), parent};
    }
}

// Sizes of every directory (ISO and Joliet) and of both path tables.
int measureDirectories(Context& context) {
    EntryTable& entries = context.entries;
    Layout& layout = context.layout;
    RecordReader reader(context.list);
    struct Open {
        Directory* directory;
        RecordPacker iso, joliet;
    };
    // One slot per depth holds the folder open there with packers for its ISO and Joliet records;
    // a later folder at that depth replaces the slot once the earlier one's counts were written
    // through its pointer.
    std::vector<Open> open(layout.maxDepth + 1);
    layout.isoPathTableBytes = layout.jolietPathTableBytes = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        std::string_view path = reader.path(entry);
        if (path.empty()) return XVMAS_ERR_WRITE;
        // The root's identifier is a single zero byte in both trees.
        std::string iso = entry.depth ? context.isoIdentifier(entry, path) : std::string(1, '\0');
        std::string joliet =
            entry.depth ? context.jolietIdentifier(entry, path) : std::string(1, '\0');
        if (entry.depth > 0) {
            Open& parent = open[entry.depth - 1];
            parent.iso.place(directoryRecordLength(iso.size(), layout.systemUse));
            parent.joliet.place(directoryRecordLength(joliet.size(), layout.systemUse));
            // The counts are stored after every child, so the last child leaves the directory's
            // final size.
            parent.directory->isoBlocks = parent.iso.blocks;
            parent.directory->jolietBlocks = parent.joliet.blocks;
        }
        if (!entry.folder) continue;
        // Each folder starts from a fresh packer, copied for both trees, and adds one path table
        // record per tree.
        RecordPacker empty = newDirectoryPacker(layout.systemUse);
        open[entry.depth] = Open{&context.directories[entry.directoryNumber - 1], empty, empty};
        layout.isoPathTableBytes += pathTableRecordLength(iso.size());
        layout.jolietPathTableBytes += pathTableRecordLength(joliet.size());
    }
    return XVMAS_OK;
}

void placeDirectories(Context& context) {
    Layout& layout = context.layout;
    layout.isoDirectoryBlocks = layout.jolietDirectoryBlocks = 0;
    for (Directory& directory : context.directories) {
        directory.isoExtent = layout.isoDirectoryBlocks;
        directory.jolietExtent = layout.jolietDirectoryBlocks;
        layout.isoDirectoryBlocks += directory.isoBlocks;
        layout.jolietDirectoryBlocks += directory.jolietBlocks;
    }
    // Without Joliet the Joliet extents are still set but the area takes no blocks.
    if (!layout.joliet) layout.jolietDirectoryBlocks = 0;
}

// Copies one source file into the cache file, padded with zeros to whole blocks. A source that
// cannot be read is copied as zeros and named in the error text.
int copyIntoCache(Context& context, const Record& record, char* buffer, SourceOpener& opener) {
    Descriptor source = opener.open(record.source);
    if (!source) context.errors.add(record.source);
    // An unopenable source is listed in the errors and, unless stop-on-error is set, copied as
    // zeros.
    if (!source && context.stopsOnError()) return XVMAS_ERR_SOURCE;
    uint64_t padded = uint64_t(Layout::blocksFor(record.size)) * kDataBytes;
    int result = XVMAS_OK;
    for (uint64_t done = 0; done < padded && result == XVMAS_OK;) {
        size_t piece = size_t(std::min<uint64_t>(kCopyPiece, padded - done));
        // The data still due in this piece, zero once the piece lies in the padding: a size of 1
        // MiB plus 100 bytes reads 1 MiB, then 100 bytes into a second piece that is zero-filled
        // to the padded end.
        size_t wanted =
            size_t(std::min<uint64_t>(piece, record.size > done ? record.size - done : 0));
        size_t got = source ? readUpTo(source.get(), buffer, wanted) : 0;
        // A short read lists the source; without stop-on-error the rest of the piece becomes zeros
        // and copying goes on.
        if (got < wanted && source) {
            context.errors.add(record.source);
            if (context.stopsOnError()) result = XVMAS_ERR_SOURCE;
        }
        std::memset(buffer + got, 0, piece - got);
        // Only a whole piece counts as written, so the padded file lies contiguously in the cache.
        if (::write(context.cache.get(), buffer, piece) != ssize_t(piece)) result = XVMAS_ERR_WRITE;
        done += piece;
    }
    return result;
}

int openCache(Context& context) {
    // Closes any earlier cache, then recreates the file truncated and readable only by its owner.
    context.cache.reset();
    if (context.cachePath.empty()) return XVMAS_ERR_WRITE;
    context.cache.reset(
        ::open(context.cachePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return context.cache ? XVMAS_OK : XVMAS_ERR_WRITE;
}

// File extents in file order, and the cache for the files below the limit.
int placeFiles(Context& context) {
    RecordReader reader(context.list);
    SourceOpener opener;
    std::unique_ptr<char[]> buffer;
    // Kept in 64 bits so that a total past 32 bits is caught after the walk.
    uint64_t blocks = 0;
    int result = XVMAS_OK;
    forEachFileByLevel(context.entries, context.layout.maxDepth, [&](size_t i) {
        Entry& entry = context.entries[i];
        entry.cached = false;
        if (entry.onDisc) return true;
        auto record = reader.record(entry);
        if (!record) {
            result = XVMAS_ERR_WRITE;
            return false;
        }
        // Every file not marked onDisc gets the next extent, whether it is cached or not.
        entry.extent = uint32_t(blocks);
        entry.blocks = Layout::blocksFor(record->size);
        blocks += entry.blocks;
        if (!context.caches(record->size)) return true;
        // The copy buffer and the cache file are made only at the first file that goes into the
        // cache.
        if (!buffer) {
            buffer.reset(new (std::nothrow) char[kCopyPiece]);
            result = !buffer ? XVMAS_ERR_MEMORY : openCache(context);
            if (result != XVMAS_OK) return false;
        }
        entry.cached = true;
        result = copyIntoCache(context, *record, buffer.get(), opener);
        return result == XVMAS_OK;
    });
    if (result != XVMAS_OK) return result;
    if (blocks > UINT32_MAX) return XVMAS_ERR_WRITE;
    context.layout.fileBlocks = uint32_t(blocks);
    return XVMAS_OK;
}

int sumUp(Layout& layout) {
    // The system area, the descriptors, two copies of each path table (one per byte order), the
    // directories and the files.
    uint64_t total = uint64_t(kSystemAreaBlocks) + layout.descriptors +
                     2ull * layout.isoPathBlocks() + layout.isoDirectoryBlocks + layout.fileBlocks;
    if (layout.joliet) total += 2ull * layout.jolietPathBlocks() + layout.jolietDirectoryBlocks;
    // Block addresses and counts travel as 32-bit integers.
    if (total + layout.start > INT_MAX) return XVMAS_ERR_WRITE;
    layout.total = uint32_t(total);
    return XVMAS_OK;
}

}  // namespace

int fixUp(Context& context, uint32_t startBlock, bool longMode2) {
    // fixedUp stays false unless every step succeeds; a running generator is rewound first because
    // the layout it reads is rebuilt here.
    context.fixedUp = false;
    if (context.generator) context.generator->rewind();
    context.fixUpTime = currentTime();
    Layout& layout = context.layout;
    layout = Layout{};
    layout.start = startBlock;
    setBlockFormat(layout, context.xa(), context.joliet(), longMode2);
    int result = arrangeTree(context);
    if (result != XVMAS_OK) return result;
    numberDirectories(context);
    result = measureDirectories(context);
    if (result != XVMAS_OK) return result;
    placeDirectories(context);
    result = placeFiles(context);
    if (result != XVMAS_OK) return result;
    result = sumUp(layout);
    context.fixedUp = result == XVMAS_OK;
    return result;
}

}  // namespace vexa::xvmas
