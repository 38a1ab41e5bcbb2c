// The desktop shell: opening URLs and files with the user's chosen programs, and shortcut files.
//
// Paths are Windows paths (platform/fs turns them into host paths). Opening runs the desktop's
// opener, `xdg-open`, or the program named by $VEXA_OPENER, with the URL or host path as its one
// argument (never through a command shell). Shortcut files are freedesktop desktop entries
// written at the path given, whatever its extension (".lnk" included); besides the standard keys
// they keep the Windows forms of their fields, so resolving gives back exactly what was created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/fs.h"

namespace vexa::shell {

// Win32 result codes: those of platform/fs's path conversion, and three of this layer's own.
using fs::kErrorAccessDenied;
using fs::kErrorFileNotFound;
using fs::kErrorPathNotFound;
using fs::kErrorSuccess;
enum : uint32_t {
    kErrorInvalidData = 13,       // a shortcut file that is not a desktop entry of ours to read
    kErrorInvalidParameter = 87,  // an empty target
    kErrorNoAssociation = 1155,   // the opener is missing or found nothing to open the item with
};

// Opens a URL (a scheme of two or more characters and a colon: "http://...", "mailto:...") or
// an existing file or folder. Returns once the opener has started; an opener that fails within
// its first second is reported as kErrorNoAssociation (kErrorFileNotFound for a missing item).
uint32_t openWithDesktop(const std::string& target);

// Shows the desktop's properties of an existing file or folder: asks the file manager over
// D-Bus (org.freedesktop.FileManager1.ShowItemProperties, through dbus-send), or runs the
// program named by $VEXA_PROPERTIES with the host path as its one argument. Results as for
// openWithDesktop.
uint32_t showProperties(const std::string& target);

struct Shortcut {
    std::string target;         // Windows path of the program or document
    std::string arguments;      // one command-line text, split as Windows splits it
    std::string workingFolder;  // Windows path, may be empty
    std::string description;
    std::string icon;  // Windows path, may be empty
    bool operator==(const Shortcut&) const = default;
};

// Writes the shortcut file (replacing one that is there) in an existing folder; a failure
// leaves no partial file.
uint32_t createShortcut(const std::string& shortcutPath, const Shortcut& shortcut);
// Reads a shortcut file back. Desktop entries made elsewhere give their program, its
// arguments, working folder, comment and icon.
std::optional<Shortcut> resolveShortcut(const std::string& shortcutPath, uint32_t* error = nullptr);

}  // namespace vexa::shell
