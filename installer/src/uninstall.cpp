/*
 * Writes the uninstaller and removes installations. Writing copies the setup file's program image
 * to Unin.exe, records a registry entry whose UninstallString names a numbered log, and saves the
 * script with its log lines compressed into that log. Removal reads such a log back and runs a
 * Remover over its lines. The Remover filters the lines, asks about missing files and refuses
 * files in use. Then it deletes files with their companions, folders deepest first, then registry
 * keys and services, and finally the entry. findInstalled follows an entry's UninstallString to
 * its log to locate the product an upgrade replaces.
 */
#include "installer/src/uninstall.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>

#include "installer/dcl/dcl.h"
#include "installer/src/file_use.h"
#include "installer/src/messages.h"
#include "installer/src/paths.h"
#include "installer/src/rwpak.h"
#include "installer/src/setup_file.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

namespace vexa::installer {
namespace {

namespace stdfs = std::filesystem;

bool endsWithNoCase(const std::string& text, const std::string& tail) {
    // The size check keeps the pointer inside the text; "C:\APP\A.exe" ends with ".EXE".
    return text.size() >= tail.size() &&
           strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// Every "UninstallString" under the Uninstall key, read up to 256 bytes.
std::vector<std::string> uninstallCommands() {
    std::vector<std::string> commands;
    reg::Key key;
    // With the key unreadable the list is empty, so deleteStaleLogs treats every existing log as
    // unreferenced.
    if (reg::openKey(reg::kLocalMachine, kUninstallKey, &key) != reg::kSuccess) return commands;
    std::string name;
    // Subkeys are enumerated by index until enumKey stops succeeding.
    for (uint32_t i = 0; reg::enumKey(key, i, &name) == reg::kSuccess; ++i) {
        std::string command;
        if (reg::readString(reg::kLocalMachine, std::string(kUninstallKey) + "\\" + name,
                            "UninstallString", &command) == reg::kSuccess) {
            commands.push_back(command.substr(0, 256));
        }
    }
    reg::closeKey(key);
    return commands;
}

int32_t show(const Script& script, const std::string& caption, const char* key,
             const std::vector<std::string>& args, uint32_t type) {
    // The message text is the script's value for `key` with `args` filled in; the pressed button's
    // id is returned.
    return ui::messageBox(formatMessage(script.value(key), args), caption, type);
}

void deleteEntry(const std::string& name) {
    // Empty names are skipped, so a blank title or an absent upgrade entry deletes nothing.
    if (!name.empty()) reg::deleteKey(reg::kLocalMachine, std::string(kUninstallKey) + "\\" + name);
}

bool writeBytes(const std::string& windowsPath, const uint8_t* data, size_t size, uint64_t fileTime,
                bool executable) {
    auto h = host(windowsPath);
    if (!h) return false;
    std::error_code ec;
    // Any old file is removed first, so the write starts from a fresh file.
    stdfs::remove(*h, ec);
    {
        std::ofstream out(*h, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out.flush()) return false;
    }
    // The stream's scope has closed the file, so the permissions and the time set last are not
    // disturbed by the write.
    if (executable) {
        stdfs::permissions(*h, stdfs::perms::owner_exec | stdfs::perms::group_exec,
                           stdfs::perm_options::add, ec);
    }
    return fs::setLastWriteTime(windowsPath, fileTime);
}

// The companions deleted after a file: X.EXE → X.DBG → X.III, X.HLP → X.FTS → X.GID.
std::vector<std::string> withCompanions(const std::string& file) {
    static const std::pair<const char*, const char*> kNext[] = {
        {".EXE", ".DBG"}, {".DBG", ".III"}, {".HLP", ".FTS"}, {".FTS", ".GID"}};
    std::vector<std::string> chain{file};
    // Trace: "C:\P\A.EXE" adds "C:\P\A.DBG", then "C:\P\A.III", which has no successor, so the
    // loop ends.
    for (bool more = true; more;) {
        more = false;
        const std::string& last = chain.back();
        for (auto [ext, next] : kNext) {
            if (endsWithNoCase(last, ext)) {
                // Four characters are cut: the dot and the three-letter extension just matched.
                chain.push_back(last.substr(0, last.size() - 4) + next);
                more = true;
                break;
            }
        }
    }
    return chain;
}

void removeFolderIfEmpty(const std::string& folder) {
    auto h = host(folder);
    std::error_code ec;
    if (h && stdfs::is_directory(*h, ec) && stdfs::is_empty(*h, ec)) stdfs::remove(*h, ec);
}

// Up to 10 names of a folder (not those starting with "."), "..." when there are more.
std::vector<std::string> folderNames(const stdfs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // The eleventh entry becomes "..." and iteration stops; names come in directory order.
        if (names.size() == 10) {
            names.push_back("...");
            break;
        }
        names.push_back(name);
    }
    return names;
}

// Holds the filtered log lines and removes what they list in run()'s fixed order. It keeps
// references to the log and folders, so these must outlive it.
class Remover {
  public:
    Remover(const Script& log, RemoveMode mode, const Folders& folders, std::string caption)
        : log_(log), mode_(mode), folders_(folders), caption_(std::move(caption)) {
        // Each line is a copy, so turning Q and S into F in full mode changes only lines_; those
        // lines are then checked and deleted as files.
        for (auto line : log.logLines()) {
            if (!soundLine(line)) continue;
            if (mode == RemoveMode::kFull && (line.letter == 'Q' || line.letter == 'S')) {
                line.letter = 'F';
            }
            lines_.push_back(line);
        }
    }

