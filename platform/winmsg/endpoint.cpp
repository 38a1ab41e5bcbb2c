/*
 * Unix-domain SOCK_SEQPACKET endpoints under the run folder: each process listens on one socket
 * named after its pid, others connect to it by pid, and packets go across whole. listenHere
 * readies the folder through prepareRunFolder before binding, while connectTo and endpointPids
 * only build paths inside it. Fd owns each descriptor, closing it on destruction or
 * move-assignment, and release() hands it out without closing.
 */
#include "platform/winmsg/endpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/fs.h"

namespace vexa::winmsg::endpoint {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

std::filesystem::path runFolder() {
    return fs::systemRoot() / "run";
}

bool toAddress(const std::filesystem::path& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path plus its terminating zero must fit sun_path, so a path exactly sizeof sun_path long
    // is refused.
    if (text.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
    return true;
}

Fd newSocket() {
    // SOCK_SEQPACKET keeps packet boundaries, so each recv returns one whole send. CLOEXEC keeps
    // the descriptor out of started programs. A failed socket() gives -1, which Fd reports as
    // false.
    return Fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

}  // namespace

uint32_t prepareRunFolder(std::filesystem::path* folder) {
    *folder = runFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder->parent_path(), ec);
    // mkdir with 0700 makes the folder private from the moment it exists; an existing folder is
    // accepted here and checked next.
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return kErrorAccessDenied;
    struct stat st {};
    // lstat does not follow links, so a symlink standing in for the folder fails S_ISDIR and is
    // refused.
    if (lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        return kErrorAccessDenied;
    }
    // Only group or other bits lead to chmod: 0755 & 077 = 055, so it becomes 0700, while 0700 &
    // 077 = 0 leaves it untouched.
    if ((st.st_mode & 077) != 0 && chmod(folder->c_str(), 0700) != 0) return kErrorAccessDenied;
    return kErrorSuccess;
}

std::filesystem::path socketPath(pid_t pid) {
    return runFolder() / (std::to_string(pid) + ".sock");
}

std::vector<pid_t> endpointPids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runFolder(), ec)) {
        const auto& path = entry.path();
        if (path.extension() != ".sock") continue;
        std::string stem = path.stem().string();
        // At most nine digits keeps the value below 10^9, inside pid_t, so stol cannot overflow;
        // names such as x1.sock are skipped.
        if (stem.empty() || stem.size() > 9 || stem.find_first_not_of("0123456789") != stem.npos) {
            continue;
        }
        pids.push_back(static_cast<pid_t>(std::stol(stem)));
    }
    return pids;
}

uint32_t listenHere(Fd* listener) {
    std::filesystem::path folder;
    if (uint32_t error = prepareRunFolder(&folder)) return error;
    auto finalPath = socketPath(getpid());
    auto tempPath = finalPath;
    tempPath += ".new";
    sockaddr_un address;
    if (!toAddress(tempPath, &address)) return kErrorFilenameTooLong;
    Fd fd = newSocket();
    // A leftover temporary file from an earlier process with the same pid would make bind fail, so
    // it goes first.
    unlink(tempPath.c_str());
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.get(), 64) != 0 || rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        unlink(tempPath.c_str());
        return kErrorAccessDenied;
    }
    *listener = std::move(fd);
    return kErrorSuccess;
}

Fd connectTo(pid_t pid) {
    auto path = socketPath(pid);
    sockaddr_un address;
    if (!toAddress(path, &address)) return {};
    Fd fd = newSocket();
    if (!fd) return {};
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // Refused means the file exists but nothing listens, so the endpoint is dead and its file is
    // removed; other errors leave the file.
    if (errno == ECONNREFUSED) unlink(path.c_str());
    return {};
}

bool sendPacket(int fd, const wire::Bytes& packet) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; anything short of
    // the full size counts as failure.
    return send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
}

std::optional<wire::Bytes> receivePacket(int fd, std::optional<Clock::time_point> deadline,
                                         int alsoWatch, void (*onIdle)(), bool* timedOut) {
    *timedOut = false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {alsoWatch, POLLIN, 0}};
    for (;;) {
        int waitMs = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                *timedOut = true;
                return std::nullopt;
            }
            // ceil rounds up, so 0.4 ms left waits 1 ms instead of spinning on 0; the cap keeps
            // the count inside int.
            waitMs = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
        }
        int ready = poll(fds, alsoWatch >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        // An interrupted or expired poll loops back; after expiry the recomputed remainder is <=
        // 0, which reports timedOut.
        if (ready <= 0) continue;
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) onIdle();
    }
    return readPacket(fd);
}

std::optional<wire::Bytes> readPacket(int fd) {
    // One byte past the limit: the packet socket truncates larger packets, so receiving kMaxPacket
    // + 1 bytes shows the packet was too big.
    wire::Bytes packet(wire::kMaxPacket + 1);
    ssize_t n = recv(fd, packet.data(), packet.size(), 0);
    if (n <= 0 || size_t(n) > wire::kMaxPacket) return std::nullopt;
    packet.resize(n);
    return packet;
}

}  // namespace vexa::winmsg::endpoint
