// `xvcd iso [--joliet] [--xa] [--strict] [--label TEXT] SRC_DIR OUT.iso`: a tree on disk into
// an image: the tree is declared to the mastering library and the engine masters it into the
// file (no unit needed). The engine writes the image under a temporary name beside the output
// and renames it at the end, so a failure or Ctrl-C leaves no partial image.
// `xvcd data UNITS [--joliet] [--xa] [--multisession] [--label TEXT] [--verify] SRC_DIR`: the
// same tree recorded by the engine as a data track on one recorder or several; on a disc left
// open by an earlier session, that session's tree is imported first, so the new session lists
// the old files where they are. --verify then reads each disc's new track back and compares it
// with the image.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"
#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"
#include "tools/xvcd/worker_progress.h"

namespace vexa::tools {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kUsage = "[--joliet] [--xa] [--strict] [--label TEXT] SRC_DIR OUT.iso";
constexpr const char* kHelp =
    "usage: xvcd iso [--joliet] [--xa] [--strict] [--label TEXT] SRC_DIR OUT.iso\n"
    "\n"
    "Masters the folder SRC_DIR into an ISO 9660 image (upper-case 8.3 names), followed by\n"
    "150 zero blocks (300 blocks at least), as the data track of a disc would hold it.\n"
    "  --joliet      add a Joliet tree, which keeps names as they are (up to 110 characters)\n"
    "  --xa          CD-ROM XA form: 2336-byte mode 2 blocks, written as OUT.bin with a cue\n"
    "                sheet OUT.cue (one MODE2/2336 track) in place of OUT.iso\n"
    "  --strict      stop at the first entry that cannot be stored, and leave no image\n"
    "  --label TEXT  the volume label (default CDROM)\n"
    "\n"
    "Names that differ only in case are all kept. A \"|\", a backslash or a control character\n"
    "in a name is stored as \"_\", and stderr says so. FIFOs, sockets, devices, dangling links\n"
    "and links to folders are skipped, each named on stderr; links to files are stored as\n"
    "files.\n"
    "An entry that cannot be stored (unreadable, a folder that cannot be listed, a file of 4 GB\n"
    "or more, a path of more than about 980 bytes) is skipped and named on stderr; the image is\n"
    "finished and the exit status is 2.\n"
    "With --strict such an entry stops the image instead (exit status 1, no image).\n";

// The application text of the images and discs xvcd makes.
constexpr const char* kApplication = "XVCD";
constexpr int kFolderAttributes = 0x10;
constexpr int kFileAttributes = 0x20;
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;  // the largest size one extent can give
constexpr int kSkippedStatus = 2;
// Longer source paths are handed over through a link of the private folder.
constexpr size_t kMaxSourceLength = 200;

struct ResultName {
    int code;
    const char* name;
};
constexpr ResultName kResultNames[] = {
    {XVMAS_ERR_HANDLE, "XVMAS_ERR_HANDLE"}, {XVMAS_ERR_WRITE, "XVMAS_ERR_WRITE"},
    {XVMAS_ERR_END, "XVMAS_ERR_END"},       {XVMAS_ERR_MEMORY, "XVMAS_ERR_MEMORY"},
    {XVMAS_ERR_SOURCE, "XVMAS_ERR_SOURCE"},
};

int failWith(int code, const std::string& message) {
    for (const auto& entry : kResultNames) {
        if (entry.code == code) return fail(message, code, entry.name);
    }
    return fail(message);
}

std::string errorText(int handle) {
    char errors[XVMAS_ERROR_TEXT_SIZE] = {};
    XvMas_FilesInError(handle, errors);
    return errors;
}

// A command-line path: a drive path ("Z:\...") or a POSIX one.
stdfs::path hostPath(const std::string& argument) {
    bool drivePath =
        argument.size() >= 3 && argument[1] == ':' && (argument[2] == '\\' || argument[2] == '/');
    if (!drivePath) return stdfs::path(argument);
    auto host = fs::toHost(argument);
    return host ? *host : stdfs::path();
}

uint64_t fileTimeOf(const struct stat& info) {
    return fs::unixToFileTime(info.st_mtim.tv_sec, uint32_t(info.st_mtim.tv_nsec));
}

// A path for messages: control characters shown as "?".
std::string shown(const stdfs::path& path) {
    std::string text = path.string();
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20; }, '?');
    return text;
}