    bool run(const std::string& logFile) {
        // Both checks come before anything is deleted, so a refusal leaves the installation whole.
        if (!missingFilesAccepted() || !noFileInUse()) return false;
        if (!logFile.empty()) {
            deleteFile(logFile);
            deleteFile(folderOf(logFile) + "\\LogEvnts.dat");
        }
        if (!removeFiles()) return false;
        removeFolders();
        removeRegistry();
        deleteEntry(entryName(log_.value("Title")));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return true;
    }

  private:
    // E lines are deleted by removeFiles but never checked for existence or use.
    static bool isFileLine(char letter) { return letter == 'F' || letter == 'P'; }

    // The log is outside input: a file or folder line must name a full path ("X:\...") that
    // does not climb with "..", a key line a name without "..". Other lines are ignored.
    static bool soundLine(const Script::LogLine& line) {
        const std::string& v = line.value;
        if (std::string_view("DFCELPQS").find(line.letter) != std::string_view::npos) {
            // A value of three characters or fewer, such as "C:\", is refused.
            return v.size() > 3 && v[1] == ':' && v[2] == '\\' && pathStaysInside(v.substr(3));
        }
        // Any other letter only needs a value without "..".
        return v.find("..") == std::string::npos;
    }

    bool missingFilesAccepted() {
        std::vector<std::string> missing;
        for (const auto& l : lines_) {
            if (isFileLine(l.letter) && !existsAt(l.value)) missing.push_back(l.value);
        }
        if (missing.empty()) return true;
        // Answering Yes goes on without the missing files; any other answer stops the removal.
        return show(log_, caption_, "UnistalErr1",
                    {std::to_string(missing.size()), listLines(missing)},
                    ui::kMbYesNo | ui::kMbIconQuestion) == ui::kIdYes;
    }

    bool noFileInUse() {
        std::vector<std::string> inUse;
        for (const auto& l : lines_) {
            // Lines naming an rwpak application are skipped; removeFiles closes those instead.
            if (!isFileLine(l.letter) || rwpak::appAt(l.value, folders_)) continue;
            for (const auto& file : withCompanions(l.value)) {
                auto h = host(file);
                std::error_code ec;
                if (h && stdfs::exists(*h, ec) && fileInUse(*h)) inUse.push_back(file);
            }
        }
        if (inUse.empty()) return true;
        show(log_, caption_, "UnistalErr2", {std::to_string(inUse.size()), listLines(inUse)},
             ui::kMbOk | ui::kMbIconError);
        return false;
    }

    static void deleteFile(const std::string& file) {
        auto h = host(file);
        std::error_code ec;
        if (h) stdfs::remove(*h, ec);
    }

    bool removeFiles() {
        for (const auto& l : lines_) {
            if (l.letter != 'E' && !isFileLine(l.letter)) continue;
            if (auto app = rwpak::appAt(l.value, folders_);
                app && rwpak::stillOpenAfterClose(*app, 3000)) {
                show(log_, caption_, "UnistalErr2", {"0", ""}, ui::kMbOk | ui::kMbIconError);
                return false;
            }
            for (const auto& file : withCompanions(l.value)) {
                auto h = host(file);
                std::error_code ec;
                if (!h || !stdfs::exists(*h, ec)) continue;
                // A file that cannot be removed is reported, and removal goes on with the rest.
                if (!stdfs::remove(*h, ec)) {
                    show(log_, caption_, "UnistalErr3", {file}, ui::kMbOk | ui::kMbIconWarning);
                }
                // The file's folder goes too once it is empty.
                removeFolderIfEmpty(folderOf(file));
            }
        }
        return true;
    }

