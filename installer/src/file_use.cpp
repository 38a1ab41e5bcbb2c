/*
 * Decides whether another process uses a file by scanning every numeric /proc entry except this
 * process's own. For each process it checks its open descriptors whose link resolves to the file's
 * canonical path and whose fdinfo flags show write access, and it checks its maps lines that end
 * with that path. It returns true at the first match. A file whose canonical path cannot be found
 * counts as not in use.
 */
#include "installer/src/file_use.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vexa::installer {
namespace {

namespace stdfs = std::filesystem;

// The fdinfo "flags:" value is octal. Only the access-mode bits are compared, so O_RDONLY
// descriptors do not count.
bool openForWriting(const stdfs::path& fdinfo) {
    std::ifstream in(fdinfo);
    std::string field;
    unsigned flags = 0;
    while (in >> field) {
        if (field == "flags:") {
            in >> std::oct >> flags;
            return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
        }
    }
    return false;
}

bool heldForWriting(const stdfs::path& proc, const stdfs::path& file) {
    std::error_code ec;
    for (const auto& fd : stdfs::directory_iterator(proc / "fd", ec)) {
        std::error_code linkError;
        // A link that cannot be read yields an empty path, which never equals the canonical file.
        if (stdfs::read_symlink(fd.path(), linkError) == file &&
            openForWriting(proc / "fdinfo" / fd.path().filename())) {
            return true;
        }
    }
    return false;
}

bool mapped(const stdfs::path& proc, const std::string& file) {
    std::ifstream in(proc / "maps");
    std::string line;
    while (std::getline(in, line)) {
        // A maps line matches when it ends with the path and a space comes just before it, so
        // "/a/xfile" does not match "/a/file".
        if (line.size() >= file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0 &&
            line[line.size() - file.size() - 1] == ' ') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool fileInUse(const stdfs::path& hostFile) {
    std::error_code ec;
    stdfs::path file = stdfs::canonical(hostFile, ec);
    // canonical fails when the file does not exist, and then the file is reported as not in use.
    if (ec) return false;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        // Only all-digit names are process entries, and this process is skipped so its own handles
        // never count.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (pid == self) continue;
        if (heldForWriting(entry.path(), file) || mapped(entry.path(), file.string())) {
            return true;
        }
    }
    return false;
}

}  // namespace vexa::installer