// A list record holds 37 bytes besides the image path and the source, 1023 in all.
bool fitsInList(const std::string& imagePath, const std::string& source) {
    constexpr size_t kMaxRecord = 1023, kRecordFields = 37;
    return imagePath.size() + source.size() + kRecordFields <= kMaxRecord;
}

// Characters a stored name cannot hold, and those a Windows source path cannot carry.
bool cannotStore(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '|' || c == '\\';
}
bool cannotCarry(unsigned char c) {
    return cannotStore(c) || std::string_view(":*?\"<>").find(char(c)) != std::string_view::npos;
}

// A handle and the private folder of its list and cache files, and of links that give
// sources whose names a Windows path cannot carry a name it can.
class Mastering {
  public:
    explicit Mastering(int flags) {
        std::string pattern = (stdfs::temp_directory_path() / "xvcd-iso-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        work_ = pattern;
        handle_ = XvMas_Open(flags, 0, fs::toHostDrive(work_ / "list").c_str(),
                             fs::toHostDrive(work_ / "cache").c_str());
    }
    ~Mastering() {
        XvMas_Close(handle_);
        std::error_code ignored;
        if (!work_.empty()) stdfs::remove_all(work_, ignored);
    }
    int handle() const { return handle_; }

    // The Windows path of a link to `target`; empty when none can be made.
    std::string linkTo(const stdfs::path& target) {
        stdfs::path link = work_ / ("link" + std::to_string(links_++));
        std::error_code error;
        stdfs::create_symlink(stdfs::absolute(target, error), link, error);
        return error ? std::string() : fs::toHostDrive(link);
    }

  private:
    stdfs::path work_;
    int handle_ = XVMAS_ERR_WRITE;  // until the private folder and the handle exist
    int links_ = 0;
};

enum class Kind { kFolder, kFile, kSkipped, kUnstorable };

// What an entry of the source tree is, with the reason when it is not stored.
struct Examined {
    Kind kind;
    struct stat info;
    const char* reason;
};

// Whether this process may read a file: its mode bits answer at no cost when they allow it;
// when they do not, the system has the last word (an access list may still allow it).
bool readable(int folder, const char* name, const struct stat& info) {
    static const uid_t user = geteuid();
    bool allowed = user == 0 || (info.st_uid == user        ? info.st_mode & S_IRUSR
                                 : info.st_gid == getegid() ? info.st_mode & S_IRGRP
                                                            : info.st_mode & S_IROTH);
    return allowed || ::faccessat(folder, name, R_OK, AT_EACCESS) == 0;
}

// Examines the entry `name` of the open folder `folder`.
Examined examine(int folder, const char* name) {
    Examined examined{Kind::kSkipped, {}, nullptr};
    struct stat& info = examined.info;
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {Kind::kUnstorable, info, "cannot be examined"};
    }
    bool link = S_ISLNK(info.st_mode);
    if (link && ::fstatat(folder, name, &info, 0) != 0) {
        return {Kind::kSkipped, info, "a dangling link"};
    }
    if (S_ISDIR(info.st_mode)) {
        if (link) return {Kind::kSkipped, info, "a link to a folder"};
        return {Kind::kFolder, info, nullptr};
    }
    if (S_ISFIFO(info.st_mode)) return {Kind::kSkipped, info, "a FIFO"};
    if (S_ISSOCK(info.st_mode)) return {Kind::kSkipped, info, "a socket"};
    if (!S_ISREG(info.st_mode)) return {Kind::kSkipped, info, "a device"};
    if (uint64_t(info.st_size) > kMaxFileSize) {
        return {Kind::kUnstorable, info, "larger than an ISO 9660 file can be"};
    }
    if (!readable(folder, name, info)) return {Kind::kUnstorable, info, "cannot be read"};
    return {Kind::kFile, info, nullptr};
}

