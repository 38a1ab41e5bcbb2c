// The mastering list file: one text record per folder or file, appended as the caller declares
// the tree and re-read whenever a name, time, size or source is needed, so that only a small
// entry table stays in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mastering/src/descriptor.h"

namespace vexa::xvmas {

// A record, CR LF included, is at most this long (its length is kept in 10 bits).
constexpr size_t kMaxRecordLength = 1023;
// Offset of the path within a record.
constexpr size_t kPathOffset = 34;
// Backslashes of image paths are stored as this byte, which sorts below every name character,
// so that a folder is followed directly by its contents.
constexpr char kSeparator = '\x07';

struct Record {
    uint64_t size = 0;
    uint32_t timeLow = 0;
    uint32_t timeHigh = 0;
    std::string path;  // with kSeparator for every backslash
    std::string source;

    uint64_t fileTime() const { return (uint64_t(timeHigh) << 32) | timeLow; }
};

// Formats "%010u|%08X|%08X|%04X|%s|%s\r\n"; attributes are cut to their low 16 bits. Nothing
// when the result would exceed kMaxRecordLength or a field holds a byte that would break the
// record ('|' or a control character in the path, '|', CR or LF in the source).
std::optional<std::string> formatRecord(uint32_t size, uint32_t timeLow, uint32_t timeHigh,
                                        uint32_t attributes, std::string_view storedPath,
                                        std::string_view source);
// Reads a record back: the size as a 64-bit decimal from offset 0, the two time halves as
// hexadecimal from offset 11, the path from offset 34 up to the next bar, the source after the
// last bar without the line end. Nothing when the text is not such a record.
std::optional<Record> parseRecord(std::string_view text);
// The path of a record, without copying; empty when the text is not a record.
std::string_view recordPath(std::string_view text);

// The list file itself: appended through one descriptor in batches of records, read at
// offsets through another (a read writes the batch out first).
class ListFile {
  public:
    ListFile() = default;
    ~ListFile();
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;

    // Creates (or empties) the file. False when it cannot be created.
    bool create(const std::filesystem::path& hostPath);
    // Appends one record; answers where it starts, or nothing when the batch it joined could
    // not be written: the records of that batch are then gone and the list ends at end().
    std::optional<uint64_t> append(std::string_view record);
    // Where the next record goes.
    uint64_t end() const { return end_; }
    // Reads up to length bytes at offset into buffer; answers how many were read.
    size_t read(uint64_t offset, size_t length, char* buffer) const;
    // Closes both descriptors and deletes the file.
    void remove();

  private:
    std::filesystem::path path_;
    // Writes the batch out; false (and the batch dropped) on a short or failed write.
    bool flush() const;

    Descriptor writeFd_;
    Descriptor readFd_;
    mutable std::string batch_;  // records not yet written, which start at written_
    mutable uint64_t written_ = 0;
    mutable uint64_t end_ = 0;
};

}  // namespace vexa::xvmas
