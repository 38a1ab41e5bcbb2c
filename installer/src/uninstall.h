// The uninstaller: "Unin.exe" in the Windows folder, the compressed uninstall log beside the
// product and the entry in the system's list of programs; removing what a log lists; and
// finding an installed product for an upgrade.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "installer/src/items.h"
#include "installer/src/script.h"

namespace vexa::installer {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstallerName = "Unin.exe";
constexpr int kMaxLogNumber = 98;
// An uninstall log holds the script (at most the script area) and the log lines after it.
constexpr size_t kLogArea = 2 * kScriptArea;

// The entry's name: the title without blanks.
std::string entryName(const std::string& title);
// "<folder>Unin<NN>.in".
std::string logPath(const std::string& logFolder, int number);

// Deletes every "UninNN.in" of the folder that no entry's "UninstallString" ends with.
void deleteStaleLogs(const std::string& logFolder);
// The first number whose log does not exist (98 when all do).
int chooseLogNumber(const std::string& logFolder);

// What writing the uninstaller needs from the installation.
struct UninstallerWrite {
    std::filesystem::path setupFile;  // host path of the setup file
    uint64_t imageSize = 0;           // its program image
    std::string logFolder;
    std::string title, uninstallTitle, caption;
    uint64_t fileTime = 0;
    std::string upgradeEntry;  // entry of the product an upgrade replaces, or empty
};
// Writes "Unin.exe", the registry entry and the log (the U line appended to `script`).
// Failures are shown (MsgErrCopyFile) and do not fail the installation.
void writeUninstaller(const UninstallerWrite& w, Script& script, const Folders& folders);

// Reads and expands an uninstall log; nullopt when it cannot be read or expanded.
std::optional<Script> readLog(const std::string& logPath);

// The installed product for an upgrade: its folder (with a trailing backslash) and the name of
// its entry, when the upgrade file exists there.
struct InstalledProduct {
    std::string folder;
    std::string entry;
};
std::optional<InstalledProduct> findInstalled(const std::string& title,
                                              const std::string& upgradeFile);

enum class RemoveMode { kNormal, kFull };
// Removes what the log lines of `log` list. `logFile` is the log's own path (deleted with
// "LogEvnts.dat" beside it; empty for a rollback). False when the removal stopped.
bool removeInstallation(const Script& log, const std::string& logFile, RemoveMode mode,
                        const Folders& folders, const std::string& caption);

// The uninstaller program: asks, removes, reports. Exit code.
int runUninstaller(const std::string& logFile, const Folders& folders);

}  // namespace vexa::installer
