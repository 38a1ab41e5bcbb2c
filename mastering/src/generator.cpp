#include "mastering/src/generator.h"

#include <unistd.h>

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
constexpr uint32_t kMaxPathTableRecord = 8 + 255 + 1;

// Streams path table records into blocks: records follow each other across block boundaries
// and the last block is zero-filled.
class ByteStream {
  public:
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
        if (used_ == 0) return;
        std::memset(block + used_, 0, kDataBytes - used_);
        emit();
        used_ = 0;
    }

  private:
    uint32_t used_ = 0;
};

uint32_t blockNumber(std::string_view source) {
    uint32_t block = 0;
    std::from_chars(source.data(), source.data() + source.size(), block);
    return block;
}

}  // namespace

int Generator::request(uint32_t count, uint8_t* buffer, uint32_t* delivered) {
    *delivered = 0;
    if (finished_) return result_ < 0 ? result_ : XVMAS_ERR_END;
    if (!thread_) {
        thread_ = sync::Thread::start([this] { run(); }, kThreadStack);
        if (!thread_) return XVMAS_ERR_MEMORY;
    }
    buffer_ = buffer;
    wanted_ = count;
    delivered_ = 0;
    requested_.set();
    done_.wait();
    *delivered = delivered_;
    if (result_ < 0) return result_;
    return finished_ ? XVMAS_LAST : XVMAS_OK;
}

void Generator::rewind() {
    if (thread_) {
        if (!finished_) {
            quit_ = true;
            requested_.set();
        }
        thread_->join();
        thread_.reset();
    }
    requested_.reset();
    done_.reset();
    produced_ = 0;
    finished_ = quit_ = false;
    result_ = 0;
}

void Generator::run() {
    try {
        requested_.wait();
        if (quit_) return;
        produce();
    } catch (const Stop&) {
    }
}

void Generator::produce() {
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
    std::memset(staging_, 0, kDataBytes);
    for (uint32_t i = 0; i < kSystemAreaBlocks; ++i) putBlock(staging_, kSubmodeData);
    buildPrimaryDescriptor(staging_, context_);
    putBlock(staging_, kSubmodeStructure);
    if (context_.layout.joliet) {
        buildJolietDescriptor(staging_, context_);
        putBlock(staging_, kSubmodeStructure);
    }
    buildTerminator(staging_);
    putBlock(staging_, kSubmodeStructure);
}

void Generator::producePathTable(bool joliet, bool bigEndian) {
    const Layout& layout = context_.layout;
    uint32_t area = joliet ? layout.jolietDirectories() : layout.isoDirectories();
    RecordReader reader(context_.list);
    ByteStream stream;
    auto emit = [this] { putBlock(staging_, kSubmodeStructure); };
    uint8_t record[kMaxPathTableRecord];
    for (const Directory& directory : context_.directories) {
        const Entry& entry = context_.entries[directory.entry];
        std::string name(1, '\0');
        if (entry.depth > 0) {
            std::string_view path = reader.path(entry);
            if (path.empty()) fail(XVMAS_ERR_SOURCE);
            name = joliet ? context_.jolietIdentifier(entry, path)
                          : context_.isoIdentifier(entry, path);
        }
        uint32_t extent = area + (joliet ? directory.jolietExtent : entry.extent);
        uint32_t size =
            putPathTableRecord(record, name, extent, uint16_t(directory.parent), bigEndian);
        stream.append(record, size, staging_, emit);
    }
    stream.finish(staging_, emit);
}

void Generator::produceDirectories(bool joliet) {
    for (const Directory& directory : context_.directories) produceDirectory(directory, joliet);
}