    // Deepest folders first, so that a folder created inside another goes before it.
    void removeFolders() {
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            if (it->letter != 'D') continue;
            auto h = host(it->value);
            std::error_code ec;
            if (!h || !stdfs::is_directory(*h, ec)) continue;
            // A folder still holding files stays, and up to ten of its names are shown.
            if (stdfs::is_empty(*h, ec)) {
                stdfs::remove(*h, ec);
            } else {
                show(log_, caption_, "UnistalErr4", {it->value, listLines(folderNames(*h))},
                     ui::kMbOk | ui::kMbIconWarning);
            }
        }
    }

    void removeRegistry() {
        for (const auto& l : lines_) {
            switch (l.letter) {
                case 'N':
                case 'n':
                    // Services are stopped and deleted only in full mode.
                    if (mode_ == RemoveMode::kFull) {
                        services::stopService(l.value);
                        services::deleteService(l.value);
                    }
                    break;
                case 'R':
                    reg::deleteKey(reg::kCurrentUser, "Software\\" + l.value);
                    break;
                case 'V':
                    reg::deleteKey(reg::kLocalMachine,
                                   "System\\CurrentControlSet\\Services\\Vxd\\" + l.value);
                    break;
                case 'X':
                    reg::deleteKey(reg::kClassesRoot, l.value);
                    break;
                case 'Y':
                    // Subkeys go deepest first, ending with the key itself ("").
                    for (const char* sub : {"\\shell\\open\\command", "\\shell\\open", "\\shell",
                                            "\\DefaultIcon", ""}) {
                        reg::deleteKey(reg::kClassesRoot, l.value + sub);
                    }
                    break;
                default:
                    break;
            }
        }
    }

    const Script& log_;
    RemoveMode mode_;
    const Folders& folders_;
    std::string caption_;
    std::vector<Script::LogLine> lines_;
};

}  // namespace

// Example: "My App 2" gives "MyApp2".
std::string entryName(const std::string& title) {
    std::string name;
    for (char c : title) {
        if (c != ' ') name += c;
    }
    return name;
}

std::string logPath(const std::string& logFolder, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "Unin%02d.in", number);
    // Plain concatenation: with folder "C:\APP\" and 7 this is "C:\APP\Unin07.in", so the folder
    // must end in a backslash.
    return logFolder + name;
}

void deleteStaleLogs(const std::string& logFolder) {
    const auto commands = uninstallCommands();
    for (int n = 1; n <= kMaxLogNumber; ++n) {
        std::string path = logPath(logFolder, n);
        if (!existsAt(path)) continue;
        bool referenced = false;
        // A log counts as referenced when any command ends with "/U:" and its path, in any letter
        // case.
        for (const auto& command : commands) referenced |= endsWithNoCase(command, "/U:" + path);
        if (!referenced) {
            std::error_code ec;
            stdfs::remove(*host(path), ec);
        }
    }
}

int chooseLogNumber(const std::string& logFolder) {
    for (int n = 1; n <= kMaxLogNumber; ++n) {
        if (!existsAt(logPath(logFolder, n))) return n;
    }
    // When all 98 logs exist, 98 is returned and that log gets overwritten.
    return kMaxLogNumber;
}