// An open folder and its names, "." and ".." left out.
class FolderListing {
  public:
    explicit FolderListing(const stdfs::path& folder) : dir_(::opendir(folder.c_str())) {}
    ~FolderListing() {
        if (dir_) ::closedir(dir_);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The names, or nothing with *error set when the folder cannot be listed.
    std::vector<std::string> names(int* error) {
        std::vector<std::string> names;
        *error = dir_ ? 0 : errno;
        errno = 0;
        while (dir_) {
            const dirent* entry = ::readdir(dir_);
            if (!entry) break;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        if (dir_ && errno != 0) *error = errno;
        return names;
    }
    int fd() const { return dir_ ? ::dirfd(dir_) : -1; }

  private:
    DIR* dir_;
};

// Declares a source folder's contents depth first, each folder's entries in the library's
// order as far as the letters of ASCII go, so that fix-up finds them sorted.
class TreeDeclarer {
  public:
    TreeDeclarer(Mastering& mastering, bool strict) : mastering_(mastering), strict_(strict) {}

    // Declares `folder` (whose source is windowsFolder) as imagePath. Answers 0, or the exit
    // code of a failure it has reported.
    int declare(const stdfs::path& folder, const std::string& imagePath, std::string windowsFolder,
                const struct stat& info) {
        if (windowsFolder.back() != '\\') windowsFolder += '\\';
        std::vector<Child> children;
        bool listed = false;
        if (int failed = listChildren(folder, &children, &listed)) return failed;
        if (!listed) return 0;
        int result = XvMas_Folder(mastering_.handle(), imagePath.c_str(), kFolderAttributes,
                                  int(uint32_t(fileTimeOf(info))), int(fileTimeOf(info) >> 32));
        if (result != XVMAS_OK) return failWith(result, "cannot declare " + shown(folder));
        for (const Child& child : children) {
            stdfs::path host = folder / child.hostName;
            bool isFolder = child.examined.kind == Kind::kFolder;
            std::string path = imagePath + child.name + (isFolder ? "\\" : "");
            std::string source = sourceOf(host, windowsFolder, child.hostName);
            const char* problem = source.empty() ? "cannot be linked to"
                                  : !fitsInList(path, isFolder ? " " : source)
                                      ? "its path is too long for the image"
                                      : nullptr;
            if (problem) {
                if (int failed = unstorable(host, problem)) return failed;
                continue;
            }
            int failed = isFolder ? declare(host, path, source, child.examined.info)
                                  : declareFile(host, path, source, child.examined.info);
            if (failed) return failed;
        }
        return 0;
    }

    // Whether an entry was skipped because it could not be stored.
    bool skippedAny() const { return skippedAny_; }

  private:
    struct Child {
        std::string hostName;
        std::string name;  // as stored
        std::string key;   // upper-cased
        Examined examined;
    };

    // Skips an entry that cannot be stored, or stops there with --strict.
    int unstorable(const stdfs::path& path, const std::string& reason) {
        if (strict_) return fail(shown(path) + " " + reason);
        std::fprintf(stderr, "xvcd iso: skipped %s (%s)\n", shown(path).c_str(), reason.c_str());
        skippedAny_ = true;
        return 0;
    }

    // The source text of an entry: its Windows path, or a link's where that cannot carry the
    // name or is long (a deep tree's paths would not leave room for the image path).
    std::string sourceOf(const stdfs::path& host, const std::string& windowsFolder,
                         const std::string& hostName) {
        bool carried = std::none_of(hostName.begin(), hostName.end(),
                                    [](unsigned char c) { return cannotCarry(c); });
        std::string source = windowsFolder + hostName;
        return carried && source.size() <= kMaxSourceLength ? source : mastering_.linkTo(host);
    }

    // The stored form of a name: characters the image cannot hold become "_", and the name
    // is made unique among its folder's names.
    std::string storedName(const stdfs::path& folder, const std::string& hostName,
                           std::set<std::string>& names) {
        std::string name = hostName;
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return cannotStore(c); }, '_');
        if (name == hostName) return name;
        std::string unique = name;
        for (int n = 2; names.count(unique); ++n) unique = name + "_" + std::to_string(n);
        names.insert(unique);
        std::fprintf(stderr, "xvcd iso: stored %s as \"%s\"\n", shown(folder / hostName).c_str(),
                     unique.c_str());
        return unique;
    }

