/*
 * Opens source files named by Windows paths and moves bytes in and out of descriptors.
 * SourceOpener keeps the folder of its last successful open as a host directory descriptor and
 * opens later names of the same folder relative to it with openat; anything else goes through
 * fs::toHost. readUpTo and writeAll loop over short transfers and interrupted calls.
 */
#include "mastering/src/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"

namespace vexa::xvmas {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;

}  // namespace

Descriptor SourceOpener::open(std::string_view windowsPath) {
    // Without a backslash, cut + 1 wraps to 0: the folder is empty, and since plainName is false
    // neither cache path is taken.
    size_t cut = windowsPath.rfind('\\');
    std::string_view folder = windowsPath.substr(0, cut + 1);
    std::string name(windowsPath.substr(cut + 1));
    bool plainName = cut != std::string_view::npos && !name.empty() && name != "." &&
                     name != ".." && name.find('/') == std::string::npos;
    // "." and ".." or a name holding "/" would be read by openat as folder steps, so they skip the
    // cached folder.
    if (plainName && hostFolder_ && folder == windowsFolder_) {
        Descriptor fd(::openat(hostFolder_.get(), name.c_str(), kReadFlags));
        // Only a missing file falls through to the full conversion, which may find it under a
        // different host spelling; other errors are returned as they are.
        if (fd || errno != ENOENT) return fd;
    }
    auto host = fs::toHost(std::string(windowsPath));
    if (!host) return Descriptor();
    Descriptor fd(::open(host->c_str(), kReadFlags));
    if (fd && plainName) {
        windowsFolder_ = folder;
        hostFolder_.reset(::open(host->parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return fd;
}

size_t readUpTo(int fd, void* buffer, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, bytes - done);
        // An interrupted read is retried; a zero (end of file) or another error ends the loop with
        // the count so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

bool writeAll(int fd, const void* data, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t put = ::write(fd, static_cast<const char*>(data) + done, bytes - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

}  // namespace vexa::xvmas
