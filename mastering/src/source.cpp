#include "mastering/src/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/fs.h"

namespace vexa::xvmas {

int openSource(std::string_view windowsPath) {
    auto host = fs::toHost(std::string(windowsPath));
    if (!host) return -1;
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

size_t readUpTo(int fd, void* buffer, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, bytes - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

}  // namespace vexa::xvmas
