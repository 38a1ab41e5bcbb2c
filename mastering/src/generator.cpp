/*
 * Produces the image block by block on a worker thread that hands blocks to the caller on demand.
 * handOut stores the caller's buffer or descriptor and count, wakes the thread through requested_
 * and waits on done_. The thread fills blocks in layout order: system area, descriptors, path
 * tables, directories and then file data; each block passes through take, commit and advance. When
 * a request is full, handOver flushes the staging blocks and parks the thread until the next
 * request. Reaching layout.total or a failure sets finished_ and unwinds with Stop, and rewind
 * joins the thread and clears all progress.
 */
#include "mastering/src/generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/records.h"
#include "mastering/src/source.h"
#include "mastering/src/tree.h"

namespace vexa::xvmas {
namespace {

constexpr size_t kThreadStack = 64 * 1024;
constexpr uint32_t kSubheaderBytes = 8;
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeStructure = 0x09;
constexpr uint8_t kSubmodeEndOfFile = 0x89;
// The longest path table record: 8 header bytes, an identifier of up to 255 bytes and one pad
// byte.
constexpr uint32_t kMaxPathTableRecord = 8 + 255 + 1;
// Blocks gathered before a write when the image goes to a file.
constexpr uint32_t kStagingBlocks = 16;
// Files shorter than this go through the staging blocks with their neighbours; longer ones are
// worth a kernel copy of their own.
constexpr uint32_t kKernelCopyBlocks = 32;

// Streams path table records into blocks: records follow each other across block boundaries
// and the last block is zero-filled.
class ByteStream {
  public:
    // A record can end in a later block than it began. Example: with 2040 bytes used, a 20-byte
    // record emits after 8 bytes and leaves 12 used.
    template <class Emit>
    void append(const uint8_t* bytes, uint32_t size, uint8_t* block, Emit emit) {
        for (uint32_t i = 0; i < size; ++i) {
            block[used_++] = bytes[i];
            if (used_ == kDataBytes) {
                emit();
                used_ = 0;
            }
        }
    }
    template <class Emit>
    void finish(uint8_t* block, Emit emit) {
        // Nothing pending means the last record ended exactly on a block boundary, so no extra
        // block is emitted.
        if (used_ == 0) return;
        std::memset(block + used_, 0, kDataBytes - used_);
        emit();
        used_ = 0;
    }

