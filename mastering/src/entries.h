// The in-memory entry table: 24 bytes per declared folder or file; everything else about an
// entry is re-read from its list record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "mastering/src/list_file.h"

namespace vexa::xvmas {

struct Entry {
    uint64_t lineOffset : 40;  // where the record starts in the list file
    uint64_t lineLength : 10;  // record length, CR LF included
    uint64_t folder : 1;
    uint64_t onDisc : 1;          // data already on the disc at the block named by the source
    uint64_t cached : 1;          // data copied into the cache file at fix-up
    uint64_t isoNumbered : 1;     // the ISO name takes its numbered form to stay unique
    uint64_t jolietNumbered : 1;  // the Joliet name takes its numbered form to stay unique
    uint64_t depth : 9;           // folders: backslashes - 1; files: backslashes
    uint32_t number;              // the number of its ISO name's numbered form
    uint32_t jolietNumber;        // the number of its Joliet name's numbered form
    union {
        uint32_t extent;           // files: first block, relative to the file area
        uint32_t directoryNumber;  // folders: 1-based, in path-table order
    };
    uint32_t blocks;  // files: data blocks (a folder's blocks are its directory's)
};
// A folder's layout lives in its Directory, so that an entry takes 24 bytes.
static_assert(sizeof(Entry) == 24);

// A growable array of entries, enlarged 1000 entries at a time so that its memory follows the
// number of entries closely.
class EntryTable {
  public:
    EntryTable() = default;
    ~EntryTable() { std::free(data_); }
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    // False when memory is short.
    bool push(const Entry& entry);
    void truncate(size_t size) { size_ = size; }

    size_t size() const { return size_; }
    Entry& operator[](size_t i) { return data_[i]; }
    const Entry& operator[](size_t i) const { return data_[i]; }
    Entry* begin() { return data_; }
    Entry* end() { return data_ + size_; }

  private:
    Entry* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Reads entries' records from the list file; a view stays valid until the next read through
// the same reader. A reader for walks in list order reads a window of records ahead, so that
// a walk costs a read per window rather than per record; one for random access reads exactly
// the record asked for.
class RecordReader {
  public:
    enum Access { kInOrder, kRandom };
    explicit RecordReader(const ListFile& list, Access access = kInOrder);

    // The record text, or empty when it cannot be read.
    std::string_view text(const Entry& entry);
    std::string_view path(const Entry& entry) { return recordPath(text(entry)); }
    std::optional<Record> record(const Entry& entry) { return parseRecord(text(entry)); }

  private:
    const ListFile& list_;
    const size_t capacity_;
    std::unique_ptr<char[]> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

}  // namespace vexa::xvmas
