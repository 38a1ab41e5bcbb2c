// `xvcd iso [--joliet] [--xa] [--label TEXT] SRC_DIR OUT.iso`: a tree on disk into an image
// file through the mastering library alone. The image is written to a temporary file beside
// OUT.iso and renamed at the end, so a failure leaves no partial image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"
#include "tools/common/command.h"

namespace vexa::tools {
namespace {

namespace stdfs = std::filesystem;

// Blocks per request: 128 KB, so the generator thread hands over rarely while the buffer
// stays small beside the entry table.
constexpr int kPullBlocks = 64;
constexpr int kFolderAttributes = 0x10;
constexpr int kFileAttributes = 0x20;
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;  // the largest size one extent can give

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

// A handle and the private folder of its list and cache files.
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

  private:
    stdfs::path work_;
    int handle_ = XVMAS_ERR_WRITE;  // until the private folder and the handle exist
};

// Declares a source folder's contents depth first, each folder's entries in the library's
// order as far as plain letters go, so that fix-up finds them sorted.
class TreeDeclarer {
  public:
    explicit TreeDeclarer(int handle) : handle_(handle) {}

    // Declares `folder` (whose Windows form is windowsFolder) as imagePath. Answers 0, or the
    // exit code of a failure it has reported.
    int declare(const stdfs::path& folder, const std::string& imagePath,
                std::string windowsFolder) {
        if (windowsFolder.back() != '\\') windowsFolder += '\\';
        struct stat info;
        if (::stat(folder.c_str(), &info) != 0) return fail("cannot read " + folder.string());
        int result = XvMas_Folder(handle_, imagePath.c_str(), kFolderAttributes,
                                  int(uint32_t(fileTimeOf(info))), int(fileTimeOf(info) >> 32));
        if (result != XVMAS_OK) return failWith(result, "cannot declare " + folder.string());
        std::vector<Child> children;
        if (int failed = listChildren(folder, &children)) return failed;
        for (const Child& child : children) {
            std::string path = imagePath + child.name;
            std::string windowsPath = windowsFolder + child.name;
            int failed = child.folder ? declare(folder / child.name, path + "\\", windowsPath)
                                      : declareFile(folder / child.name, path, windowsPath);
            if (failed) return failed;
        }
        return 0;
    }

  private:
    struct Child {
        std::string name;
        std::string key;  // upper-cased; folders end with a byte below every character
        bool folder;
    };

    int listChildren(const stdfs::path& folder, std::vector<Child>* children) {
        std::error_code error;
        for (const auto& item : stdfs::directory_iterator(folder, error)) {
            std::string name = item.path().filename().string();
            bool storable = std::none_of(name.begin(), name.end(), [](unsigned char c) {
                return c < 0x20 || c == '\\' || c == '|';
            });
            if (!storable) return fail("cannot store the name of " + item.path().string());
            std::error_code ignored;  // an entry that cannot be examined is skipped
            bool isFolder = item.is_directory(ignored) && !item.is_symlink(ignored);
            if (!isFolder && !item.is_regular_file(ignored)) {
                std::fprintf(stderr, "xvcd iso: skipped %s (not a file or folder)\n",
                             item.path().c_str());
                continue;
            }
            std::string key = name;
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (isFolder) key += '\x07';
            children->push_back(Child{name, key, isFolder});
        }
        if (error) return fail("cannot list " + folder.string() + ": " + error.message());
        std::sort(children->begin(), children->end(),
                  [](const Child& a, const Child& b) { return a.key < b.key; });
        return 0;
    }

    int declareFile(const stdfs::path& file, const std::string& imagePath,
                    const std::string& windowsPath) {
        struct stat info;
        if (::stat(file.c_str(), &info) != 0) return fail("cannot read " + file.string());
        if (uint64_t(info.st_size) > kMaxFileSize) {
            return fail(file.string() + " is larger than an ISO 9660 file can be");
        }
        uint64_t time = fileTimeOf(info);
        int result = XvMas_File(handle_, imagePath.c_str(), windowsPath.c_str(), kFileAttributes,
                                int(uint32_t(info.st_size)), int(uint32_t(time)), int(time >> 32));
        return result == XVMAS_OK ? 0 : failWith(result, "cannot declare " + file.string());
    }

    int handle_;
};

// Pulls the whole image into fd; answers 0 or a reported failure's exit code.
int writeImage(int handle, int fd, int blockBytes) {
    std::vector<char> buffer(size_t(kPullBlocks) * blockBytes);
    int result = XVMAS_OK;
    while (result == XVMAS_OK) {
        int delivered = 0;
        result = XvMas_GimmiBlock(handle, kPullBlocks, buffer.data(), &delivered);
        if (result < 0) {
            char errors[XVMAS_ERROR_TEXT_SIZE] = {};
            XvMas_FilesInError(handle, errors);
            return failWith(result, std::string("image stopped\n") + errors);
        }
        size_t bytes = size_t(delivered) * blockBytes;
        if (::write(fd, buffer.data(), bytes) != ssize_t(bytes)) {
            return fail("cannot write the image");
        }
    }
    return 0;
}

int runIso(Args args) {
    bool joliet = takeFlag(args, "--joliet");
    bool xa = takeFlag(args, "--xa");
    std::string label = "CDROM";
    takeOption(args, "--label", &label);
    if (args.size() != 2)
        return fail("usage: xvcd iso [--joliet] [--xa] [--label TEXT] SRC_DIR OUT.iso");
    stdfs::path source = hostPath(args[0]);
    stdfs::path output = hostPath(args[1]);
    std::error_code error;
    if (source.empty() || !stdfs::is_directory(source, error)) {
        return fail("not a folder: " + args[0]);
    }
    if (output.empty()) return fail("not a path: " + args[1]);

    int flags =
        XVMAS_UPPER_CASE | XVMAS_STOP_ON_ERROR | (joliet ? XVMAS_JOLIET : 0) | (xa ? XVMAS_XA : 0);
    Mastering mastering(flags);
    if (mastering.handle() < 0)
        return failWith(mastering.handle(), "cannot open a mastering handle");
    if (int failed = TreeDeclarer(mastering.handle()).declare(source, "\\", fs::toHostDrive(source)))
        return failed;
    int total = 0;
    int result = XvMas_FixUp(mastering.handle(), label.c_str(), "", "", "XVCD", 0, 1, &total);
    if (result != XVMAS_OK) {
        char errors[XVMAS_ERROR_TEXT_SIZE] = {};
        XvMas_FilesInError(mastering.handle(), errors);
        return failWith(result, std::string("cannot lay out the image\n") + errors);
    }

    std::string temporary = output.string() + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return fail("cannot create " + output.string());
    int failed = writeImage(mastering.handle(), fd, xa ? 2336 : 2048);
    if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0) {
        failed = failed ? failed : fail("cannot write the image");
    }
    if (!failed && std::rename(temporary.c_str(), output.c_str()) != 0) {
        failed = fail("cannot create " + output.string());
    }
    if (failed) {
        ::unlink(temporary.c_str());
        return failed;
    }
    std::printf("%d blocks written to %s\n", total, output.c_str());
    return 0;
}

const Registration kIso("xvcd", "iso", "[--joliet] [--xa] [--label TEXT] SRC_DIR OUT.iso",
                        [](const Args& args) { return runIso(args); });

}  // namespace
}  // namespace vexa::tools
