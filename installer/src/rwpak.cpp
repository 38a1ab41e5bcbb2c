/*
 * Recognises the product's applications by their path in the system folder, and asks an open main
 * window to close.
 */
#include "installer/src/rwpak.h"

#include <strings.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/winmsg/winmsg.h"

namespace vexa::installer::rwpak {

std::optional<AppFile> appAt(const std::string& path, const Folders& folders) {
    for (const AppFile& app : kApps) {
        // The whole path must equal the system folder joined with the file name, ignoring case, so
        // a copy elsewhere does not match; the first match in kApps wins.
        if (strcasecmp(path.c_str(), (folders.system + app.file).c_str()) == 0) return app;
    }
    return std::nullopt;
}

std::string windowClass(const AppFile& app) {
    // Apps with a fixed class use it; the others read it from the settings key, taking the default
    // when it is missing or empty.
    if (app.fixedClass) return app.fixedClass;
    std::string name;
    if (reg::readString(reg::kLocalMachine, kSettingsKey, "WindowClass", &name) != reg::kSuccess ||
        name.empty()) {
        return kDefaultMainClass;
    }
    return name;
}

bool stillOpenAfterClose(const AppFile& app, int waitMs) {
    const std::string name = windowClass(app);
    winmsg::WindowId window = winmsg::findWindow(name.c_str(), nullptr);
    if (window == 0) return false;
    winmsg::postMessage(window, {winmsg::kWmClose, 69, int32_t{0}});
    // A fixed sleep, not a wait for the window to go, so the answer reflects only the state after
    // waitMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return winmsg::findWindow(name.c_str(), nullptr) != 0;
}

bool exists(const std::string& systemFile, const Folders& folders) {
    auto host = fs::toHost(folders.system + systemFile);
    std::error_code ec;
    return host && std::filesystem::exists(*host, ec);
}

}  // namespace vexa::installer::rwpak
