// A file the engine's workers write: made under a temporary name beside its path and renamed
// to the path when it is kept, so that a failed, aborted or killed operation never leaves a
// partial file under that name, and a file already there is replaced only by a finished one.
// Deleted when the object ends unless it was kept.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace vexa::xv {

class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {
        struct stat info;
        if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        std::string pattern = path_.string() + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return;
        temporary_ = pattern;
        if (::fchmod(fd_, kMode) != 0) discard();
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
    // Closes the file and gives it its name: false when closing reported a failed write or
    // the name cannot be given (the file is then deleted).
    bool keep() {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
        temporary_.clear();  // it has its name now: nothing is left to delete
        return true;
    }
    // Closes and deletes the file unless it was kept.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (temporary_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }

  private:
    static constexpr mode_t kMode = 0644;

    std::filesystem::path path_;
    std::string temporary_;  // the file's name until it is kept; empty after
    int fd_ = -1;
};

}  // namespace vexa::xv