void writeUninstaller(const UninstallerWrite& w, Script& script, const Folders& folders) {
    const std::string name = entryName(w.title);
    // Old entries go first, then stale logs, so the number chosen next can reuse a freed one.
    deleteEntry(name);
    deleteEntry(w.upgradeEntry);
    deleteStaleLogs(w.logFolder);
    const std::string log = logPath(w.logFolder, chooseLogNumber(w.logFolder));
    const std::string unin = folders.windows + kUninstallerName;
    SetupFile setup(w.setupFile);
    auto image = setup.readRange(0, w.imageSize);
    // A short read of the program image counts as a copy failure, and nothing is registered.
    if (image.size() != w.imageSize ||
        !writeBytes(unin, image.data(), image.size(), w.fileTime, true)) {
        show(script, w.caption, "MsgErrCopyFile", {unin}, ui::kMbOk | ui::kMbIconError);
        return;
    }
    // findInstalled and the uninstaller split this command at its "/U:".
    const std::string command = unin + " /U:" + log;
    const std::string key = std::string(kUninstallKey) + "\\" + name;
    reg::writeString(reg::kLocalMachine, key, "DisplayName", w.uninstallTitle);
    reg::writeString(reg::kLocalMachine, key, "UninstallString", command);
    // The U line is appended before compressing, so the log records its own command.
    script.appendLogLine('U', command);
    const std::string& text = script.text();
    auto packed = dcl::implodeBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!writeBytes(log, packed.data(), packed.size(), w.fileTime, false)) {
        std::error_code ec;
        // Unin.exe is removed when its log could not be written.
        if (auto h = host(unin)) stdfs::remove(*h, ec);
        show(script, w.caption, "MsgErrCopyFile", {log}, ui::kMbOk | ui::kMbIconError);
    }
}

std::optional<Script> readLog(const std::string& logFile) {
    auto h = host(logFile);
    if (!h) return std::nullopt;
    std::ifstream in(*h, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> text;
    // Expansion is limited to kLogArea; any failure gives nullopt.
    if (dcl::explodeBuffer(packed.data(), packed.size(), &text, kLogArea) != dcl::kOk) {
        return std::nullopt;
    }
    return Script::fromInstallationText(std::string(text.begin(), text.end()));
}

std::optional<InstalledProduct> findInstalled(const std::string& title,
                                              const std::string& upgradeFile) {
    const std::string prefix = entryName(title);
    reg::Key key;
    if (reg::openKey(reg::kLocalMachine, kUninstallKey, &key) != reg::kSuccess) {
        return std::nullopt;
    }
    std::string name, found;
    for (uint32_t i = 0; reg::enumKey(key, i, &name) == reg::kSuccess; ++i) {
        // The first entry in enumeration order whose name starts with the blank-free title is
        // taken, so "MyApp" also matches "MyAppPro".
        if (name.compare(0, prefix.size(), prefix) == 0) {
            found = name;
            break;
        }
    }
    reg::closeKey(key);
    std::string command;
    if (found.empty() ||
        reg::readString(reg::kLocalMachine, std::string(kUninstallKey) + "\\" + found,
                        "UninstallString", &command) != reg::kSuccess) {
        return std::nullopt;
    }
    size_t slash = command.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // slash + 3 skips "/U:"; "C:\W\Unin.exe /U:C:\A\Unin01.in" gives "C:\A\Unin01.in".
    auto log = readLog(command.substr(std::min(command.size(), slash + 3)));
    if (!log) return std::nullopt;
    for (const auto& line : log->logLines()) {
        // Only the first F line decides: its folder must hold the upgrade file.
        if (line.letter != 'F') continue;
        std::string folder = folderOf(line.value) + "\\";
        if (!existsAt(folder + upgradeFile)) return std::nullopt;
        return InstalledProduct{folder, found};
    }
    return std::nullopt;
}

bool removeInstallation(const Script& log, const std::string& logFile, RemoveMode mode,
                        const Folders& folders, const std::string& caption) {
    Remover remover(log, mode, folders, caption);
    return remover.run(logFile);
}

int runUninstaller(const std::string& logFile, const Folders& folders) {
    auto log = readLog(logFile);
    // Every path returns 0, whatever the outcome; a log without its mark is ignored silently.
    if (!log || !log->hasLogMark()) return 0;
    const std::string caption = log->value("UninstallTitle");
    if (show(*log, caption, "UninstallConfirm", {},
             ui::kMbYesNo | ui::kMbIconQuestion | ui::kMbDefButton2) != ui::kIdYes) {
        return 0;
    }
    // Shift and Ctrl held together choose full removal.
    bool full = ui::keyDown(ui::Key::Shift) && ui::keyDown(ui::Key::Ctrl);
    if (removeInstallation(*log, logFile, full ? RemoveMode::kFull : RemoveMode::kNormal, folders,
                           caption)) {
        show(*log, caption, "UnistallFinish", {}, ui::kMbOk | ui::kMbIconInformation);
    }
    return 0;
}

}  // namespace vexa::installer
