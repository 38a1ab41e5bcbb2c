// Windows paths on Linux: the system root, the drive map, path conversion, directory search,
// file times, version blocks, free space and the well-known folders.
//
// Product code passes Windows paths ("C:\Program Files\Vexa\x.ini", case-insensitive,
// backslashes); this layer turns them into host paths at the last moment. The drive map:
// C: is <root>/drive_c, Z: is the host's "/", and every CD unit has a letter (D: upward),
// kept in the registry of the system root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexa::fs {

// Win32 result codes this layer reports.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidDrive = 15,
    kErrorNoMoreFiles = 18,
    kErrorBadPathname = 161,
};

// The system root: $VEXA_ROOT, else ~/.local/share/vexa. Not created here.
std::filesystem::path systemRoot();

// A drive letter ('A'..'Z', upper case) and the host folder it stands for.
struct DriveMapping {
    char letter;
    std::filesystem::path hostPath;
};
std::vector<DriveMapping> driveMap();  // sorted by letter
// Maps (or with an empty path unmaps) a letter. C: and Z: are fixed; false for them.
bool mapDrive(char letter, const std::filesystem::path& hostPath);

// Windows path to host path. Relative components "." and ".." are resolved within the drive;
// a path that climbs out of its drive or names an unmapped drive fails with `error`
// (kErrorInvalidDrive, kErrorBadPathname). Existing components are found without regard to
// case when the exact case is absent.
std::optional<std::filesystem::path> toHost(const std::string& windowsPath,
                                            uint32_t* error = nullptr);
// Host path to its Windows form: under a mapped drive's folder that drive, else Z:.
std::string toWindows(const std::filesystem::path& hostPath);
// Host path to its Z: form, without consulting the drive map: how a path the user hands over
// (command line, drag and drop, file dialog) enters the product.
std::string toHostDrive(const std::filesystem::path& hostPath);

// Directory search with '*' and '?', as FindFirstFile / FindNextFile.
struct FindData {
    std::string name;       // long name
    std::string shortName;  // equal to the long name
    bool isDirectory = false;
    uint64_t size = 0;
    uint64_t lastWrite = 0;  // Windows file time
};
class Finder {
  public:
    // Searches pattern, e.g. "C:\Windows\*.ini". ok() false with error() when nothing matches.
    // Entries come in alphabetical order without regard to case; as on the system, a folder
    // other than a drive's root also lists "." and ".." when they match.
    explicit Finder(const std::string& windowsPattern);
    bool ok() const { return ok_; }
    uint32_t error() const { return error_; }
    const FindData& current() const { return items_[index_]; }
    // Advances; false with error() kErrorNoMoreFiles at the end.
    bool next();

  private:
    std::vector<FindData> items_;
    size_t index_ = 0;
    bool ok_ = false;
    uint32_t error_ = kErrorSuccess;
};
bool wildcardMatch(const std::string& pattern, const std::string& name);  // case-insensitive

// Windows file times: 100 ns ticks since 1601-01-01 UTC.
uint64_t unixToFileTime(int64_t unixSeconds, uint32_t nanoseconds = 0);
int64_t fileTimeToUnix(uint64_t fileTime);
// UTC file time to local file time and back, to the 2-second precision of DOS times.
uint64_t fileTimeToLocal(uint64_t utc);
uint64_t localToFileTime(uint64_t local);
std::optional<uint64_t> lastWriteTime(const std::string& windowsPath);
bool setLastWriteTime(const std::string& windowsPath, uint64_t fileTime);

// The fixed-file-info version block (signature 0xFEEF04BD followed by the file version and
// product version as four 16-bit numbers each, most significant first as in a version
// resource) found by scanning the file.
struct FileVersion {
    uint16_t major, minor, build, revision;
};
std::optional<FileVersion> readFileVersion(const std::filesystem::path& hostFile);
struct VersionInfo {
    FileVersion file, product;
};
std::optional<VersionInfo> readVersionBlock(const std::filesystem::path& hostFile);

// Free and total bytes of the drive holding the path.
struct Space {
    uint64_t freeBytes, totalBytes;
};
std::optional<Space> diskSpace(const std::string& windowsPath);

// Well-known folders as Windows paths, without a trailing backslash.
std::string windowsFolder();       // C:\Windows
std::string systemFolder();        // C:\Windows\System
std::string programFilesFolder();  // C:\Program Files
std::string programsMenuFolder();  // the Start-menu programs folder
std::string tempFolder();          // C:\Windows\Temp
// The short form of a path: the long path itself.
std::string shortPath(const std::string& windowsPath);

}  // namespace vexa::fs
