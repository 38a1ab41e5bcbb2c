/*
 * Provides three services on top of registry and file state in the system root. The platform
 * choice and the restart command are read from the settings key on each call. A restart request
 * runs a shell command and appends one line to restart.log. Delayed file moves are kept either in
 * the NT Session Manager value or in the [Rename] section of WININIT.INI. scheduleMove picks the
 * store by the current platform, but pendingMoves and carryOutPendingMoves always read both, NT
 * first, so moves recorded under an earlier platform setting are still carried out. Each public
 * move function holds pendingLock around its read, change and write of the lists.
 */
#include "platform/system/system.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace vexa::system {
namespace {

namespace stdfs = std::filesystem;

// Returned when a move would land on an existing destination without replaceExisting.
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";
constexpr const char* kNtPathPrefix = "\\??\\";
// A destination starting with this mark asks for an existing destination to be replaced.
constexpr char kReplaceMark = '!';
constexpr const char* kRenameSection = "[Rename]";
constexpr const char* kDeleteTarget = "NUL";

// Pending lists are read, changed and written back; one writer at a time in this process.
std::mutex& pendingLock() {
    static std::mutex m;
    return m;
}

// ---- restart -------------------------------------------------------------------------------

// Runs the configured command through the shell: the command is the user's own setting in
// their own registry, like a shell hook, and may need the shell's syntax.
bool runCommand(const std::string& command) {
    // Only an exit code of 0 counts as success.
    return process::run({"/bin/sh", "-c", command}).exitCode == 0;
}

// Each call appends one line of UTC time, requester and outcome name, separated by tabs. Append
// mode keeps the earlier requests.
void recordRestart(const std::string& requester, RestartOutcome outcome) {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::ofstream log(fs::systemRoot() / "restart.log", std::ios::app);
    log << stamp << '\t' << requester << '\t' << restartOutcomeName(outcome) << '\n';
}

// ---- NT: the registry value ----------------------------------------------------------------

std::string withoutPrefix(std::string path) {
    if (path.starts_with(kNtPathPrefix)) path.erase(0, std::strlen(kNtPathPrefix));
    return path;
}

std::vector<std::string> splitMultiSz(const std::vector<uint8_t>& data) {
    std::vector<std::string> items;
    std::string current;
    for (uint8_t byte : data) {
        if (byte != 0) {
            current.push_back(char(byte));
            continue;
        }
        items.push_back(current);
        current.clear();
    }
    // Trailing bytes with no NUL after them still form an item.
    if (!current.empty()) items.push_back(current);
    // The list ends with an empty string; an empty destination in a pair means "delete".
    if (items.size() % 2 == 1 && items.back().empty()) items.pop_back();
    return items;
}

// The first query learns the size and the second fills the buffer. An absent key or value, or a
// failing second read, gives empty data.
std::vector<uint8_t> readPendingValue() {
    reg::Key key = 0;
    if (reg::openKey(reg::kLocalMachine, kSessionManagerKey, &key) != reg::kSuccess) return {};
    uint32_t type = 0, size = 0;
    std::vector<uint8_t> data;
    if (reg::queryValue(key, kPendingValue, &type, nullptr, &size) == reg::kSuccess) {
        data.resize(size);
        if (reg::queryValue(key, kPendingValue, &type, data.data(), &size) != reg::kSuccess) {
            data.clear();
        }
    }
    reg::closeKey(key);
    return data;
}

std::vector<PendingMove> ntMoves() {
    std::vector<std::string> items = splitMultiSz(readPendingValue());
    std::vector<PendingMove> moves;
    // Items are taken in pairs, and an odd item left over at the end is ignored.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        std::string destination = items[i + 1];
        bool replace = !destination.empty() && destination[0] == kReplaceMark;
        if (replace) destination.erase(0, 1);
        moves.push_back({withoutPrefix(items[i]), withoutPrefix(destination), replace});
    }
    return moves;
}