void Generator::produceDirectory(const Directory& directory, bool joliet) {
    const Layout& layout = context_.layout;
    uint32_t area = joliet ? layout.jolietDirectories() : layout.isoDirectories();
    auto folderRecord = [&](const Directory& folder, std::string_view name, Timestamp time) {
        const Entry& entry = context_.entries[folder.entry];
        uint32_t blocks = joliet ? entry.jolietBlocks : entry.blocks;
        uint32_t extent = area + (joliet ? folder.jolietExtent : entry.extent);
        return DirectoryRecord{extent, blocks * kDataBytes, time, true, name};
    };
    RecordReader reader(context_.list);
    const Entry& self = context_.entries[directory.entry];
    const Directory& parent = context_.directories[directory.parent - 1];
    // The parent first: the folder's own record is followed by its children's.
    auto parentRecord = reader.record(context_.entries[parent.entry]);
    auto selfRecord = reader.record(self);
    if (!selfRecord || !parentRecord) fail(XVMAS_ERR_SOURCE);

    std::memset(staging_, 0, kDataBytes);
    RecordPacker packer{0};
    uint32_t emitted = 0;
    auto place = [&](const DirectoryRecord& record) {
        uint32_t length = directoryRecordLength(record.name.size(), layout.systemUse);
        if (packer.place(length)) {
            putBlock(staging_, kSubmodeStructure);
            std::memset(staging_, 0, kDataBytes);
            ++emitted;
        }
        putDirectoryRecord(staging_ + packer.used - length, record, layout.systemUse);
    };
    place(folderRecord(directory, kSelfName, fromFileTime(selfRecord->fileTime())));
    place(folderRecord(parent, kParentName, fromFileTime(parentRecord->fileTime())));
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
    putBlock(staging_, kSubmodeStructure);
    // The layout came from the same records; a different count means the list changed.
    if (++emitted != (joliet ? self.jolietBlocks : self.blocks)) fail(XVMAS_ERR_SOURCE);
}

void Generator::produceFiles() {
    RecordReader reader(context_.list);
    SourceOpener opener;
    if (context_.cacheFd >= 0) ::lseek(context_.cacheFd, 0, SEEK_SET);
    forEachFileByLevel(context_.entries, context_.layout.maxDepth, [&](size_t i) {
        const Entry& entry = context_.entries[i];
        if (entry.onDisc) return true;
        auto record = reader.record(entry);
        if (!record) fail(XVMAS_ERR_SOURCE);
        int fd = entry.cached ? context_.cacheFd : opener.open(record->source);
        // The cache holds every cached file padded to whole blocks, one after the other.
        uint64_t stored = entry.cached ? uint64_t(entry.blocks) * kDataBytes : record->size;
        produceFileData(fd, *record, stored, entry.blocks);
        if (!entry.cached && fd >= 0) ::close(fd);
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
    uint64_t remaining = bytes;
    for (uint32_t left = blocks; left > 0;) {
        Run run = take(left);
        size_t room = size_t(run.blocks) * kDataBytes;
        size_t wanted = size_t(std::min<uint64_t>(room, remaining));
        size_t got = readable ? readUpTo(fd, run.data, wanted) : 0;
        if (got < wanted && readable) lost();
        std::memset(run.data + got, 0, room - got);
        remaining -= wanted;
        left -= run.blocks;
        commit(run.blocks, left == 0 ? kSubmodeEndOfFile : kSubmodeData);
    }
}

Generator::Run Generator::take(uint32_t wanted) {
    if (delivered_ == wanted_) handOver();
    const Layout& layout = context_.layout;
    uint8_t* block = buffer_ + size_t(delivered_) * layout.blockBytes;
    if (layout.blockBytes != kDataBytes) return Run{block + kSubheaderBytes, 1};
    uint32_t room = std::min(wanted_ - delivered_, layout.total - produced_);
    return Run{block, std::min(wanted, room)};
}

void Generator::commit(uint32_t blocks, uint8_t submode) {
    const Layout& layout = context_.layout;
    if (layout.blockBytes != kDataBytes) {
        uint8_t* block = buffer_ + size_t(delivered_) * layout.blockBytes;
        if (produced_ + 1 == layout.total) submode = kSubmodeEndOfFile;
        const uint8_t subheader[kSubheaderBytes] = {0, 0, submode, 0, 0, 0, submode, 0};
        std::memcpy(block, subheader, kSubheaderBytes);
        std::memset(block + kSubheaderBytes + kDataBytes, 0,
                    layout.blockBytes - kSubheaderBytes - kDataBytes);
    }
    delivered_ += blocks;
    produced_ += blocks;
    if (produced_ == layout.total) {
        finished_ = true;
        done_.set();
        throw Stop{};
    }
}

void Generator::putBlock(const uint8_t* data, uint8_t submode) {
    Run run = take(1);
    std::memcpy(run.data, data, kDataBytes);
    commit(1, submode);
}

void Generator::handOver() {
    done_.set();
    requested_.wait();
    if (quit_) throw Stop{};
}

void Generator::fail(int result) {
    result_ = result;
    finished_ = true;
    done_.set();
    throw Stop{};
}

}  // namespace vexa::xvmas