  private:
    uint32_t used_ = 0;
};

// Parses the leading decimal digits of an on-disc file's source; a source without digits gives
// block 0.
uint32_t blockNumber(std::string_view source) {
    uint32_t block = 0;
    std::from_chars(source.data(), source.data() + source.size(), block);
    return block;
}

}  // namespace

int Generator::request(uint32_t count, uint8_t* buffer, uint32_t* delivered) {
    return handOut(count, buffer, -1, delivered);
}

int Generator::requestToFile(uint32_t count, int fd, uint32_t* delivered) {
    return handOut(count, nullptr, fd, delivered);
}

int Generator::handOut(uint32_t count, uint8_t* buffer, int fd, uint32_t* delivered) {
    *delivered = 0;
    // No thread runs after the end or a failure; a stored error is repeated, and otherwise the
    // caller is told the image has ended.
    if (finished_) return result_ < 0 ? result_ : XVMAS_ERR_END;
    if (!thread_) {
        // The thread starts on the first request, so a rewind that comes before any request has
        // nothing to join.
        thread_ = sync::Thread::start([this] { run(); }, kThreadStack);
        if (!thread_) return XVMAS_ERR_MEMORY;
    }
    buffer_ = buffer;
    targetFd_ = fd;
    wanted_ = count;
    delivered_ = 0;
    // The request fields are set before requested_ wakes the thread and read back only after
    // done_, so the two sides never touch them at once.
    requested_.set();
    done_.wait();
    *delivered = delivered_;
    if (result_ < 0) return result_;
    // XVMAS_LAST marks the request that delivered the final block.
    return finished_ ? XVMAS_LAST : XVMAS_OK;
}

void Generator::rewind() {
    if (thread_) {
        // An unfinished thread is waiting on requested_; quit_ makes it unwind through Stop, and a
        // finished one has already returned.
        if (!finished_) {
            quit_ = true;
            requested_.set();
        }
        thread_->join();
        thread_.reset();
    }
    // Every counter the thread advanced is reset, so the next handOut starts a fresh thread at
    // block 0.
    requested_.reset();
    done_.reset();
    staging_.reset();
    staged_ = 0;
    produced_ = 0;
    finished_ = quit_ = false;
    result_ = 0;
}

// The thread's one guard: whatever ends it, the waiting caller gets an answer.
void Generator::run() {
    try {
        // No block is made before a caller has supplied room for it.
        requested_.wait();
        if (quit_) return;
        produce();
        // The layout promised more blocks than its records gave: the list changed.
        finish(XVMAS_ERR_SOURCE);
    } catch (const Stop&) {
    } catch (const std::bad_alloc&) {
        finish(XVMAS_ERR_MEMORY);
    } catch (...) {
        finish(XVMAS_ERR_SOURCE);
    }
}

void Generator::produce() {
    // This order is the image order the Layout block numbers assume; changing it would put data
    // away from the addresses the descriptors and directories record.
    produceStructure();
    producePathTable(false, false);
    producePathTable(false, true);
    produceDirectories(false);
    if (context_.layout.joliet) {
        producePathTable(true, false);
        producePathTable(true, true);
        produceDirectories(true);
    }
    produceFiles();
}

void Generator::produceStructure() {
    std::memset(block_, 0, kDataBytes);
    // The system area: kSystemAreaBlocks zero-filled blocks.
    for (uint32_t i = 0; i < kSystemAreaBlocks; ++i) putBlock(block_, kSubmodeData);
    buildPrimaryDescriptor(block_, context_);
    putBlock(block_, kSubmodeStructure);
    if (context_.layout.joliet) {
        buildJolietDescriptor(block_, context_);
        putBlock(block_, kSubmodeStructure);
    }
    buildTerminator(block_);
    putBlock(block_, kSubmodeStructure);
}

void Generator::producePathTable(bool joliet, bool bigEndian) {
    const Layout& layout = context_.layout;
    // Path table extents are absolute: the start of the directory area plus the directory's
    // relative extent.
    uint32_t area = joliet ? layout.jolietDirectories() : layout.isoDirectories();
    RecordReader reader(context_.list);
    ByteStream stream;
    auto emit = [this] { putBlock(block_, kSubmodeStructure); };
    uint8_t record[kMaxPathTableRecord];
    for (const Directory& directory : context_.directories) {
        const Entry& entry = context_.entries[directory.entry];
        // The root gets a one-byte zero identifier; every other folder is named from its record.
        std::string name(1, '\0');
        if (entry.depth > 0) {
            std::string_view path = reader.path(entry);
            if (path.empty()) fail(XVMAS_ERR_SOURCE);
            name = joliet ? context_.jolietIdentifier(entry, path)
                          : context_.isoIdentifier(entry, path);
        }
        uint32_t extent = area + directory.extent(joliet);
        uint32_t size =
            putPathTableRecord(record, name, extent, uint16_t(directory.parent), bigEndian);
        stream.append(record, size, block_, emit);
    }
    stream.finish(block_, emit);
}

void Generator::produceDirectories(bool joliet) {
    for (const Directory& directory : context_.directories) produceDirectory(directory, joliet);
}

void Generator::produceDirectory(const Directory& directory, bool joliet) {
    const Layout& layout = context_.layout;
    uint32_t area = joliet ? layout.jolietDirectories() : layout.isoDirectories();
    auto folderRecord = [&](const Directory& folder, std::string_view name, Timestamp time) {
        return DirectoryRecord{area + folder.extent(joliet), folder.blocks(joliet) * kDataBytes,
                               time, true, name};
    };
    RecordReader reader(context_.list);
    const Entry& self = context_.entries[directory.entry];
    // Parent numbers are 1-based, hence the - 1.
    const Directory& parent = context_.directories[directory.parent - 1];
    // The parent first: the folder's own record is followed by its children's.
    auto parentRecord = reader.record(context_.entries[parent.entry]);
    auto selfRecord = reader.record(self);
    if (!selfRecord || !parentRecord) fail(XVMAS_ERR_SOURCE);

    std::memset(block_, 0, kDataBytes);
    RecordPacker packer{0};
    uint32_t emitted = 0;
    // When packer.place answers true, the record opens a new block: the current block is written
    // and cleared first. Then the record goes at packer.used - length in the fresh block.
    auto place = [&](const DirectoryRecord& record) {
        uint32_t length = directoryRecordLength(record.name.size(), layout.systemUse);
        if (packer.place(length)) {
            putBlock(block_, kSubmodeStructure);
            std::memset(block_, 0, kDataBytes);
            ++emitted;
        }
        putDirectoryRecord(block_ + packer.used - length, record, layout.systemUse);
    };
    place(folderRecord(directory, kSelfName, fromFileTime(selfRecord->fileTime())));
    place(folderRecord(parent, kParentName, fromFileTime(parentRecord->fileTime())));
    // A folder's descendants follow it in the entry table up to the first entry at its own depth
    // or shallower; only those exactly one level deeper are its children.
    for (size_t i = directory.entry + 1;
         i < context_.entries.size() && context_.entries[i].depth > self.depth; ++i) {
        const Entry& child = context_.entries[i];
        if (child.depth != self.depth + 1) continue;
        auto record = reader.record(child);
        if (!record) fail(XVMAS_ERR_SOURCE);
        std::string name = joliet ? context_.jolietIdentifier(child, record->path)
                                  : context_.isoIdentifier(child, record->path);
        Timestamp time = fromFileTime(record->fileTime());
        if (child.folder) {
            place(folderRecord(context_.directories[child.directoryNumber - 1], name, time));
            continue;
        }
        uint32_t extent =
            child.onDisc ? blockNumber(record->source) : layout.files() + child.extent;
        place(DirectoryRecord{extent, uint32_t(record->size), time, false, name});
    }
    // The last, partly filled block is always written.
    putBlock(block_, kSubmodeStructure);
    // The layout came from the same records; a different count means the list changed.
    if (++emitted != directory.blocks(joliet)) fail(XVMAS_ERR_SOURCE);
}

void Generator::produceFiles() {
    RecordReader reader(context_.list);
    SourceOpener opener;
    // The cache is read from its start, so a pass after a rewind does not continue from where the
    // previous pass stopped.
    if (context_.cache) ::lseek(context_.cache.get(), 0, SEEK_SET);
    forEachFileByLevel(context_.entries, context_.layout.maxDepth, [&](size_t i) {
        const Entry& entry = context_.entries[i];
        // On-disc files produce no data here; their directory records point at the existing
        // blocks.
        if (entry.onDisc) return true;
        auto record = reader.record(entry);
        if (!record) fail(XVMAS_ERR_SOURCE);
        // The cache holds every cached file padded to whole blocks, one after the other.
        if (entry.cached) {
            // Cached data is read as whole blocks, padding included, so the next cached file
            // starts at its own offset.
            uint64_t stored = uint64_t(entry.blocks) * kDataBytes;
            produceFileData(context_.cache.get(), *record, stored, entry.blocks);
            return true;
        }
        // The source descriptor closes when this lambda returns.
        Descriptor source = opener.open(record->source);
        produceFileData(source.get(), *record, record->size, entry.blocks);
        return true;
    });
}

// A file that cannot be opened or read gives zero blocks and an error-text line, or stops the
// image under XVMAS_STOP_ON_ERROR. Cached files are read from the cache file in order.
void Generator::produceFileData(int fd, const Record& record, uint64_t bytes, uint32_t blocks) {
    bool readable = fd >= 0;
    auto lost = [&] {
        readable = false;
        context_.errors.add(record.source);
        if (context_.stopsOnError()) fail(XVMAS_ERR_SOURCE);
    };
    if (!readable) lost();
    // Leading whole blocks may go by kernel copy; copied counts those, and they are already
    // delivered.
    uint32_t copied = readable ? copyFileBlocks(fd, bytes, blocks, &readable) : 0;
    if (copied > 0 && !readable) lost();
    // The bytes still to read after the copied blocks, floored at 0. Example: 5000 bytes, none
    // copied and 3 blocks: the runs read 5000 bytes, and the last 1144 of 6144 are zeros.
    uint64_t remaining = bytes - std::min<uint64_t>(bytes, uint64_t(copied) * kDataBytes);
    for (uint32_t left = blocks - copied; left > 0;) {
        Run run = take(left);
        size_t room = size_t(run.count) * kDataBytes;
        size_t wanted = size_t(std::min<uint64_t>(room, remaining));
        // Once a source is lost, no more reads are made and its remaining blocks are zeros, so the
        // block count in the layout is still met.
        size_t got = readable ? readUpTo(fd, run.blocks, wanted) : 0;
        if (got < wanted && readable) lost();
        std::memset(run.blocks + got, 0, room - got);
        spread(run, run.count);
        remaining -= wanted;
        left -= run.count;
        // The file's final block gets kSubmodeEndOfFile.
        commit(run.count, kSubmodeData, left == 0 ? kSubmodeEndOfFile : kSubmodeData);
    }
}

uint32_t Generator::copyFileBlocks(int fd, uint64_t bytes, uint32_t blocks, bool* readable) {
    // Only blocks full of file data count. Example: 100000 bytes in 49 blocks gives 48 whole
    // blocks, enough for a kernel copy; fewer than kKernelCopyBlocks go the ordinary way.
    uint32_t whole = uint32_t(std::min<uint64_t>(blocks, bytes / kDataBytes));
    if (whole < kKernelCopyBlocks) return 0;
    uint32_t copied = 0;
    // Only while the target is a file and blocks are 2048 bytes, since larger blocks need
    // subheaders written around the data.
    while (copied < whole && kernelCopies_ && context_.layout.blockBytes == kDataBytes) {
        if (delivered_ == wanted_) handOver();
        if (!toFile()) break;
        // Staged blocks are written first, so the copied data lands after them in the file.
        flush();
        uint32_t count =
            std::min({whole - copied, wanted_ - delivered_, context_.layout.total - produced_});
        size_t want = size_t(count) * kDataBytes, done = 0;
        int error = 0;
        while (done < want) {
            ssize_t moved = ::copy_file_range(fd, nullptr, targetFd_, nullptr, want - done, 0);
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0) error = errno;
            if (moved <= 0) break;
            done += size_t(moved);
        }
        // When no byte moved at all, the copy is treated as unsupported and this file falls back
        // to read and write.
        if (done == 0 && error != 0) {
            kernelCopies_ = false;  // not between these files: read and write instead
            break;
        }
        if (done < want) {
            // The file ended early or failed: the rest of these blocks are zeros.
            std::memset(block_, 0, kDataBytes);
            for (size_t at = done; at < want;) {
                // The zeros go out in pieces that end at block boundaries. Example: done 3000 and
                // want 8192 give pieces of 1096, 2048 and 2048 bytes.
                size_t piece = std::min(want - at, kDataBytes - at % kDataBytes);
                if (!writeAll(targetFd_, block_, piece)) fail(XVMAS_ERR_WRITE);
                at += piece;
            }
            *readable = false;
        }
        copied += count;
        advance(count);
        // A short copy ends the kernel copying, and the caller reports the source as lost.
        if (!*readable) break;
    }
    return copied;
}

