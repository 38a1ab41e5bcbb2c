// Items of the setup script ("Item01" ... "Item99"): a letter, "|", a path, and optionally ","
// and a second field; the letter chooses the base folder and the treatment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/src/setup_file.h"

namespace vexa::installer {

constexpr int kMaxItems = 99;

// The folders the script's items are placed in, each ending in a backslash.
struct Folders {
    std::string windows;       // the Windows folder
    std::string system;        // the system folder
    std::string programs;      // the Start-menu programs folder
    std::string programFiles;  // the program files folder
    std::string target;        // chosen target folder; empty: none
};
// The platform's folders (the target stays empty).
Folders resolveFolders();

struct Item {
    char letter = 0;
    std::string path;    // as written, leading backslash removed
    std::string second;  // source file for the builder, or a shortcut's target ("X|path")
    Block block;         // for all but shortcuts
    bool isShortcut() const { return letter == 'P'; }
    uint64_t weight() const { return isShortcut() ? kShortcutWeight : block.size; }
};

// Parses an item value; nullopt when its second character is not "|", when a shortcut has no
// second field, or when a path climbs out of its base folder ("..") or is absolute.
std::optional<Item> parseItem(const std::string& value);
// A relative path that stays inside its base folder.
bool pathStaysInside(const std::string& path);

// Whether items of this letter have a folder to go to: "T" only when the script names a target.
bool hasBaseFolder(char letter, bool hasTarget);
// Base folder of a letter ("" for letters without one) and the destination of a path.
std::string baseFolder(char letter, const Folders& folders);
std::string destination(char letter, const std::string& path, const Folders& folders);
// The destination a shortcut points at: its second field read with the same letter rules.
std::optional<std::string> shortcutTarget(const Item& item, const Folders& folders);

// A target folder as typed on the directory page: longer than 3 characters, with ":" and a
// backslash as its second and third; answered with a trailing backslash.
std::optional<std::string> acceptedTargetFolder(const std::string& typed);

// The log letter of an installed item: C, E, L, Q, S keep theirs, every other letter logs F.
char logLetter(char itemLetter);
// Whether the item is installed on this platform ("S" and "E" on 95/98 only, "Q" on NT only).
bool installsOnPlatform(char letter, bool nt);

}  // namespace vexa::installer