    // Sorted children of a folder that could be listed (*listed), or the exit code of a stop.
    int listChildren(const stdfs::path& folder, std::vector<Child>* children, bool* listed) {
        FolderListing listing(folder);
        int error = 0;
        std::vector<std::string> hostNames = listing.names(&error);
        if (error) return unstorable(folder, std::string("cannot be listed: ") + strerror(error));
        *listed = true;
        std::set<std::string> names(hostNames.begin(), hostNames.end());
        for (const std::string& hostName : hostNames) {
            stdfs::path host = folder / hostName;
            Examined examined = examine(listing.fd(), hostName.c_str());
            if (examined.kind == Kind::kSkipped) {
                std::fprintf(stderr, "xvcd iso: skipped %s (%s)\n", shown(host).c_str(),
                             examined.reason);
                continue;
            }
            if (examined.kind == Kind::kUnstorable) {
                if (int failed = unstorable(host, examined.reason)) return failed;
                continue;
            }
            std::string name = storedName(folder, hostName, names);
            std::string key = name;
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            children->push_back(Child{hostName, name, key, examined});
        }
        // The library's order: case-blind, then exact, a file before a folder of its name.
        std::sort(children->begin(), children->end(), [](const Child& a, const Child& b) {
            bool aFolder = a.examined.kind == Kind::kFolder;
            bool bFolder = b.examined.kind == Kind::kFolder;
            return std::tie(a.key, a.name, aFolder) < std::tie(b.key, b.name, bFolder);
        });
        return 0;
    }

    int declareFile(const stdfs::path& file, const std::string& imagePath,
                    const std::string& source, const struct stat& info) {
        uint64_t time = fileTimeOf(info);
        int result =
            XvMas_File(mastering_.handle(), imagePath.c_str(), source.c_str(), kFileAttributes,
                       int(uint32_t(info.st_size)), int(uint32_t(time)), int(time >> 32));
        return result == XVMAS_OK ? 0 : failWith(result, "cannot declare " + shown(file));
    }

    Mastering& mastering_;
    bool strict_;
    bool skippedAny_ = false;
};

// The files the image becomes: OUT.iso, or with XA OUT.bin and its cue sheet OUT.cue. The
// engine writes the image under a temporary name and renames it when it is complete; the cue
// sheet is written after it the same way, and the image is removed when its sheet cannot be.
class Outputs {
  public:
    Outputs(const stdfs::path& output, bool xa) {
        if (!xa) {
            finals_ = {output};
            return;
        }
        stdfs::path stem = output;
        std::string extension = output.extension().string();
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".iso" || extension == ".bin" || extension == ".cue") {
            stem.replace_extension();
        }
        finals_ = {stem.string() + ".bin", stem.string() + ".cue"};
    }

    const stdfs::path& image() const { return finals_[0]; }

    // After the image: its cue sheet when there is one; false (and no image) on failure.
    bool writeCueSheet() {
        if (finals_.size() == 1) return true;
        const std::string sheet = "FILE \"" + finals_[0].filename().string() +
                                  "\" BINARY\r\n  TRACK 01 MODE2/2336\r\n    INDEX 01 00:00:00\r\n";
        std::string temporary = finals_[1].string() + ".XXXXXX";
        const int cue = mkstemp(temporary.data());
        const bool written = cue >= 0 &&
                             ::write(cue, sheet.data(), sheet.size()) == ssize_t(sheet.size()) &&
                             ::fchmod(cue, 0644) == 0;
        const bool closed = cue >= 0 && ::close(cue) == 0;
        if (written && closed && std::rename(temporary.c_str(), finals_[1].c_str()) == 0) {
            return true;
        }
        if (cue >= 0) ::unlink(temporary.c_str());
        ::unlink(finals_[0].c_str());
        return false;
    }
    std::string names() const {
        return finals_.size() == 1 ? finals_[0].string()
                                   : finals_[0].string() + " and " + finals_[1].string();
    }

  private:
    std::vector<stdfs::path> finals_;
};

