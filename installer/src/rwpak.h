// The packet-writing product Rwpak as the installer recognises it: files in the system folder
// and the window classes of its applications (settings of the installer). The class of its main
// window is the one the player and HlvAcc look for: HKLM\Software\Vexa\Rwpak "WindowClass",
// "RwpakMainWClass" when absent.
#pragma once

#include <optional>
#include <string>

#include "installer/src/items.h"

namespace vexa::installer::rwpak {

enum class App { kCurrent, kFormer, kDvd, kPacketWriting };

struct AppFile {
    App app;
    const char* file;        // in the system folder
    const char* fixedClass;  // of its main window; null: the product's main window class
};
constexpr AppFile kApps[] = {
    {App::kCurrent, "Rwpak.exe", nullptr},
    {App::kFormer, "Rwpkt.exe", nullptr},
    {App::kDvd, "RwpakDvd.exe", "RwpakDvdClass"},
    {App::kPacketWriting, "RwpakPw.exe", "RwpakPwClass"},
};
constexpr const char* kUdfDriver = "RwUdf.vxd";               // system folder
constexpr const char* kPacketDriver = "IoSubSys\\RwPkt.vxd";  // system folder
constexpr const char* kNewUdfDriver = "RwUdfs.vxd";           // system folder

// The application a Windows path names (compared without case), if any.
std::optional<AppFile> appAt(const std::string& path, const Folders& folders);
constexpr const char* kSettingsKey = "Software\\Vexa\\Rwpak";
constexpr const char* kDefaultMainClass = "RwpakMainWClass";
std::string windowClass(const AppFile& app);

// Posts the close request (WM_CLOSE with the value 69) to the application's window when it is
// open, waits `waitMs` and answers whether a window of its class is still open.
bool stillOpenAfterClose(const AppFile& app, int waitMs);

bool exists(const std::string& systemFile, const Folders& folders);

}  // namespace vexa::installer::rwpak
