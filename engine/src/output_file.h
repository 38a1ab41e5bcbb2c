// A file the engine's workers write: created (or truncated) when made, deleted when the object
// ends unless it was kept, so that a failed or aborted operation leaves no partial file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace vexa::xv {

class OutputFile {
  public:
    // An existing file is emptied only when it holds something: truncating an empty file
    // would make some file systems (ext4) flush the whole new content when it is closed.
    explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat info;
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || (info.st_size > 0 && ::ftruncate(fd_, 0) != 0))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // For writers that append through the descriptor themselves (at its current position).
    int fd() const { return fd_; }
    // Appends at the current end of what was written.
    bool write(const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n, size -= size_t(n);
        }
        return true;
    }
    // Overwrites bytes already written (a header completed last).
    bool writeAt(uint64_t offset, const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, data, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n, size -= size_t(n), offset += uint64_t(n);
        }
        return true;
    }
    // Closes the file and keeps it: false when closing reported a failed write.
    bool keep() {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        kept_ = closed;
        return closed;
    }
    // Closes and deletes the file unless it was kept.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (kept_) return;
        kept_ = true;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace vexa::xv