// The engine masters the handle into the file (fixed up from block 0, padded by 150 blocks,
// at least 300): 0 with the file's blocks in *blocks, or a reported failure's exit code.
int masterToFile(const EngineAccess& xv, int handle, const std::string& path, bool xa,
                 const std::string& label, int32_t* blocks) {
    const int32_t r = xv.proc<XvMasterToFileProc>(XV_ORD_MASTER_TO_ISO)(
        xv.session(), reinterpret_cast<void*>(intptr_t(handle)), enginePath(path).c_str(),
        xa ? XV_TRACK_MODE2 : 0, label.c_str(), "", "", kApplication, 0);
    if (r != XV_STARTED) return failWithEngine("the image cannot be started", r);
    const int32_t state = followWorker(xv);
    if (state <= XVMAS_ERR_HANDLE) {
        return failWith(state, "the image was not made\n" + errorText(handle));
    }
    if (state != XV_OK) return failWithEngine("the image was not written", state);
    int32_t done = 0;
    xv.proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(xv.session(), 0, &done, blocks);
    return 0;
}

// Names the files that could not be read while the image was made; their blocks are zeros.
bool reportLostFiles(int handle) {
    std::string errors = errorText(handle);
    for (size_t at = 0; at < errors.size();) {
        size_t end = errors.find("\r\n", at);
        std::fprintf(stderr, "xvcd iso: could not read %s; its blocks are zeros\n",
                     errors.substr(at, end - at).c_str());
        at = end == std::string::npos ? errors.size() : end + 2;
    }
    return !errors.empty();
}