Generator::Run Generator::take(uint32_t wanted) {
    if (delivered_ == wanted_) handOver();
    const Layout& layout = context_.layout;
    // Room is bounded by the caller's free blocks and by the image's remaining blocks.
    uint32_t room = std::min(wanted_ - delivered_, layout.total - produced_);
    if (!toFile()) {
        // Direct delivery: the blocks are written straight into the caller's buffer.
        return Run{buffer_ + size_t(delivered_) * layout.blockBytes, std::min(wanted, room)};
    }
    if (!staging_) staging_.reset(new uint8_t[size_t(kStagingBlocks) * layout.blockBytes]);
    // A full staging area is written out before more blocks are placed.
    if (staged_ == kStagingBlocks) flush();
    room = std::min(room, kStagingBlocks - staged_);
    return Run{staging_.get() + size_t(staged_) * layout.blockBytes, std::min(wanted, room)};
}

uint8_t* Generator::dataOf(const Run& run, uint32_t block) const {
    const Layout& layout = context_.layout;
    // Blocks larger than 2048 bytes hold their data after the 8-byte subheader.
    uint32_t header = layout.blockBytes == kDataBytes ? 0 : kSubheaderBytes;
    return run.blocks + size_t(block) * layout.blockBytes + header;
}

// Data was read packed at 2048-byte strides; each block's data moves to its place at the larger
// stride, just past the subheader.
void Generator::spread(const Run& run, uint32_t count) const {
    if (context_.layout.blockBytes == kDataBytes) return;
    // From the last block down, so that no block's data is overwritten before it moves.
    for (uint32_t i = count; i-- > 0;) {
        std::memmove(dataOf(run, i), run.blocks + size_t(i) * kDataBytes, kDataBytes);
    }
}

