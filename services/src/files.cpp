// Disk space, version information, file search, file tests and comparison.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

constexpr int kNetworkFreeKB = 1000000000;
constexpr int kNoFreeSpace = -69;
constexpr size_t kMatchBlock = 100000;
constexpr uint32_t kProgramFilesValueBytes = 128;

// The volume a path is measured on: a drive path at its root, anything else at the drive of
// the current folder.
std::string volumeRoot(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2)) + "\\";
    std::error_code ec;
    std::string current = fs::toWindows(std::filesystem::current_path(ec));
    return current.substr(0, 2) + "\\";
}

// Open file descriptors close themselves.
class File {
  public:
    explicit File(const std::optional<std::filesystem::path>& host, int flags = O_RDONLY)
        : fd_(host ? ::open(host->c_str(), flags | O_CLOEXEC | O_NOCTTY) : -1) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // A file that can be read as one: a folder opens on Linux but is not a file.
    bool isReadableFile() const {
        struct stat st {};
        return fd_ >= 0 && fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode);
    }
    std::optional<uint64_t> size() const {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return std::nullopt;
        return uint64_t(st.st_size);
    }
    // Reads up to n bytes (fewer only at the end); nothing on a read error.
    std::optional<size_t> read(char* data, size_t n) const {
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(fd_, data + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::nullopt;
            if (r == 0) break;
            got += size_t(r);
        }
        return got;
    }

  private:
    int fd_;
};

// Open searches by handle. Handles are small positive numbers, never -1. Searches may be
// started and ended on several threads; one search is used by one thread at a time.
class Searches {
  public:
    int add(std::shared_ptr<fs::Finder> finder) {
        std::lock_guard lock(mutex_);
        int handle = next_++;
        open_.emplace(handle, std::move(finder));
        return handle;
    }
    std::shared_ptr<fs::Finder> find(int handle) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(handle);
        return it == open_.end() ? nullptr : it->second;
    }
    void remove(int handle) {
        std::lock_guard lock(mutex_);
        open_.erase(handle);
    }

  private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<fs::Finder>> open_;
    int next_ = 1;
};

Searches& searches() {
    static Searches table;
    return table;
}

void setOut(int* out, int value) {
    if (out) *out = value;
}

void reportMatch(const fs::FindData* item, char* longName, char* shortName, int* kind,
                 int* sizeKB) {
    copyText(longName, HLVACC_NAME_SIZE, item ? item->name : "");
    copyText(shortName, HLVACC_NAME_SIZE,
             item ? (item->shortName.empty() ? item->name : item->shortName) : "");
    setOut(kind, item ? (item->isDirectory ? 1 : 2) : 0);
    uint32_t low = item ? uint32_t(item->size) : 0;
    setOut(sizeKB, int((uint64_t(low) + 1023) / 1024));
}

int compareOpenFiles(const File& first, const File& second) {
    auto firstSize = first.size(), secondSize = second.size();
    if (!firstSize) return -1;
    if (!secondSize) return -2;
    if (*firstSize != *secondSize) return -3;
    std::vector<char> a(kMatchBlock), b(kMatchBlock);
    uint64_t position = 0;
    for (;;) {
        auto gotA = first.read(a.data(), a.size());
        if (!gotA) return -1;
        auto gotB = second.read(b.data(), b.size());
        if (!gotB) return -2;
        size_t n = std::min(*gotA, *gotB);
        auto [at, _] = std::mismatch(a.begin(), a.begin() + n, b.begin());
        if (at != a.begin() + n || *gotA != *gotB) {
            uint64_t differing = position + uint64_t(at - a.begin()) + 1;
            return int(std::min<uint64_t>(differing, INT_MAX));
        }
        if (n == 0) return 0;
        position += n;
    }
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

int VolumeFreeKB(const char* path) {
    return guarded(kNoFreeSpace, [&] {
        std::string_view p = text(path);
        if (p.starts_with("\\\\")) return kNetworkFreeKB;
        auto space = fs::diskSpace(volumeRoot(p));
        if (!space) return kNoFreeSpace;
        // Above 2 TB the count no longer fits the signed result: it stays at its largest value
        // rather than turning into a negative (error-like) number.
        return int(std::min<uint64_t>(space->freeBytes / 1024, INT_MAX));
    });
}

int ReadFileInfo(const char* path, int* major, int* minor, int* third, int* fourth) {
    return guarded(0, [&] {
        auto host = hostPath(text(path));
        auto version = host ? fs::readFileVersion(*host) : std::nullopt;
        if (!version) return 0;
        setOut(major, version->major);
        setOut(minor, version->minor);
        setOut(third, version->build);
        setOut(fourth, version->revision);
        return 1;
    });
}

int FFirst(const char* pattern, char* longName, char* shortName, int* kind, int* sizeKB) {
    return guarded(-1, [&] {
        auto finder = std::make_shared<fs::Finder>(std::string(text(pattern)));
        if (!finder->ok()) {
            reportMatch(nullptr, longName, shortName, kind, sizeKB);
            return -1;
        }
        reportMatch(&finder->current(), longName, shortName, kind, sizeKB);
        return searches().add(std::move(finder));
    });
}

int FNext(int search, char* longName, char* shortName, int* kind, int* sizeKB) {
    return guarded(0, [&] {
        auto finder = searches().find(search);
        if (!finder || !finder->next()) {
            reportMatch(nullptr, longName, shortName, kind, sizeKB);
            return 0;
        }
        reportMatch(&finder->current(), longName, shortName, kind, sizeKB);
        return 1;
    });
}

int FEnd(int search) {
    return guarded(1, [&] {
        searches().remove(search);
        return 1;
    });
}

int GetWinTempPath(char* buffer) {
    return guarded(0, [&] {
        std::string path = fs::tempFolder() + "\\";
        if (!buffer) return 0;
        // As the system does: a path that does not fit is not copied, and the size it needs
        // (with its NUL) is answered.
        if (path.size() >= HLVACC_TEMP_PATH_SIZE) return int(path.size() + 1);
        copyText(buffer, HLVACC_TEMP_PATH_SIZE, path);
        return int(path.size());
    });
}

int IsFileReadable(const char* path) {
    return guarded(0, [&] { return File(hostPath(text(path))).isReadableFile() ? 1 : 0; });
}

int IsFileExisting(const char* path) {
    return guarded(0, [&] { return fs::Finder(std::string(text(path))).ok() ? 1 : 0; });
}

int MatchFiles(const char* firstPath, const char* secondPath) {
    return guarded(-1, [&] {
        File first(hostPath(text(firstPath)));
        if (!first.isReadableFile()) return -4;
        File second(hostPath(text(secondPath)));
        if (!second.isReadableFile()) return -5;
        return compareOpenFiles(first, second);
    });
}

int GetProgamFilesFolder(char* buffer) {
    return guarded(0, [&] {
        std::string folder;
        reg::Key key = 0;
        if (reg::openKey(reg::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                         &key) == reg::kSuccess) {
            char value[kProgramFilesValueBytes] = {};
            uint32_t type = 0, size = sizeof value;
            if (reg::queryValue(key, "ProgramFilesDir", &type, value, &size) == reg::kSuccess) {
                folder.assign(value, strnlen(value, size));
            }
            reg::closeKey(key);
        }
        copyText(buffer, HLVACC_PROGRAM_FILES_SIZE, folder + "\\");
        return 0;
    });
}

}  // extern "C"
