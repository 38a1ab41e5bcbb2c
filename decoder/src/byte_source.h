// Random-access input bytes for the parsers: a file named by a Windows path, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vexa::xvwave {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at offset: the count read (fewer at the end of the input), or -1 when
    // the input could not be read.
    virtual int64_t readAt(uint64_t offset, void* buffer, size_t n) = 0;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    int64_t readAt(uint64_t offset, void* buffer, size_t n) override;

  private:
    std::span<const uint8_t> bytes_;
};

// Why a file could not be opened.
enum class OpenError { kNone, kNotFound, kAccessDenied, kOther };

// A regular file opened for reading. Small reads are served from a read-ahead window so that
// frame-by-frame parsing costs few system calls; large reads go straight to the file.
class FileSource final : public ByteSource {
  public:
    // Null (and the reason) when the path does not name a readable regular file.
    static std::unique_ptr<FileSource> open(const std::string& windowsPath, OpenError* error);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return size_; }
    int64_t readAt(uint64_t offset, void* buffer, size_t n) override;

  private:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int64_t readDirect(uint64_t offset, void* buffer, size_t n);

    int fd_;
    uint64_t size_;
    std::vector<uint8_t> window_;
    uint64_t windowOffset_ = 0;
};

// A read position over a source, for readers that consume input sequentially.
struct SourceCursor {
    ByteSource* source;
    uint64_t position = 0;
};

}  // namespace vexa::xvwave
