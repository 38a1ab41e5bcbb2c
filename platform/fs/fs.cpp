/*
 * Maps Windows paths onto the host file system and back, and offers Win32-style file services
 * built on that mapping. A Windows path is parsed into a drive letter and components. The letter
 * is looked up: C: and Z: are fixed and other letters are read from registry values. hostOf then
 * walks the components, matching existing entries without regard to case. toWindows goes the other
 * way, choosing the mapped folder with the most components that holds the path, or Z: otherwise.
 * Finder, the file-time functions and diskSpace enter through resolve or toHost, so they share its
 * errors and case handling.
 */
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>

#include "platform/registry/registry.h"

namespace vexa::fs {
namespace {

namespace stdfs = std::filesystem;

// Letters other than C: and Z: are REG_SZ values named by the letter, holding the host folder.
constexpr const char* kDrivesKey = "Software\\Vexa\\Drives";
constexpr char kSystemDrive = 'C';
constexpr char kHostDrive = 'Z';

// File times count 100 ns ticks, ten million per second. The epoch gap of 11,644,473,600 s is
// even, so flooring to the 2-second DOS step also lands on even Unix seconds.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr uint64_t kDosTimeStep = 2 * kTicksPerSecond;

// strcasecmp folds case byte by byte. Both findIgnoringCase and the Finder's sort compare names
// through these two helpers.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Only C: and Z: get a value here. A non-empty result therefore also marks a letter that driveMap
// lists without the registry and that mapDrive refuses to change.
std::optional<stdfs::path> fixedDrive(char letter) {
    if (letter == kSystemDrive) return systemRoot() / "drive_c";
    if (letter == kHostDrive) return stdfs::path("/");
    return std::nullopt;
}

// A fixed letter wins over any registry value of the same name. A missing value or an empty string
// leaves the letter unmapped.
std::optional<stdfs::path> driveHost(char letter) {
    if (auto fixed = fixedDrive(letter)) return fixed;
    std::string host;
    if (reg::readString(reg::kLocalMachine, kDrivesKey, std::string(1, letter), &host) !=
            reg::kSuccess ||
        host.empty()) {
        return std::nullopt;
    }
    return stdfs::path(host);
}

// A Windows path taken apart: its drive letter and its components, "." and ".." resolved.
struct WindowsPath {
    char drive = 0;
    std::vector<std::string> parts;
};

std::optional<WindowsPath> parseWindowsPath(std::string path, uint32_t* error);

std::optional<WindowsPath> parseRelative(const std::string& path, uint32_t* error) {
    std::error_code ec;
    stdfs::path cwd = stdfs::current_path(ec);
    if (ec) {
        *error = kErrorPathNotFound;
        return std::nullopt;
    }
    std::string base = toWindows(cwd);
    // "\x" names the root of the current drive; "x" is below the current folder.
    return parseWindowsPath(path[0] == '\\' ? base.substr(0, 2) + path : base + "\\" + path, error);
}

// Slashes become backslashes first, so both separators work, and anything without "X:" in front is
// treated as relative. Empty and "." components are dropped, and ".." pops the last kept one. So
// "C:\a\.\b\..\c" yields drive C with parts a and c, and a bare "C:" yields no parts, the drive
// root.
std::optional<WindowsPath> parseWindowsPath(std::string path, uint32_t* error) {
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty() || path.starts_with("\\\\")) {  // network paths have no drive here
        *error = kErrorBadPathname;
        return std::nullopt;
    }
    if (path.size() < 2 || path[1] != ':') return parseRelative(path, error);
    if (!std::isalpha(static_cast<unsigned char>(path[0]))) {
        *error = kErrorInvalidDrive;
        return std::nullopt;
    }
    WindowsPath parsed;
    parsed.drive = char(std::toupper(static_cast<unsigned char>(path[0])));
    size_t start = 2;
    // start runs to one past the end so the last component, which has no backslash after it, is
    // still taken. For "C:" the loop sees one empty part and stops.
    while (start <= path.size()) {
        size_t end = std::min(path.find('\\', start), path.size());
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parsed.parts.push_back(part);
        } else if (parsed.parts.empty()) {
            *error = kErrorBadPathname;  // climbs out of its drive
            return std::nullopt;
        } else {
            parsed.parts.pop_back();
        }
    }
    return parsed;
}

