// Printing a file raw to a parallel port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

constexpr const char* kPrintingKey = "Software\\Vexa\\Printing";
constexpr size_t kPrintBlock = 32000;
constexpr int kPumpMilliseconds = 100;

// The device of port "LPTn:": the setting of that name, else the Linux parallel printer
// device, which counts from 0 where the ports count from 1.
std::string portDevice(int port) {
    std::string name = "LPT" + std::to_string(port) + ":";
    std::string device;
    if (reg::readString(reg::kLocalMachine, kPrintingKey, name, &device) == reg::kSuccess &&
        !device.empty()) {
        return device;
    }
    return port >= 1 ? "/dev/lp" + std::to_string(port - 1) : std::string();
}

// A descriptor held for exclusive use: opened, then locked against every other user.
class ExclusiveFile {
  public:
    ExclusiveFile(const std::string& path, int flags) {
        if (path.empty()) return;
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
        if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Copies block by block, letting the caller's windows run after each block. A failed write
// ends the job: the rest would reach the printer with a piece missing.
int copyToPort(int source, int port) {
    std::vector<char> block(kPrintBlock);
    for (;;) {
        ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 0;
        if (got == 0) return 1;
        if (!writeAll(port, block.data(), size_t(got))) return 0;
        GoEvents(kPumpMilliseconds);
    }
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" int DumpFileToPrinter(const char* path, int port) {
    return guarded(0, [&] {
        auto host = hostPath(text(path));
        ExclusiveFile source(host ? host->string() : std::string(), O_RDONLY);
        if (!source.ok()) return 0;
        struct stat st {};
        if (fstat(source.fd(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
        // The port exists already: a device is never created as a plain file.
        ExclusiveFile device(portDevice(port), O_WRONLY);
        if (!device.ok()) return 0;
        struct stat out {};
        if (fstat(device.fd(), &out) == 0 && S_ISREG(out.st_mode)) {
            if (ftruncate(device.fd(), 0) != 0) return 0;
        }
        return copyToPort(source.fd(), device.fd());
    });
}
