/*
 * Lays out a fresh system root on the host and fills in the registry values that programs read.
 * initialiseRoot creates the folders first and then the values, and stops at the first failure
 * with its Win32 code. Each default value is written by writeIfAbsent only when its name is
 * missing. Running it again over a used root therefore keeps edited values and puts back deleted
 * ones. Folders are either host paths directly under the system root or Windows paths that
 * fs::toHost maps onto the host.
 */
#include "platform/system/root_setup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

namespace vexa::system {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCdromServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Cdrom";
constexpr const char* kPlayerKey = "Software\\Vexa\\Lumetra";

// One registry value of a fresh root: a text, or a number when `text` is empty.
struct DefaultValue {
    reg::Key root;
    const char* path;
    const char* name;
    std::string text;
    uint32_t number = 0;
};

// Built anew on each call, so the folder texts are whatever the fs functions return at that
// moment.
std::vector<DefaultValue> defaultValues() {
    return {
        {reg::kLocalMachine, kCurrentVersionKey, "ProgramFilesDir", fs::programFilesFolder()},
        // The programs folder: NT reads the machine's "Common Programs", 95/98 the user's
        // "Programs".
        {reg::kLocalMachine, kShellFoldersKey, "Common Programs", fs::programsMenuFolder()},
        {reg::kCurrentUser, kShellFoldersKey, "Programs", fs::programsMenuFolder()},
        {reg::kLocalMachine, kCdromServiceKey, "Autorun", "", 1},
        {reg::kLocalMachine, kSettingsKey, "Platform", "NT"},
        // The player's window placement, as its installation leaves it: one inch from the
        // top-left corner (in twips), both panes shown.
        {reg::kLocalMachine, kPlayerKey, "WinTop", "", 1440},
        {reg::kLocalMachine, kPlayerKey, "WinLeft", "", 1440},
        {reg::kLocalMachine, kPlayerKey, "WinMode", "", 4},
    };
}

// Opens or creates the key, then asks only for the value's size to learn whether it exists. A text
// is stored as REG_SZ with its terminating NUL counted, so "NT" takes 3 bytes. A number is stored
// as a 4-byte REG_DWORD. Any failing status other than a missing value is returned unchanged, and
// nothing is written.
uint32_t writeIfAbsent(const DefaultValue& value) {
    reg::Key key = 0;
    reg::Status st = reg::createKey(value.root, value.path, &key);
    if (st != reg::kSuccess) return st;
    uint32_t size = 0;
    st = reg::queryValue(key, value.name, nullptr, nullptr, &size);
    if (st == reg::kErrorFileNotFound) {
        st = value.text.empty()
                 ? reg::setValue(key, value.name, reg::kRegDword, &value.number, sizeof(uint32_t))
                 : reg::setValue(key, value.name, reg::kRegSz, value.text.c_str(),
                                 uint32_t(value.text.size() + 1));
    }
    // Reached after every successful createKey, so the key is closed even when the write failed.
    reg::closeKey(key);
    return st;
}

// create_directories also makes missing parents and accepts a folder that already exists.
// Permissions are applied only after it succeeds, and every error is reported as access denied.
uint32_t createFolder(const stdfs::path& folder, std::optional<stdfs::perms> perms = {}) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!ec && perms) stdfs::permissions(folder, *perms, ec);
    return ec ? fs::kErrorAccessDenied : fs::kErrorSuccess;
}

uint32_t createWindowsFolder(const std::string& windowsPath) {
    uint32_t error = fs::kErrorSuccess;
    std::optional<stdfs::path> host = fs::toHost(windowsPath, &error);
    // When the Windows path cannot be mapped, the code that toHost left in `error` is returned
    // instead.
    return host ? createFolder(*host) : error;
}

uint32_t createFolders() {
    stdfs::path root = fs::systemRoot();
    // Host folders with no Windows path of their own.
    for (const stdfs::path& folder : {root / "drive_c", root / "vdrive"}) {
        if (uint32_t error = createFolder(folder)) return error;
    }
    // The message bus's sockets: nobody but the user may reach them.
    if (uint32_t error = createFolder(root / "run", stdfs::perms::owner_all)) return error;
    // The player's installation folder holds its automatic play list.
    const std::string playerFolder = fs::programFilesFolder() + "\\Vexa\\Lumetra";
    for (const std::string& folder : {fs::windowsFolder(), fs::systemFolder(), fs::tempFolder(),
                                      fs::programFilesFolder(), fs::programsMenuFolder(),
                                      playerFolder}) {
        if (uint32_t error = createWindowsFolder(folder)) return error;
    }
    return fs::kErrorSuccess;
}

uint32_t createValues() {
    for (const DefaultValue& value : defaultValues()) {
        if (uint32_t error = writeIfAbsent(value)) return error;
    }
    return reg::kSuccess;
}

}  // namespace

// Folders go first, and the first nonzero code from either step ends the set-up.
uint32_t initialiseRoot() {
    if (uint32_t error = createFolders()) return error;
    return createValues();
}

}  // namespace vexa::system