// The entry of `folder` named `name` without regard to case, preferring the exact name.
std::optional<stdfs::path> findIgnoringCase(const stdfs::path& folder, const std::string& name) {
    std::error_code ec;
    // The exact name costs one exists call. Otherwise the folder is scanned and the first entry
    // equal without case is taken, in directory_iterator order, which the standard leaves
    // unspecified. An unreadable folder ends the scan with nothing found.
    if (stdfs::exists(folder / name, ec)) return folder / name;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (equalIgnoringCase(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

// Once a component is missing, existing stays false and every later component is appended as
// written, with no more directory scans. For example, "C:\WINDOWS\New\Deep.txt" takes the real
// case of Windows but keeps New\Deep.txt verbatim.
stdfs::path hostOf(const WindowsPath& parsed, const stdfs::path& driveRoot) {
    stdfs::path host = driveRoot;
    bool existing = true;
    for (const std::string& part : parsed.parts) {
        std::optional<stdfs::path> found;
        if (existing) found = findIgnoringCase(host, part);
        existing = found.has_value();
        host = existing ? *found : host / part;
    }
    return host;
}

// Parses the path, looks up the drive, then maps the components. A null error sends codes to a
// local. On success error becomes kErrorSuccess, and parsedOut is filled only then.
std::optional<stdfs::path> resolve(const std::string& windowsPath, WindowsPath* parsedOut,
                                   uint32_t* error) {
    uint32_t ignored = 0;
    if (!error) error = &ignored;
    std::optional<WindowsPath> parsed = parseWindowsPath(windowsPath, error);
    if (!parsed) return std::nullopt;
    std::optional<stdfs::path> root = driveHost(parsed->drive);
    if (!root) {
        *error = kErrorInvalidDrive;
        return std::nullopt;
    }
    *error = kErrorSuccess;
    if (parsedOut) *parsedOut = *parsed;
    return hostOf(*parsed, *root);
}

// Falls back to the path as given when absolute fails. Normalization is lexical and never touches
// the disk, so symbolic links are not resolved.
stdfs::path normalAbsolute(const stdfs::path& p) {
    std::error_code ec;
    stdfs::path absolute = stdfs::absolute(p, ec);
    stdfs::path normal = (ec ? p : absolute).lexically_normal();
    // "/a/b/" and "/a/b" name the same folder.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// Works on whole components, so /r/cdx is not inside /r/cd: its relative form starts with ".." and
// is refused. The folder itself gives "."; an empty result, which lexically_relative returns for
// paths it cannot relate, is refused too.
std::optional<stdfs::path> relativeInside(const stdfs::path& host, const stdfs::path& folder) {
    stdfs::path rel = host.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel;
}

// Keeps the nanoseconds of the modification time. unixToFileTime then truncates them to 100 ns
// ticks.
uint64_t fileTimeOf(const struct stat& st) {
    return unixToFileTime(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec));
}

// Windows file-name matching: "*.*" matches every name, "*" any run, "?" one character.
bool globMatch(const char* p, const char* n) {
    // star remembers the last '*' seen and resume the name position that star currently covers up
    // to. On a mismatch the star swallows one more name character and matching restarts after it;
    // letters compare through tolower. For "t?.wav" against "T12.wav": t and ? match, then '.'
    // meets '2' with no star seen, so the result is false.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '?' || (*p && *p != '*' &&
                          std::tolower((unsigned char)*p) == std::tolower((unsigned char)*n))) {
            ++p;
            ++n;
        } else if (*p == '*') {
            star = p++;
            resume = n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Only trailing stars may remain once the name is used up, which is why "*" matches an empty
    // name.
    return *p == 0;
}

}  // namespace

// C: and Z: come from fixedDrive, never from the registry. Registry values are skipped if their
// name is not a single letter or is C or Z. Each other letter's folder is read again through
// driveHost, which drops empty values, and the result is sorted by letter.
std::vector<DriveMapping> driveMap() {
    std::vector<DriveMapping> map{{kSystemDrive, *fixedDrive(kSystemDrive)},
                                  {kHostDrive, *fixedDrive(kHostDrive)}};
    reg::Key key = 0;
    // A missing key just means there are no extra drives.
    if (reg::openKey(reg::kLocalMachine, kDrivesKey, &key) == reg::kSuccess) {
        std::string name;
        for (uint32_t i = 0; reg::enumValue(key, i, &name) == reg::kSuccess; ++i) {
            if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
            char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
            if (fixedDrive(letter)) continue;
            if (auto host = driveHost(letter)) map.push_back({letter, *host});
        }
        reg::closeKey(key);
    }
    std::sort(map.begin(), map.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    return map;
}

// The letter is upper-cased first, so 'd' maps D:. An empty host path removes the value, and a
// missing key or missing value both count as done. Otherwise the folder is stored absolute and
// normalized, so a trailing slash or relative form is not kept.
bool mapDrive(char letter, const stdfs::path& hostPath) {
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || fixedDrive(letter)) return false;
    std::string name(1, letter);
    if (hostPath.empty()) {
        reg::Key key = 0;
        if (reg::openKey(reg::kLocalMachine, kDrivesKey, &key) != reg::kSuccess) return true;
        reg::Status st = reg::deleteValue(key, name);
        reg::closeKey(key);
        return st == reg::kSuccess || st == reg::kErrorFileNotFound;
    }
    return reg::writeString(reg::kLocalMachine, kDrivesKey, name,
                            normalAbsolute(hostPath).string()) == reg::kSuccess;
}

std::optional<stdfs::path> toHost(const std::string& windowsPath, uint32_t* error) {
    return resolve(windowsPath, nullptr, error);
}

// An empty relative part gives the drive root, for example C:\.
static std::string drivePath(char letter, const stdfs::path& relative) {
    std::string tail = relative.string();
    std::replace(tail.begin(), tail.end(), '/', '\\');
    return std::string(1, letter) + ":\\" + tail;
}

// Starts from the Z: form of the whole path. Any mapped folder that holds the path replaces it
// when that folder has more components than the best so far. The strict test keeps the lower
// letter on ties, since driveMap is sorted. With C: at /r/drive_c, /r/drive_c/Windows becomes
// C:\Windows rather than Z:\r\drive_c\Windows.
std::string toWindows(const stdfs::path& hostPath) {
    stdfs::path host = normalAbsolute(hostPath);
    char bestLetter = kHostDrive;
    stdfs::path bestRel = host.relative_path();
    size_t bestDepth = 0;
    for (const DriveMapping& drive : driveMap()) {
        if (drive.letter == kHostDrive) continue;
        stdfs::path folder = normalAbsolute(drive.hostPath);
        std::optional<stdfs::path> rel = relativeInside(host, folder);
        // The count includes the root, so /r/drive_c has depth 3: "/", "r" and "drive_c".
        size_t depth = size_t(std::distance(folder.begin(), folder.end()));
        if (rel && depth > bestDepth) {
            bestLetter = drive.letter;
            bestRel = *rel == "." ? stdfs::path() : *rel;
            bestDepth = depth;
        }
    }
    return drivePath(bestLetter, bestRel);
}

std::string toHostDrive(const stdfs::path& hostPath) {
    return drivePath(kHostDrive, normalAbsolute(hostPath).relative_path());
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // "*.*" is turned into "*" so that names without a dot, such as README, still match.
    return globMatch(pattern == "*.*" ? "*" : pattern.c_str(), name.c_str());
}

// Splits the pattern at its last backslash into a folder and a name pattern. With no backslash,
// "X:pattern" splits after the colon and a bare pattern searches ".". The folder is resolved, with
// its errors landing in error_, and must be a directory. Its entries are then listed at once, so
// the Finder holds a snapshot and next only moves an index.
Finder::Finder(const std::string& windowsPattern) {
    std::string pattern = windowsPattern;
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    size_t cut = pattern.rfind('\\');
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    WindowsPath parsed;
    std::optional<stdfs::path> host = resolve(folder, &parsed, &error_);
    if (!host) return;
    std::error_code ec;
    if (!stdfs::is_directory(*host, ec)) {
        error_ = kErrorPathNotFound;
        return;
    }
    std::vector<std::string> names;
    // As on the system, every folder but a drive's root lists itself and its parent.
    if (!parsed.parts.empty()) names = {".", ".."};
    for (stdfs::directory_iterator it(*host, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Sorting starts past the two dot entries, so in a non-root folder they stay first. The rest
    // are ordered without case, giving A.ini, b.INI, c.txt, System rather than byte order.
    std::sort(names.begin() + (parsed.parts.empty() ? 0 : 2), names.end(), lessIgnoringCase);
    for (const std::string& name : names) {
        struct stat st {};
        // Entries that stat fails on are dropped. stat follows symbolic links, so a link reports
        // its target's kind, size and time, and a directory reports size 0.
        if (!wildcardMatch(namePattern, name) || ::stat((*host / name).c_str(), &st) != 0) continue;
        bool dir = S_ISDIR(st.st_mode);
        items_.push_back({name, name, dir, dir ? 0 : uint64_t(st.st_size), fileTimeOf(st)});
    }
    // An existing folder with no matching entry yields kErrorFileNotFound.
    ok_ = !items_.empty();
    error_ = ok_ ? kErrorSuccess : kErrorFileNotFound;
}

// At the end index_ stays on the last item, so current() keeps returning it. While ok() is false,
// next always fails.
bool Finder::next() {
    if (!ok_ || index_ + 1 >= items_.size()) {
        error_ = kErrorNoMoreFiles;
        return false;
    }
    ++index_;
    return true;
}

// Nanoseconds are truncated to whole ticks. For example, 1 s and 999 ns give (1 + 11644473600) ×
// 10^7 + 9.
uint64_t unixToFileTime(int64_t unixSeconds, uint32_t nanoseconds) {
    return uint64_t(unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond + nanoseconds / 100;
}

// Ticks below a whole second are dropped.
int64_t fileTimeToUnix(uint64_t fileTime) {
    return int64_t(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
}

// Uses the zone offset in force at that instant, from tm_gmtoff (seconds east of UTC), so winter
// and summer differ; the sum is then floored to a 2-second step. One hour east, UTC 1704067203 s
// becomes 1704070803, floored to 1704070802.
uint64_t fileTimeToLocal(uint64_t utc) {
    time_t seconds = fileTimeToUnix(utc);
    struct tm local {};
    localtime_r(&seconds, &local);
    uint64_t shifted = utc + uint64_t(int64_t(local.tm_gmtoff) * int64_t(kTicksPerSecond));
    return shifted - shifted % kDosTimeStep;
}

uint64_t localToFileTime(uint64_t local) {
    // The local clock reading, taken apart as if it were UTC, is put together again by mktime
    // under the local zone's rules (daylight saving included).
    time_t asIfUtc = fileTimeToUnix(local);
    struct tm fields {};
    gmtime_r(&asIfUtc, &fields);
    // -1 lets mktime decide whether daylight saving applies, instead of using the zero that
    // gmtime_r left in the field.
    fields.tm_isdst = -1;
    uint64_t utc = unixToFileTime(mktime(&fields));
    // Floors to the same 2-second step as fileTimeToLocal. A round trip therefore returns the UTC
    // time floored to an even second.
    return utc - utc % kDosTimeStep;
}

// Like stat, reports the target of a symbolic link. A path that does not map or does not exist
// gives nothing.
std::optional<uint64_t> lastWriteTime(const std::string& windowsPath) {
    std::optional<stdfs::path> host = toHost(windowsPath);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
    return fileTimeOf(st);
}

bool setLastWriteTime(const std::string& windowsPath, uint64_t fileTime) {
    std::optional<stdfs::path> host = toHost(windowsPath);
    if (!host) return false;
    // Moves the tick count to the Unix epoch, then splits it into seconds and leftover ticks of
    // 100 ns each.
    uint64_t sinceUnix = fileTime - uint64_t(kSecondsFrom1601To1970) * kTicksPerSecond;
    // The first entry is the access time, left unchanged by UTIME_OMIT; the second sets the
    // modification time. Flag 0 follows symbolic links.
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {time_t(sinceUnix / kTicksPerSecond), long(sinceUnix % kTicksPerSecond) * 100}};
    return utimensat(AT_FDCWD, host->c_str(), times, 0) == 0;
}

// Reads 64 KiB chunks into a rolling buffer and tests every offset where a 20-byte block still
// fits; the first offset whose first word equals the signature is decoded. Words are copied in the
// host's byte order. Each word packs two 16-bit numbers, high half first: 0x00010002 and
// 0x00030004 give 1.2.3.4.
std::optional<VersionInfo> readVersionBlock(const stdfs::path& hostFile) {
    // The signature is kept complemented so that this library's own image does not carry it.
    static volatile uint32_t complemented = ~0xFEEF04BDu;
    const uint32_t signature = ~complemented;
    std::ifstream in(hostFile, std::ios::binary);
    if (!in) return std::nullopt;
    constexpr size_t kBlock = 20, kChunk = 1 << 16;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> chunk(kChunk);
    // The last, short read sets the stream's failure state. Its bytes are still appended and
    // scanned before the loop condition is checked again.
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(kChunk));
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + in.gcount());
        for (size_t i = 0; i + kBlock <= buffer.size(); ++i) {
            uint32_t words[5];
            std::memcpy(words, buffer.data() + i, sizeof(words));
            if (words[0] != signature) continue;
            auto version = [](uint32_t ms, uint32_t ls) {
                return FileVersion{uint16_t(ms >> 16), uint16_t(ms), uint16_t(ls >> 16),
                                   uint16_t(ls)};
            };
            return VersionInfo{version(words[1], words[2]), version(words[3], words[4])};
        }
        // Keep the tail that may hold the start of a block cut by the chunk boundary.
        size_t keep = std::min(buffer.size(), kBlock - 1);
        buffer.erase(buffer.begin(), buffer.end() - std::ptrdiff_t(keep));
    }
    return std::nullopt;
}

std::optional<FileVersion> readFileVersion(const stdfs::path& hostFile) {
    std::optional<VersionInfo> info = readVersionBlock(hostFile);
    if (!info) return std::nullopt;
    return info->file;
}

std::optional<Space> diskSpace(const std::string& windowsPath) {
    std::optional<stdfs::path> host = toHost(windowsPath);
    if (!host) return std::nullopt;
    // A path that does not exist yet is measured on the nearest folder that does.
    stdfs::path probe = *host;
    // has_relative_path stops the climb at the root.
    std::error_code ec;
    while (!stdfs::exists(probe, ec) && probe.has_relative_path()) probe = probe.parent_path();
    struct statvfs vfs {};
    // f_bavail counts the blocks free to unprivileged users. Both counts are scaled by the
    // fragment size f_frsize.
    if (statvfs(probe.c_str(), &vfs) != 0) return std::nullopt;
    return Space{uint64_t(vfs.f_bavail) * vfs.f_frsize, uint64_t(vfs.f_blocks) * vfs.f_frsize};
}

// These folders are fixed strings; neither the system root nor the registry is consulted.
std::string windowsFolder() {
    return "C:\\Windows";
}
std::string systemFolder() {
    return windowsFolder() + "\\System";
}
std::string programFilesFolder() {
    return "C:\\Program Files";
}
std::string programsMenuFolder() {
    return windowsFolder() + "\\Start Menu\\Programs";
}
std::string tempFolder() {
    return windowsFolder() + "\\Temp";
}
std::string shortPath(const std::string& windowsPath) {
    return windowsPath;
}

}  // namespace vexa::fs
