// Loading a setup file: the script, the checksum, the settings and the item table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/src/items.h"
#include "installer/src/script.h"
#include "installer/src/setup_file.h"

namespace vexa::installer {

constexpr const char* kInvalidSetupMessage =
    "The setup file is invalid, corrupted or a virus has modified it. The installer/uninstaller "
    "must abort.";
// The invalid-file message with the item value at fault.
std::string wrongLineMessage(const std::string& itemValue);

// A file item expands to at most this many bytes; more is refused as a damaged setup file.
constexpr uint64_t kItemOutputLimit = uint64_t(1) << 31;

// The settings the installer reads from the script.
struct Settings {
    std::string title, banner, bannerFontFace, dialogsFontFace;
    int dialogsFontSize = 0;
    bool upgrade = false;
    std::string upgradeFile;
    char installRwpak = 0;  // upper-cased first letter, 0 when absent
    bool uninstaller = true;
    std::string uninstallTitle;
    uint64_t fileTime = 0;  // Windows file time (UTC) given to every installed file
    bool restartNeeded = false;
    char backColor = 0;  // first letter as written
    std::string dirTarget;
    uint64_t neededSpace = 0;
    std::string registry, registryX, registryY, registryNTSys, registryFsd;
};

// "%d/%d/%d %d:%d:%d" in range, as a local time; nullopt otherwise.
std::optional<uint64_t> parseFileDateTime(const std::string& value);

struct Setup {
    std::filesystem::path file;
    uint64_t imageSize = 0;  // the program image: the bytes before the first marker
    Script script;
    Settings settings;
    std::vector<Item> items;
    uint64_t progressWeight = 0;
};

struct LoadHooks {
    // After the script is read (the notice window shows now).
    std::function<void(const Script&)> scriptRead;
    // Between the checksum's reads.
    std::function<void()> pump;
};

// Loads and checks the setup file. On failure `error` holds the message to show (the
// invalid-file message, or its wrong-line form).
std::unique_ptr<Setup> loadSetup(const std::filesystem::path& file, std::string* error,
                                 const LoadHooks& hooks = {});

// Reads every setting of the script (the platform decides the restart key).
Settings readSettings(const Script& script, uint64_t setupFileTime);

}  // namespace vexa::installer
