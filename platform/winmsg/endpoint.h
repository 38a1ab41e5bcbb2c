// The socket side of the bus: the run folder, endpoint addresses and packet exchange.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/winmsg/wire.h"

namespace vexa::winmsg::endpoint {

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

using Clock = std::chrono::steady_clock;

// <root>/run, created with mode 0700 and tightened to it when looser; an error code when it
// cannot be made or belongs to another user.
uint32_t prepareRunFolder(std::filesystem::path* folder);
// The endpoint of a process: <root>/run/<pid>.sock.
std::filesystem::path socketPath(pid_t pid);
// The process ids of the endpoint files now in the run folder.
std::vector<pid_t> endpointPids();

// Binds and listens on the endpoint of this process. The socket appears under its final name
// only once it listens, so a refused connection always means a dead endpoint.
uint32_t listenHere(Fd* listener);
// Connects to a process's endpoint; a dead endpoint's file is removed. Empty when unreachable.
Fd connectTo(pid_t pid);

bool sendPacket(int fd, const wire::Bytes& packet);
// Reads the packet waiting on the socket; empty on a closed peer or an oversized packet.
std::optional<wire::Bytes> readPacket(int fd);
// Waits for one packet until the deadline; `onIdle` runs whenever `alsoWatch` (when >= 0)
// polls readable meanwhile. Empty on time-out, a closed peer or an oversized packet;
// `timedOut` tells the first apart.
std::optional<wire::Bytes> receivePacket(int fd, std::optional<Clock::time_point> deadline,
                                         int alsoWatch, void (*onIdle)(), bool* timedOut);

}  // namespace vexa::winmsg::endpoint