uint32_t scheduleNt(const PendingMove& move) {
    std::vector<std::string> items = splitMultiSz(readPendingValue());
    items.push_back(kNtPathPrefix + move.source);
    items.push_back(move.destination.empty()
                        ? std::string()
                        : (move.replaceExisting ? std::string(1, kReplaceMark) : std::string()) +
                              kNtPathPrefix + move.destination);
    std::vector<uint8_t> data;
    for (const std::string& item : items) {
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
    }
    data.push_back(0);
    reg::Key key = 0;
    // createKey rather than openKey, so the first schedule on a fresh root creates the key.
    reg::Status st = reg::createKey(reg::kLocalMachine, kSessionManagerKey, &key);
    if (st != reg::kSuccess) return st;
    st = reg::setValue(key, kPendingValue, reg::kRegMultiSz, data.data(), uint32_t(data.size()));
    reg::closeKey(key);
    return st;
}

void clearNt() {
    reg::Key key = 0;
    if (reg::openKey(reg::kLocalMachine, kSessionManagerKey, &key) != reg::kSuccess) return;
    reg::deleteValue(key, kPendingValue);
    reg::closeKey(key);
}

// ---- 95/98: WININIT.INI --------------------------------------------------------------------

std::optional<stdfs::path> wininitPath(const char* name) {
    return fs::toHost(fs::windowsFolder() + "\\" + name);
}

std::vector<std::string> readLines(const stdfs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    // CRLF and LF line ends read the same, and a missing file gives no lines.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool isSectionHeader(const std::string& line) {
    return !line.empty() && line[0] == '[';
}

bool isRenameHeader(const std::string& line) {
    // Compares only the length of "[Rename]", ignoring case, so "[rename]" or "[RENAME] x" also
    // match.
    return strncasecmp(line.c_str(), kRenameSection, std::strlen(kRenameSection)) == 0;
}

// Writes the whole file beside itself and renames it over, so a failure leaves the old one.
bool writeLines(const stdfs::path& path, const std::vector<std::string>& lines) {
    // The temporary file sits beside the target with ".new" appended, so the rename stays within
    // one folder. Lines are written with CRLF ends.
    stdfs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\r\n";
        if (!out.flush()) return false;
    }
    std::error_code ec;
    stdfs::rename(temporary, path, ec);
    if (ec) stdfs::remove(temporary, ec);
    return !ec;
}

// Every "target=source" line inside a [Rename] section becomes a move with replaceExisting set,
// and a target of NUL in any case becomes a delete. Lines without '=' and lines outside such
// sections are skipped. Several [Rename] sections are all read.
std::vector<PendingMove> win9xMoves() {
    std::optional<stdfs::path> path = wininitPath("WININIT.INI");
    std::vector<PendingMove> moves;
    if (!path) return moves;
    bool inRename = false;
    for (const std::string& line : readLines(*path)) {
        if (isSectionHeader(line)) {
            inRename = isRenameHeader(line);
            continue;
        }
        size_t equals = line.find('=');
        if (!inRename || equals == std::string::npos) continue;
        std::string target = line.substr(0, equals);
        std::string source = line.substr(equals + 1);
        bool remove = strcasecmp(target.c_str(), kDeleteTarget) == 0;
        moves.push_back({source, remove ? std::string() : target, true});
    }
    return moves;
}

uint32_t schedule9x(const PendingMove& move) {
    std::optional<stdfs::path> path = wininitPath("WININIT.INI");
    if (!path) return fs::kErrorPathNotFound;
    // A missing WININIT.INI reads as no lines, so the file is then created with a new [Rename]
    // section.
    std::vector<std::string> lines = readLines(*path);
    std::string entry =
        (move.destination.empty() ? kDeleteTarget : move.destination) + "=" + move.source;
    // After the last line of the section (or a new section at the end); lines may repeat.
    auto header = std::find_if(lines.begin(), lines.end(), isRenameHeader);
    if (header == lines.end()) {
        lines.push_back(kRenameSection);
        lines.push_back(entry);
    } else {
        auto end = std::find_if(header + 1, lines.end(), isSectionHeader);
        while (end != header + 1 && (end - 1)->empty()) --end;
        lines.insert(end, entry);
    }
    return writeLines(*path, lines) ? fs::kErrorSuccess : fs::kErrorAccessDenied;
}

void clear9x() {
    std::optional<stdfs::path> ini = wininitPath("WININIT.INI");
    std::optional<stdfs::path> bak = wininitPath("WININIT.BAK");
    std::error_code ec;
    // Nothing happens when the INI file is absent. On POSIX hosts std::filesystem::rename replaces
    // an existing WININIT.BAK.
    if (ini && bak && stdfs::exists(*ini, ec)) stdfs::rename(*ini, *bak, ec);
}

