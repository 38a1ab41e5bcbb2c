// The packet-writing product Rwpak as the installer recognises it: files in the system folder
// and the window classes of its applications (settings of the installer).
#pragma once

#include <optional>
#include <string>

#include "installer/src/items.h"

namespace vexa::installer::rwpak {

enum class App { kCurrent, kFormer, kDvd, kPacketWriting };

struct AppFile {
    App app;
    const char* file;         // in the system folder
    const char* windowClass;  // of its main window
};
constexpr AppFile kApps[] = {
    {App::kCurrent, "Rwpak.exe", "RwpakMainClass"},
    {App::kFormer, "Rwpkt.exe", "RwpakMainClass"},
    {App::kDvd, "RwpakDvd.exe", "RwpakDvdClass"},
    {App::kPacketWriting, "RwpakPw.exe", "RwpakPwClass"},
};
constexpr const char* kUdfDriver = "RwUdf.vxd";               // system folder
constexpr const char* kPacketDriver = "IoSubSys\\RwPkt.vxd";  // system folder
constexpr const char* kNewUdfDriver = "RwUdfs.vxd";           // system folder

// The application a Windows path names (compared without case), if any.
std::optional<AppFile> appAt(const std::string& path, const Folders& folders);
// Posts the close request (WM_CLOSE with the value 69) to the application's window when it is
// open, waits `waitMs` and answers whether a window of its class is still open.
bool stillOpenAfterClose(const AppFile& app, int waitMs);

bool exists(const std::string& systemFile, const Folders& folders);

}  // namespace vexa::installer::rwpak