int runIso(Args args) {
    // The peak memory is the entry table and a few buffers: one heap for both threads (the
    // generator thread needs no arena of its own), buffers from 16 KB on mapped on their own,
    // and freed memory given back rather than kept for later.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 16 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024);
    mallopt(M_TOP_PAD, 0);
    if (takeFlag(args, "--help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    bool joliet = takeFlag(args, "--joliet");
    bool xa = takeFlag(args, "--xa");
    bool strict = takeFlag(args, "--strict");
    std::string label = "CDROM";
    takeOption(args, "--label", &label);
    if (args.size() != 2) return fail(std::string("usage: xvcd iso ") + kUsage);
    stdfs::path source = hostPath(args[0]);
    stdfs::path output = hostPath(args[1]);
    struct stat info;
    if (source.empty() || ::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail("not a folder: " + args[0]);
    }
    if (output.empty()) return fail("not a path: " + args[1]);

    int flags = XVMAS_UPPER_CASE | (strict ? XVMAS_STOP_ON_ERROR : 0) |
                (joliet ? XVMAS_JOLIET : 0) | (xa ? XVMAS_XA : 0);
    Mastering mastering(flags);
    if (mastering.handle() < 0)
        return failWith(mastering.handle(), "cannot open a mastering handle");
    TreeDeclarer declarer(mastering, strict);
    if (int failed = declarer.declare(source, "\\", fs::toHostDrive(source), info)) return failed;
    EngineAccess xv;
    if (int e = xv.openWithoutUnits()) return e;
    Outputs outputs(output, xa);
    int32_t blocks = 0;
    if (int failed = masterToFile(xv, mastering.handle(), outputs.image(), xa, label, &blocks)) {
        return failed;
    }
    if (!outputs.writeCueSheet()) return fail("cannot write " + outputs.names());
    std::printf("%d blocks written to %s\n", blocks, outputs.names().c_str());
    bool lost = reportLostFiles(mastering.handle());
    return declarer.skippedAny() || lost ? kSkippedStatus : 0;
}

const Registration kIso("xvcd", "iso", kUsage, [](const Args& args) { return runIso(args); });

constexpr const char* kDataUsage =
    "UNITS [--joliet] [--xa] [--multisession] [--label TEXT] [--verify] SRC_DIR";
constexpr int32_t kDataNodes = 128;
constexpr int32_t kHighestSpeed = int32_t(0x80000000u);
constexpr int32_t kNoTrack = 69;
constexpr int32_t kImportJoliet = 0x04;

// The last data track of the first recorder's disc (its layout was read), or -1.
int32_t lastDataTrack(const EngineAccess& xv) {
    int32_t kind = 0, tracks = 0;
    auto layout = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT);
    if (layout(xv.session(), xv.unit(), 0, &kind, nullptr, &tracks, nullptr, nullptr, nullptr,
               nullptr, nullptr) != XV_OK)
        return -1;
    int32_t last = -1;
    for (int32_t i = 0; i < tracks; ++i) {
        int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
        xv.proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(xv.session(), i, &session, &mode,
                                                           &pregap, &start, &length);
        if (mode != 0 && mode != kNoTrack) last = i;
    }
    return last;
}

struct MasteredTrack {
    void* handle;
    int32_t trackFlags;
    std::string label;
};

// Records (or compares) the handle's image as a data track on every unit: 0, or the exit code.
int recordMastered(const EngineAccess& xv, const MasteredTrack& track, int32_t flags,
                   const char* what) {
    const std::vector<int32_t>& units = xv.units();
    const int32_t r = xv.proc<XvWriteMasteredProc>(XV_ORD_WRITE_MASTERED)(
        xv.session(), int32_t(units.size()), units.data(), track.handle, track.trackFlags,
        track.label.c_str(), "", "", kApplication, kHighestSpeed, flags, kDataNodes);
    if (r == XV_ERR_SOURCE) {
        return failWithEngine("the disc is neither blank nor open for another session", r);
    }
    if (r != XV_STARTED) return failWithEngine("the recording cannot start", r);
    return followAndReport(xv, what);
}

int runData(Args args) {
    const bool verify = takeFlag(args, "--verify");
    const bool joliet = takeFlag(args, "--joliet");
    const bool xa = takeFlag(args, "--xa");
    const bool multisession = takeFlag(args, "--multisession");
    std::string label = "CDROM";
    takeOption(args, "--label", &label);
    if (args.size() != 2) return fail(std::string("usage: xvcd data ") + kDataUsage);
    stdfs::path source = hostPath(args[1]);
    struct stat info;
    if (source.empty() || ::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail("not a folder: " + args[1]);
    }
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    if (int e = readRecorderLayouts(xv)) return e;
    Mastering mastering(XVMAS_UPPER_CASE | (joliet ? XVMAS_JOLIET : 0) | (xa ? XVMAS_XA : 0));
    if (mastering.handle() < 0)
        return failWith(mastering.handle(), "cannot open a mastering handle");
    void* handle = reinterpret_cast<void*>(intptr_t(mastering.handle()));
    if (const int32_t track = lastDataTrack(xv); track >= 0) {
        const int32_t r = xv.proc<XvImportSessionProc>(XV_ORD_IMPORT_SESSION)(
            xv.session(), handle, xv.unit(), joliet ? kImportJoliet : 0, track);
        if (r != XV_IMPORTED) return failWithEngine("the earlier session cannot be read", r);
    }
    TreeDeclarer declarer(mastering, false);
    if (int failed = declarer.declare(source, "\\", fs::toHostDrive(source), info)) return failed;
    // A session that leaves the disc open is written track at once: such a disc takes more.
    const int32_t flags =
        multisession ? XV_FLAG_TAO | XV_FLAG_MULTISESSION : XV_FLAG_DAO | XV_FLAG_CLOSE_DISC;
    const MasteredTrack track{handle, xa ? XV_TRACK_MODE2 : 0, label};
    int result = recordMastered(xv, track, flags, "recorded");
    // The comparison reads back the track just written, against the same image again.
    if (result == 0 && verify) result = readRecorderLayouts(xv);
    if (result == 0 && verify) {
        result = recordMastered(xv, track, flags | XV_FLAG_COMPARE | XV_FLAG_REUSE_FIXUP,
                                "matches its source");
    }
    if (result == 0 && declarer.skippedAny()) return kSkippedStatus;
    return result;
}

const Registration kData("xvcd", "data", kDataUsage,
                         [](const Args& args) { return runData(args); });

}  // namespace
}  // namespace vexa::tools
