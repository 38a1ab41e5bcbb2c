/*
 * Implements the two byte sources. Memory reads copy straight from the span. A file opened by
 * Windows path serves reads under 4096 bytes from a 64 KiB window, refilled at the requested
 * offset, and hands larger reads to pread. Both kinds clamp at the end of the input and return the
 * count, with -1 only when a read fails.
 */
#include "decoder/src/byte_source.h"

#include "platform/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexa::xvwave {

namespace {

constexpr size_t kWindowBytes = 64 * 1024;
// Reads at least this large bypass the window: copying them twice would gain nothing.
constexpr size_t kDirectReadBytes = 4096;

// ENOENT and ENOTDIR become kNotFound and EACCES and EPERM become kAccessDenied; every other errno
// becomes kOther.
OpenError openErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return OpenError::kNotFound;
        case EACCES:
        case EPERM:
            return OpenError::kAccessDenied;
        default:
            return OpenError::kOther;
    }
}

}  // namespace

int64_t MemorySource::readAt(uint64_t offset, void* buffer, size_t n) {
    // An offset at or past the end gives 0, not -1.
    if (offset >= bytes_.size()) return 0;
    size_t count = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return static_cast<int64_t>(count);
}

std::unique_ptr<FileSource> FileSource::open(const std::string& windowsPath, OpenError* error) {
    auto host = vexa::fs::toHost(windowsPath);
    // A path that cannot be translated to a host path counts as not found.
    if (!host) {
        *error = OpenError::kNotFound;
        return nullptr;
    }
    // Non-blocking so that a FIFO cannot stall the open; only regular files are accepted.
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = openErrorOf(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = S_ISDIR(st.st_mode) ? OpenError::kAccessDenied : OpenError::kOther;
        return nullptr;
    }
    // Clears O_NONBLOCK again so that later preads on the regular file block normally.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *error = OpenError::kNone;
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
}

FileSource::~FileSource() {
    ::close(fd_);
}

// Repeats pread after short reads and EINTR until n bytes are read or pread returns 0 at end of
// file.
int64_t FileSource::readDirect(uint64_t offset, void* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, n - done,
                              static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t FileSource::readAt(uint64_t offset, void* buffer, size_t n) {
    if (n >= kDirectReadBytes) return readDirect(offset, buffer, n);
    // A hit only when the whole request fits in the current window.
    bool inWindow = offset >= windowOffset_ && offset + n <= windowOffset_ + window_.size();
    if (!inWindow) {
        window_.resize(kWindowBytes);
        int64_t got = readDirect(offset, window_.data(), kWindowBytes);
        if (got < 0) {
            window_.clear();
            return -1;
        }
        // Near the end of the file the window shrinks to what pread returned, possibly to nothing.
        window_.resize(static_cast<size_t>(got));
        windowOffset_ = offset;
    }
    // For example, with a window at 1000 holding 64 KiB, an 8-byte read at 1010 skips 10 bytes
    // into it.
    uint64_t skip = offset - windowOffset_;
    // After a refill at or past the end of the file the window is empty, so the read gives 0.
    if (skip >= window_.size()) return 0;
    size_t count = std::min<uint64_t>(n, window_.size() - skip);
    std::memcpy(buffer, window_.data() + skip, count);
    return static_cast<int64_t>(count);
}

}  // namespace vexa::xvwave