// ---- carrying out --------------------------------------------------------------------------

uint32_t errorOf(const std::error_code& ec) {
    // Every other filesystem error maps to access denied.
    if (ec == std::errc::no_such_file_or_directory) return fs::kErrorFileNotFound;
    return fs::kErrorAccessDenied;
}

// Both paths go through toHost first, so an unmappable path returns toHost's code. A delete of a
// missing file reports file-not-found, because remove then returns false without setting an error.
// A move checks that the source exists and refuses an existing destination unless replaceExisting
// is set. When the rename crosses devices, it copies and then removes the source.
uint32_t carryOut(const PendingMove& move) {
    uint32_t error = fs::kErrorSuccess;
    std::optional<stdfs::path> source = fs::toHost(move.source, &error);
    if (!source) return error;
    std::error_code ec;
    if (move.destination.empty()) {
        if (!stdfs::remove(*source, ec)) return ec ? errorOf(ec) : fs::kErrorFileNotFound;
        return fs::kErrorSuccess;
    }
    std::optional<stdfs::path> destination = fs::toHost(move.destination, &error);
    if (!destination) return error;
    if (!stdfs::exists(*source, ec)) return fs::kErrorFileNotFound;
    if (stdfs::exists(*destination, ec) && !move.replaceExisting) return kErrorAlreadyExists;
    stdfs::rename(*source, *destination, ec);
    if (ec == std::errc::cross_device_link) {
        stdfs::copy_file(*source, *destination, stdfs::copy_options::overwrite_existing, ec);
        if (!ec) stdfs::remove(*source, ec);
    }
    return ec ? errorOf(ec) : fs::kErrorSuccess;
}

}  // namespace

Platform platform() {
    std::string value;
    // Any text beginning with '9' selects 95/98. An absent value, "" or "other" all mean NT.
    if (reg::readString(reg::kLocalMachine, kSettingsKey, "Platform", &value) == reg::kSuccess &&
        value.starts_with('9')) {
        return Platform::kWin9x;
    }
    return Platform::kNT;
}

bool isNT() {
    return platform() == Platform::kNT;
}

uint32_t setPlatform(Platform p) {
    return reg::writeString(reg::kLocalMachine, kSettingsKey, "Platform",
                            p == Platform::kNT ? "NT" : "98");
}

const char* restartOutcomeName(RestartOutcome outcome) {
    static constexpr std::array<const char*, 3> kNames{"started", "refused", "failed"};
    // Indexed by the enum's value, so the array must follow the order of RestartOutcome.
    return kNames[size_t(outcome)];
}

RestartOutcome requestRestart(const std::string& requester) {
    std::string command;
    // Stays refused when the setting is absent or empty, and then no command runs.
    RestartOutcome outcome = RestartOutcome::kRefused;
    if (reg::readString(reg::kLocalMachine, kSettingsKey, "RestartCommand", &command) ==
            reg::kSuccess &&
        !command.empty()) {
        outcome = runCommand(command) ? RestartOutcome::kStarted : RestartOutcome::kFailed;
    }
    // Recorded whatever the outcome, refusals included.
    recordRestart(requester, outcome);
    return outcome;
}

uint32_t scheduleMove(const PendingMove& move) {
    // An empty source is refused with bad-pathname, and nothing is written.
    if (move.source.empty()) return fs::kErrorBadPathname;
    std::lock_guard guard(pendingLock());
    return isNT() ? scheduleNt(move) : schedule9x(move);
}

std::vector<PendingMove> pendingMoves() {
    std::lock_guard guard(pendingLock());
    std::vector<PendingMove> moves = ntMoves();
    std::vector<PendingMove> win9x = win9xMoves();
    moves.insert(moves.end(), win9x.begin(), win9x.end());
    return moves;
}

std::vector<MoveResult> carryOutPendingMoves() {
    std::lock_guard guard(pendingLock());
    std::vector<MoveResult> results;
    for (const PendingMove& move : ntMoves()) results.push_back({move, carryOut(move)});
    // Each list is cleared after its moves run, whatever their results, so failed moves are
    // dropped rather than retried.
    clearNt();
    for (const PendingMove& move : win9xMoves()) results.push_back({move, carryOut(move)});
    clear9x();
    return results;
}

}  // namespace vexa::system
