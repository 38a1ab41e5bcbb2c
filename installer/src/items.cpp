/*
 * Turns the platform's folders and the script's item values into destination paths. resolveFolders
 * fills every folder except the target, parseItem splits and checks one item value, and baseFolder
 * and destination join a letter's folder with the item's path. Registry folder values fall back to
 * the platform's own answer when missing or empty. Every folder gets a trailing backslash, so
 * destination can append a path directly. The remaining functions map an item letter to its log
 * letter and to the platforms it installs on.
 */
#include "installer/src/items.h"

#include <string_view>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

namespace vexa::installer {
namespace {

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Appends a backslash only when one is absent, so an empty folder becomes a lone backslash rather
// than staying empty.
std::string withBackslash(std::string folder) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

// The string value under root and key, or the fallback when the read fails or returns an empty
// string; either way it ends in a backslash.
std::string registryFolder(reg::Key root, const char* key, const char* name,
                           const std::string& fallback) {
    std::string value;
    if (reg::readString(root, key, name, &value) != reg::kSuccess || value.empty()) {
        value = fallback;
    }
    return withBackslash(value);
}

std::string trimTrailingBlanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string stripLeadingBackslash(const std::string& path) {
    return !path.empty() && path[0] == '\\' ? path.substr(1) : path;
}

}  // namespace

Folders resolveFolders() {
    Folders f;
    f.windows = withBackslash(fs::windowsFolder());
    f.system = withBackslash(fs::systemFolder());
    // On NT the all-users Programs folder is read from HKLM, elsewhere the current user's from
    // HKCU; both fall back to the platform's programs menu folder.
    f.programs = system::isNT() ? registryFolder(reg::kLocalMachine, kShellFoldersKey,
                                                 "Common Programs", fs::programsMenuFolder())
                                : registryFolder(reg::kCurrentUser, kShellFoldersKey, "Programs",
                                                 fs::programsMenuFolder());
    f.programFiles = registryFolder(reg::kLocalMachine, kCurrentVersionKey, "ProgramFilesDir",
                                    fs::programFilesFolder());
    return f;
}

// Rejects a leading slash of either kind, any colon (as in a drive) and any component that is
// exactly "..", splitting at both slash kinds. Example: "sub\..\x" fails at its second component,
// while "sub\x" and "a..b" pass.
bool pathStaysInside(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    if (path.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Runs while start <= size, so a trailing separator yields one last empty component; start
    // then passes size and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string_view part = std::string_view(path).substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<Item> parseItem(const std::string& value) {
    if (value.size() < 2 || value[1] != '|') return std::nullopt;
    Item item;
    item.letter = value[0];
    // The body stops at the first tab or carriage return, so anything after either is ignored.
    size_t end = value.find_first_of("\t\r");
    std::string body = value.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    size_t comma = body.find(',');
    // Without a comma the whole body is the path. Example: "T|\bin\app.exe , W|app.ini" gives path
    // "bin\app.exe" and second "W|app.ini".
    item.path = stripLeadingBackslash(trimTrailingBlanks(body.substr(0, comma)));
    if (comma != std::string::npos) {
        std::string second = body.substr(comma + 1);
        // Only the text up to a further comma counts; any third field is dropped.
        second = second.substr(0, second.find(','));
        second.erase(0, second.find_first_not_of(" \t") == std::string::npos
                            ? second.size()
                            : second.find_first_not_of(" \t"));
        item.second = trimTrailingBlanks(second);
    }
    if (!pathStaysInside(item.path)) return std::nullopt;
    if (item.isShortcut()) {
        if (item.second.size() < 2 || item.second[1] != '|') return std::nullopt;
        // A shortcut's target is checked the same way once its letter and bar are removed; whether
        // that letter has a folder is checked by readItems.
        if (!pathStaysInside(stripLeadingBackslash(item.second.substr(2)))) return std::nullopt;
    }
    return item;
}

bool hasBaseFolder(char letter, bool hasTarget) {
    // "T" counts only when the script names a target; any letter outside the list has no folder.
    return letter == 'T' ? hasTarget : std::string_view("WESQCLP").find(letter) != std::string_view::npos;
}

// Unknown letters give an empty string, so destination would be the bare path; readItems refuses
// such items through hasBaseFolder.
std::string baseFolder(char letter, const Folders& folders) {
    switch (letter) {
        case 'T':
            return folders.target;
        case 'W':
        case 'E':
            return folders.windows;
        case 'S':
        case 'Q':
        case 'C':
        case 'L':
            return folders.system;
        case 'P':
            return folders.programs;
        default:
            return {};
    }
}

std::string destination(char letter, const std::string& path, const Folders& folders) {
    return baseFolder(letter, folders) + stripLeadingBackslash(path);
}

std::optional<std::string> shortcutTarget(const Item& item, const Folders& folders) {
    if (item.second.size() < 2 || item.second[1] != '|') return std::nullopt;
    return destination(item.second[0], item.second.substr(2), folders);
}

std::optional<std::string> acceptedTargetFolder(const std::string& typed) {
    // Example: "C:\" (three characters) is refused, while "C:\App" is answered as "C:\App\".
    if (typed.size() <= 3 || typed[1] != ':' || typed[2] != '\\') return std::nullopt;
    return typed.back() == '\\' ? typed : typed + '\\';
}

char logLetter(char itemLetter) {
    switch (itemLetter) {
        case 'C':
        case 'E':
        case 'L':
        case 'Q':
        case 'S':
            return itemLetter;
        default:
            return 'F';
    }
}

bool installsOnPlatform(char letter, bool nt) {
    if (letter == 'S' || letter == 'E') return !nt;
    if (letter == 'Q') return nt;
    return true;
}

}  // namespace vexa::installer