void Generator::commit(uint32_t count, uint8_t submode, uint8_t lastSubmode) {
    const Layout& layout = context_.layout;
    // For larger blocks, each one gets its subheader, with the mode at two places, and the bytes
    // after its data are zeroed.
    if (layout.blockBytes != kDataBytes) {
        Run run{toFile() ? staging_.get() + size_t(staged_) * layout.blockBytes
                         : buffer_ + size_t(delivered_) * layout.blockBytes,
                count};
        for (uint32_t i = 0; i < count; ++i) {
            // The image's last block always takes kSubmodeEndOfFile, whatever was asked.
            bool imageEnds = produced_ + i + 1 == layout.total;
            uint8_t mode = imageEnds ? kSubmodeEndOfFile : i + 1 == count ? lastSubmode : submode;
            const uint8_t subheader[kSubheaderBytes] = {0, 0, mode, 0, 0, 0, mode, 0};
            uint8_t* block = run.blocks + size_t(i) * layout.blockBytes;
            std::memcpy(block, subheader, kSubheaderBytes);
            std::memset(block + kSubheaderBytes + kDataBytes, 0,
                        layout.blockBytes - kSubheaderBytes - kDataBytes);
        }
    }
    // The buffer position itself moves through delivered_ in advance.
    if (toFile()) staged_ += count;
    advance(count);
}

