/*
 * Carries out the copy phase of an installation. run checks free space, installs each item meant
 * for this platform in order, stops at the first failure, then writes the registry values, the
 * driver service and the uninstaller. Every folder, shortcut, file and registry change it makes is
 * added as a lettered log line to the script, and rollbackIfNeeded later passes that log to
 * removeInstallation to undo the work. Files are exploded from their setup-file blocks with
 * progress and cancel handling in the codec callback. 'C' items go through a temporary name and a
 * version comparison, and in-use files are replaced at the next start.
 */
#include "installer/src/install.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "installer/src/file_use.h"
#include "installer/src/messages.h"
#include "installer/src/paths.h"
#include "installer/src/rwpak.h"
#include "installer/src/uninstall.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/system/system.h"
#include "platform/ui/ui.h"

namespace vexa::installer {
namespace {

namespace stdfs = std::filesystem;

constexpr uint64_t kBytesPerSector = 512;
constexpr int kRunOnceAttempts = 20;

bool newerVersion(const stdfs::path& candidate, const stdfs::path& installed) {
    auto a = fs::readFileVersion(candidate);
    auto b = fs::readFileVersion(installed);
    if (!a || !b) return true;
    auto key = [](const fs::FileVersion& v) {
        return std::tuple(v.major, v.minor, v.build, v.revision);
    };
    return key(*a) > key(*b);
}

}  // namespace

// restartNeeded_ starts from the script setting, and replaceVersioned can only set it, never clear
// it.
Installation::Installation(Setup& setup, Folders& folders, InstallView view)
    : setup_(setup),
      folders_(folders),
      view_(std::move(view)),
      nt_(system::isNT()),
      restartNeeded_(setup.settings.restartNeeded) {}

// The message text is the script value under key, with args substituted, shown with the banner as
// caption. The ui result code is returned.
int32_t Installation::show(const char* key, const std::vector<std::string>& args, uint32_t type) {
    return ui::messageBox(formatMessage(setup_.script.value(key), args), setup_.settings.banner,
                          type);
}

// The percentage is min(100, done*100/weight), or 100 when the weight is 0. For example, 500 of
// 2000 bytes is 25. The view is only told when the value rises.
void Installation::addDone(uint64_t bytes) {
    bytesDone_ += bytes;
    uint64_t weight = setup_.progressWeight;
    int percent = weight ? int(std::min<uint64_t>(100, bytesDone_ * 100 / weight)) : 100;
    if (percent > percentShown_) {
        percentShown_ = percent;
        if (view_.progress) view_.progress(percent);
    }
}

bool Installation::run() {
    // This is set before anything else, so a later rollback runs even when the space check or the
    // first item fails.
    filesInstalled_ = true;
    const Settings& s = setup_.settings;
    if (!spaceAvailable()) return false;
    for (const Item& item : setup_.items) {
        if (!installsOnPlatform(item.letter, nt_)) continue;
        if (!installItem(item)) return false;
    }
    Script& log = setup_.script;
    if (!s.registry.empty()) {
        reg::writeString(reg::kCurrentUser, "Software\\" + s.registry, "Path", folders_.target);
        log.appendLogLine('R', s.registry);
    }
    if (!s.registryX.empty()) log.appendLogLine('X', s.registryX);
    if (!s.registryY.empty()) log.appendLogLine('Y', s.registryY);
    if (nt_ && !s.registryNTSys.empty() && s.registryNTSys != "N") {
        registerDriverService(s.registryNTSys);
    }
    if (!nt_ && !s.registryFsd.empty() && s.registryFsd != "N") {
        reg::writeString(reg::kLocalMachine,
                         "System\\CurrentControlSet\\Services\\Vxd\\" + s.registryFsd, "StaticVxd",
                         s.registryFsd + ".vxd");
        log.appendLogLine('V', s.registryFsd);
    }
    if (s.uninstaller) {
        UninstallerWrite w;
        w.setupFile = setup_.file;
        w.imageSize = setup_.imageSize;
        // The log goes to the Windows folder when the script names no target folder.
        w.logFolder = s.dirTarget.empty() ? folders_.windows : folders_.target;
        w.title = s.title;
        w.uninstallTitle = s.uninstallTitle;
        w.caption = s.banner;
        w.fileTime = s.fileTime;
        w.upgradeEntry = upgradeEntry_;
        writeUninstaller(w, log, folders_);
    }
    // The bar is forced to 100, since the byte count may not reach the progress weight exactly.
    percentShown_ = 100;
    if (view_.progress) view_.progress(100);
    return true;
}

bool Installation::spaceAvailable() {
    const Settings& s = setup_.settings;
    // Skipped when no space is needed or the target is shorter than a drive root such as "C:\".
    if (s.neededSpace == 0 || folders_.target.size() < 3) return true;
    std::string root = folders_.target.substr(0, 3);
    for (char& c : root) c = char(std::toupper(uint8_t(c)));
    auto space = fs::diskSpace(root);
    // Both sides are rounded down to 512-byte sectors. For example, 1000 free bytes against 1023
    // needed is 1 >= 1 and passes.
    if (space && space->freeBytes / kBytesPerSector >= s.neededSpace / kBytesPerSector) {
        return true;
    }
    show("MsgNoSpace", {std::string(1, root[0])}, ui::kMbOk | ui::kMbIconError);
    return false;
}

bool Installation::createFolders(const std::string& destination) {
    // Starting at index 3 skips the root's backslash. Each later backslash ends a folder prefix,
    // so "C:\A\B\f.txt" gives "C:\A" and "C:\A\B" but never the file name itself.
    for (size_t p = destination.find('\\', 3); p != std::string::npos;
         p = destination.find('\\', p + 1)) {
        std::string folder = destination.substr(0, p);
        if (existsAt(folder)) continue;
        auto h = host(folder);
        std::error_code ec;
        if (!h || !stdfs::create_directory(*h, ec)) {
            show("MsgErrCreateDir", {folder}, ui::kMbOk | ui::kMbIconError);
            return false;
        }
        // Only folders created here are logged, so removal will not touch folders that were
        // already there.
        setup_.script.appendLogLine('D', folder);
    }
    return true;
}

bool Installation::installItem(const Item& item) {
    const std::string dest = destination(item.letter, item.path, folders_);
    if (view_.copying) view_.copying(fileName(dest), folderOf(dest));
    if (!createFolders(dest)) return false;
    if (item.isShortcut()) {
        auto target = shortcutTarget(item, folders_);
        if (!target || shell::createShortcut(dest, {*target, "", "", "", ""}) != 0) {
            show("MsgErrShortcut", {dest}, ui::kMbOk | ui::kMbIconError);
            return false;
        }
        // A shortcut adds a fixed progress weight, since it has no data bytes.
        addDone(kShortcutWeight);
        setup_.script.appendLogLine('P', dest);
        return true;
    }
    // Only a newly written file is logged. A kept older version still counts as success, while a
    // failed or cancelled file ends the installation.
    switch (installFile(item, dest)) {
        case FileOutcome::kInstalled:
            setup_.script.appendLogLine(logLetter(item.letter), dest);
            [[fallthrough]];
        case FileOutcome::kKept:
            return true;
        default:
            return false;
    }
}

// Explodes the item's block straight into the file, capped at kItemOutputLimit bytes. Success
// needs both a kOk result and a stream still good after close.
bool Installation::writeBlock(const Item& item, const std::string& file) {
    auto h = host(file);
    if (!h) return false;
    std::ofstream out(*h, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    SetupFile setup(setup_.file);
    int result = setup.explodeBlock(
        item.block,
        [&out](const uint8_t* data, size_t n) {
            out.write(reinterpret_cast<const char*>(data), std::streamsize(n));
            return bool(out);
        },
        kItemOutputLimit,
        [this](size_t n) {
            if (view_.pump) view_.pump();
            if (cancelRequested_) {
                if (show("MsgQueryCancel", {},
                         ui::kMbYesNo | ui::kMbIconQuestion | ui::kMbDefButton2) == ui::kIdYes) {
                    // Returning false stops the codec while cancelRequested_ stays set, so
                    // installFile reports kStopped without an error message.
                    return false;
                }
                // Answering No clears the request and the copy continues.
                cancelRequested_ = false;
            }
            addDone(n);
            return true;
        });
    out.close();
    return result == dcl::kOk && out;
}

FileOutcome Installation::installFile(const Item& item, const std::string& dest) {
    auto app = rwpak::appAt(dest, folders_);
    // An application at the destination that is still open after the close attempt makes the file
    // fail before anything is written.
    if (app && rwpak::stillOpenAfterClose(*app, 2000)) {
        show("MsgErrCopyFile", {dest}, ui::kMbOk | ui::kMbIconError);
        return FileOutcome::kFailed;
    }
    const bool versioned = item.letter == 'C';
    std::string file = dest;
    if (versioned) {
        // A versioned file is written under a temporary name with its last character replaced by
        // '$', for example "X.DLL" becomes "X.DL$".
        file.back() = '$';
    } else if (auto h = host(dest); h && existsAt(dest)) {
        std::error_code ec;
        stdfs::permissions(*h, stdfs::perms::owner_read | stdfs::perms::owner_write,
                           stdfs::perm_options::add, ec);
    }
    if (!writeBlock(item, file)) {
        removeAt(file);
        // A failed write is an error unless the user asked to cancel, which is reported as
        // kStopped.
        if (!cancelRequested_) {
            show("MsgErrCopyFile", {dest}, ui::kMbOk | ui::kMbIconError);
            return FileOutcome::kFailed;
        }
        return FileOutcome::kStopped;
    }
    // The script's file time is set before the version check, on whichever name was written.
    fs::setLastWriteTime(file, setup_.settings.fileTime);
    if (versioned) {
        auto temp = host(file), installed = host(dest);
        // The installed file is kept, and the temporary copy removed, only when it exists and the
        // new copy is not newer.
        if (existsAt(dest) && !newerVersion(*temp, *installed)) {
            removeAt(file);
            return FileOutcome::kKept;
        }
        if (!replaceVersioned(file, dest)) {
            show("MsgErrCopyFile", {dest}, ui::kMbOk | ui::kMbIconError);
            return FileOutcome::kFailed;
        }
    }
    if (app && app->app == rwpak::App::kCurrent) {
        // Installing the current application removes the file of the second kApps entry from the
        // same folder.
        removeAt(folderOf(dest) + "\\" + rwpak::kApps[1].file);
    }
    if (strcasecmp(fileName(dest).c_str(), rwpak::kNewUdfDriver) == 0) {
        // Installing the new UDF driver removes the packet driver file from the same folder.
        removeAt(folderOf(dest) + "\\" + fileName(rwpak::kPacketDriver));
    }
    // 'L' items are run once and then deleted.
    if (item.letter == 'L') runOnce(dest);
    return FileOutcome::kInstalled;
}

// Runs the file hidden with "/H", then deletes it. A running program's file cannot be deleted
// on the platform the installer was made for, so the deletion is tried once a second, at most
// 20 times, and counts as failing while the program runs.
void Installation::runOnce(const std::string& file) {
    auto h = host(file);
    if (!h) return;
    std::error_code ec;
    stdfs::permissions(*h, stdfs::perms::owner_exec, stdfs::perm_options::add, ec);
    process::Options quiet;
    quiet.out = quiet.err = process::Output::kDiscard;
    quiet.in = process::Input::kNull;
    auto child = process::start({h->string(), "/H"}, quiet);
    // Each attempt waits up to one second. Any state other than still running, or a failed start,
    // deletes the file at once. After 20 running attempts the file is left in place.
    for (int attempt = 0; attempt < kRunOnceAttempts; ++attempt) {
        if (!child.started() ||
            process::wait(child, std::chrono::seconds(1)) != process::kStillRunning) {
            stdfs::remove(*h, ec);
            return;
        }
    }
}

// The newer file replaces the installed one now, or at the next start when it is in use.
bool Installation::replaceVersioned(const std::string& temp, const std::string& dest) {
    auto from = host(temp), to = host(dest);
    if (!from || !to) return false;
    std::error_code ec;
    // A missing or unused destination is replaced directly by renaming.
    if (!stdfs::exists(*to, ec) || !fileInUse(*to)) {
        stdfs::rename(*from, *to, ec);
        return !ec;
    }
    // Otherwise the destination's deletion, then the move of the temporary file onto it, are both
    // scheduled for the next start, in that order.
    if (system::scheduleMove({dest, "", false}) != 0 ||
        system::scheduleMove({temp, dest, true}) != 0) {
        return false;
    }
    restartNeeded_ = true;
    return true;
}

// Looks for the service case-insensitively and otherwise creates it as a boot-start kernel driver
// in the "Filter" group under the system drivers folder. Tag and Group are written whenever the
// service exists afterwards. The log line is 'N' only when it was created here, and 'n' both when
// it already existed and when creation failed.
void Installation::registerDriverService(const std::string& name) {
    bool present = false;
    for (const auto& existing : services::enumServices()) {
        present |= strcasecmp(existing.c_str(), name.c_str()) == 0;
    }
    bool created = false;
    if (!present) {
        services::ServiceConfig c;
        c.name = c.displayName = name;
        c.type = services::kKernelDriver;
        c.start = services::kBootStart;
        c.errorControl = services::kErrorControlNormal;
        c.binaryPath = folders_.system + "drivers\\" + name + ".sys";
        c.loadOrderGroup = "Filter";
        created = services::createService(c) == services::kErrorSuccess;
    }
    if (present || created) {
        const std::string key = std::string(services::kServicesKey) + "\\" + name;
        reg::writeDword(reg::kLocalMachine, key, "Tag", 2);
        reg::writeString(reg::kLocalMachine, key, "Group", "Filter");
    }
    setup_.script.appendLogLine(created ? 'N' : 'n', name);
}

void Installation::rollbackIfNeeded() {
    // Runs only after run has started and only when the script asks for an uninstaller.
    if (!filesInstalled_ || !setup_.settings.uninstaller) return;
    std::string logFile;
    for (const auto& line : setup_.script.logLines()) {
        // The last 'U' line containing "/U:" supplies the log file, namely the text after it. With
        // none, logFile stays empty.
        if (line.letter == 'U' && line.value.find("/U:") != std::string::npos) {
            logFile = line.value.substr(line.value.find("/U:") + 3);
        }
    }
    removeInstallation(setup_.script, logFile, RemoveMode::kFull, folders_, setup_.settings.banner);
    show("MsgCancelling", {}, ui::kMbOk | ui::kMbIconInformation);
}

}  // namespace vexa::installer
