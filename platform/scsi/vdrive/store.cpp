/*
 * Finds each unit's files under the system root, reads and replaces its small text files, and
 * guards its folder with two kinds of lock. Loading the configuration or the disc model gives
 * absent, loaded or broken, and broken comes with a message naming the file. A disc model that
 * keeps data is also broken when its sector file is shorter than the blocks it counts. Saves go
 * through writeFileAtomically, so a reader sees either the whole old file or the whole new one.
 * FolderLock waits for an exclusive flock for as long as it lives, while RecordingLock tries an
 * open-file-description lock without waiting and can report whether someone else holds it.
 */
#include "platform/scsi/vdrive/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/fs/fs.h"
#include "platform/scsi/vdrive/sector_store.h"

namespace vexa::vdrive {
namespace {

// 4 << 20 is 4 MiB; readTextFile refuses anything larger before reading it.
constexpr std::uintmax_t kMaxTextFile = 4u << 20;

}  // namespace

std::filesystem::path unitsFolder() {
    return fs::systemRoot() / "vdrive";
}

// Only joins paths and creates nothing; the id is used as the folder name as given.
UnitPaths UnitPaths::of(const std::string& id) {
    UnitPaths p;
    p.dir = unitsFolder() / id;
    p.config = p.dir / "unit.conf";
    p.disc = p.dir / "disc.meta";
    p.sectors = p.dir / "disc.sectors";
    p.lock = p.dir / "lock";
    p.recording = p.dir / "recording.lock";
    return p;
}

std::filesystem::file_time_type fileStamp(const std::filesystem::path& file) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(file, ec);
    // A file that is missing or unreadable gets min, so a file appearing or disappearing still
    // changes the stamp.
    return ec ? std::filesystem::file_time_type::min() : t;
}

// The temporary file sits in the same folder and is written and fsynced before the rename, so the
// real name never shows partial text. On any failure the temporary file is removed and the target
// stays as it was. A short write counts as a failure.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temp = file;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is always released.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool readTextFile(const std::filesystem::path& file, std::string* text) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // A missing file fails here through ec, and so does one over 4 MiB.
    if (ec || size > kMaxTextFile) return false;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    *text = out.str();
    // Reading to the end sets eof, which counts as success.
    return bool(in) || in.eof();
}

FolderLock::FolderLock(const std::filesystem::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Blocks until no other open descriptor holds the lock on this file.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

namespace {

// l_start and l_len are zero from the value initialisation; a length of zero covers the file up to
// its end, however large it grows.
struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

}  // namespace

namespace {
// Atomic so that setCrashHook and crashPoint may run on different threads.
std::atomic<CrashHook> crashHook{nullptr};
}  // namespace

void setCrashHook(CrashHook hook) {
    crashHook = hook;
}

void crashPoint(const char* step) {
    if (CrashHook hook = crashHook.load()) hook(step);
}

RecordingLock::~RecordingLock() {
    if (fd_ >= 0) ::close(fd_);  // closing gives the lock up
}

// The descriptor is opened once and kept. Only acquire passes create, so heldElsewhere never makes
// the file.
bool RecordingLock::open(bool create) {
    if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    return fd_ >= 0;
}

bool RecordingLock::acquire() {
    if (held_) return true;
    struct flock range = wholeFile(F_WRLCK);
    // F_OFD_SETLK does not wait, so a conflicting lock makes this fail at once. The descriptor
    // stays open for the next try.
    held_ = open(true) && ::fcntl(fd_, F_OFD_SETLK, &range) == 0;
    return held_;
}

void RecordingLock::release() {
    if (!held_) return;
    struct flock range = wholeFile(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &range);
    held_ = false;
}

bool RecordingLock::heldElsewhere() {
    // F_OFD_GETLK reports a conflicting lock from any other open file description, including
    // another RecordingLock in this same process. Our own lock is answered before asking.
    if (held_) return false;
    struct flock range = wholeFile(F_WRLCK);  // no file yet: nobody has recorded
    return open(false) && ::fcntl(fd_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

LoadResult loadConfig(const UnitPaths& paths, UnitConfig* config, std::string* error) {
    // The exists check tells a unit that was never configured (absent) apart from one whose file
    // is damaged (broken).
    if (!std::filesystem::exists(paths.config)) return LoadResult::kAbsent;
    std::string text;
    if (!readTextFile(paths.config, &text) || !config->parse(text)) {
        *error = "configuration " + paths.config.string() + " cannot be read";
        return LoadResult::kBroken;
    }
    return LoadResult::kLoaded;
}

bool saveConfig(const UnitPaths& paths, const UnitConfig& config) {
    std::error_code ec;
    // Creating the folder first lets the first save of a new unit succeed; a folder that already
    // exists is not an error.
    std::filesystem::create_directories(paths.dir, ec);
    return !ec && writeFileAtomically(paths.config, config.serialize());
}

LoadResult loadDisc(const UnitPaths& paths, Disc* disc, std::string* error) {
    if (!std::filesystem::exists(paths.disc)) return LoadResult::kAbsent;
    std::string text;
    // Parsing goes into a local, so *disc is left untouched when the result is broken.
    Disc d;
    if (!readTextFile(paths.disc, &text) || !d.parse(text)) {
        *error = "disc " + paths.disc.string() + " cannot be read";
        return LoadResult::kBroken;
    }
    if (d.dataKept) {
        std::error_code ec;
        auto have = std::filesystem::file_size(paths.sectors, ec);
        // If storedEnd() were 40, this would need (40 + 150) * 2352 = 446880 bytes.
        auto need = std::uintmax_t(d.storedEnd() - kFirstStoredBlock) * kRawBlock;
        // A missing sector file is accepted only when need is zero; a file longer than need is
        // accepted.
        if ((ec && need) || (!ec && have < need)) {
            *error = "disc blocks " + paths.sectors.string() + " are missing or cut short";
            return LoadResult::kBroken;
        }
    }
    *disc = std::move(d);
    return LoadResult::kLoaded;
}

bool saveDisc(const UnitPaths& paths, const Disc& disc) {
    return writeFileAtomically(paths.disc, disc.serialize());
}

bool removeDisc(const UnitPaths& paths) {
    std::error_code ec;
    // disc.meta goes before disc.sectors, so a stop between the two leaves no model describing
    // blocks that are gone; removing a file that does not exist is not an error.
    std::filesystem::remove(paths.disc, ec);
    if (ec) return false;
    std::filesystem::remove(paths.sectors, ec);
    return !ec;
}

}  // namespace vexa::vdrive