void Generator::advance(uint32_t count) {
    delivered_ += count;
    produced_ += count;
    // Reaching the total flushes the staged blocks, records success and unwinds the whole produce
    // stack with Stop, so no block after it is made.
    if (produced_ == context_.layout.total) {
        flush();
        finish(0);
        throw Stop{};
    }
}

void Generator::putBlock(const uint8_t* data, uint8_t submode) {
    Run run = take(1);
    // Raw 2048 bytes are copied into the data part of the block.
    std::memcpy(dataOf(run, 0), data, kDataBytes);
    commit(1, submode, submode);
}

void Generator::flush() {
    if (staged_ == 0) return;
    size_t bytes = size_t(staged_) * context_.layout.blockBytes;
    staged_ = 0;
    if (!writeAll(targetFd_, staging_.get(), bytes)) fail(XVMAS_ERR_WRITE);
}

// Flushes so the file holds every delivered block before the caller is woken, then sleeps until
// the next request. rewind wakes it with quit_ set so that it unwinds.
void Generator::handOver() {
    flush();
    done_.set();
    requested_.wait();
    if (quit_) throw Stop{};
}

// finished_ is set before done_ wakes the caller, which reads it.
void Generator::finish(int result) {
    result_ = result;
    finished_ = true;
    done_.set();
}

void Generator::fail(int result) {
    // Stop unwinds produce without another result overwriting this one.
    finish(result);
    throw Stop{};
}

}  // namespace vexa::xvmas
