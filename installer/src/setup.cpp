/*
 * Loads a setup file: finds the first marker, expands the block after it into the script, verifies
 * the checksum, reads the settings, then reads every item with its block and test-expands each
 * file block, refusing the file at the first failure. Blocks are taken in order, each searched
 * from the end of the previous one, so the script block comes first and file items take the
 * following blocks in item-number order; shortcuts take none. The error text starts as the generic
 * invalid-setup message and is cleared only on success.
 */
#include "installer/src/setup.h"

#include <cstdio>
#include <ctime>

#include "platform/fs/fs.h"
#include "platform/system/system.h"

namespace vexa::installer {
namespace {

// An absent value (read as "<key>") becomes empty, so later tests need only check for emptiness.
std::string given(const Script& script, const char* key) {
    std::string v = script.value(key);
    return Script::given(v) ? v : std::string();
}

char firstLetter(const std::string& value) {
    return value.empty() ? 0 : value[0];
}

// Reads leading digits only and stops at the first other character: "250 MB" gives 250, while ""
// or "x" gives 0.
uint64_t decimal(const std::string& value) {
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// Every item of the script, with its block: the n-th file item owns the n-th block after the
// script block.
bool readItems(SetupFile& file, uint64_t scriptMarker, Setup& setup, std::string* error) {
    uint64_t marker = scriptMarker;
    auto scriptBlock = file.blockAfter(marker);
    if (!scriptBlock) return false;
    marker = scriptBlock->offset + scriptBlock->size;
    char key[8];
    // Numbers without a given value are skipped, so items need not be consecutive, and a gap takes
    // no block.
    for (int n = 1; n <= kMaxItems; ++n) {
        std::snprintf(key, sizeof key, "Item%02d", n);
        std::string value = setup.script.value(key);
        if (!Script::given(value)) continue;
        auto item = parseItem(value);
        // An item with no folder to go to would land wherever the installer was started.
        const bool hasTarget = Script::given(setup.script.value("DirTarget"));
        // For a shortcut the second field's letter must also have a folder; parseItem has already
        // ensured that field has at least two characters, so second[0] exists.
        if (!item || !hasBaseFolder(item->letter, hasTarget) ||
            (item->isShortcut() && !hasBaseFolder(item->second[0], hasTarget))) {
            *error = wrongLineMessage(value);
            return false;
        }
        if (!item->isShortcut()) {
            auto block = file.blockAfter(marker);
            if (!block) {
                *error = kInvalidSetupMessage;
                return false;
            }
            item->block = *block;
            marker = block->offset + block->size;
        }
        // Shortcuts add a fixed weight instead of a size, so progress still moves for them.
        setup.progressWeight += item->weight();
        setup.items.push_back(std::move(*item));
    }
    return true;
}

// Every file item's block expands without error and within the limit.
bool blocksExpand(SetupFile& file, const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (item.isShortcut()) continue;
        // The sink discards the data; only the result code counts, so a damaged or oversized block
        // refuses the file before anything is installed.
        int result = file.explodeBlock(
            item.block, [](const uint8_t*, size_t) { return true; }, kItemOutputLimit);
        if (result != dcl::kOk) return false;
    }
    return true;
}

}  // namespace

std::string wrongLineMessage(const std::string& itemValue) {
    return std::string(kInvalidSetupMessage) + "\n\nWrong line: " + itemValue;
}

std::optional<uint64_t> parseFileDateTime(const std::string& value) {
    int y, mo, d, h, mi, s;
    if (std::sscanf(value.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return std::nullopt;
    }
    // The day is checked only against 1..31, not the month's length; timegm then carries an excess
    // day into the following month.
    if (y < 1980 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59) {
        return std::nullopt;
    }
    struct tm fields {};
    fields.tm_year = y - 1900;
    fields.tm_mon = mo - 1;
    fields.tm_mday = d;
    fields.tm_hour = h;
    fields.tm_min = mi;
    fields.tm_sec = s;
    // The local clock reading as a file time, then to UTC at the 2-second precision.
    uint64_t local = fs::unixToFileTime(timegm(&fields));
    return fs::localToFileTime(local);
}

Settings readSettings(const Script& script, uint64_t setupFileTime) {
    Settings s;
    s.title = script.value("Title");
    s.banner = script.value("Banner");
    s.bannerFontFace = given(script, "BannerFontFace");
    s.dialogsFontFace = given(script, "DialogsFontFace");
    s.dialogsFontSize = int(decimal(given(script, "DialogsFontSize")));
    std::string upgrade = given(script, "Upgrade");
    s.upgrade = Script::yes(upgrade);
    // The file is the value after its first two characters, e.g. "Y,app.exe" gives "app.exe"; it
    // is empty unless the upgrade is on.
    s.upgradeFile = s.upgrade && upgrade.size() > 2 ? upgrade.substr(2) : std::string();
    // Only the first letter is kept, uppercased; an absent value gives 0.
    s.installRwpak = char(std::toupper(uint8_t(firstLetter(given(script, "InstallRwpak")))));
    char uninstaller = firstLetter(given(script, "Uninstaller"));
    // The uninstaller is on unless the value starts with N or n, so an absent value leaves it on.
    s.uninstaller = uninstaller != 'N' && uninstaller != 'n';
    s.uninstallTitle = script.value("UninstallTitle");
    // A missing or unparsable FileDateTime falls back to the setup file's own time.
    s.fileTime = parseFileDateTime(given(script, "FileDateTime")).value_or(setupFileTime);
    s.restartNeeded =
        Script::yes(given(script, system::isNT() ? "NeededRestartNT" : "NeededRestart95"));
    s.backColor = firstLetter(given(script, "BackColor"));
    s.dirTarget = given(script, "DirTarget");
    s.neededSpace = decimal(given(script, "NeededSpace"));
    s.registry = given(script, "Registry");
    s.registryX = given(script, "RegistryX");
    s.registryY = given(script, "RegistryY");
    s.registryNTSys = given(script, "RegistryNTSys");
    s.registryFsd = given(script, "RegistryFsd");
    return s;
}

std::unique_ptr<Setup> loadSetup(const std::filesystem::path& path, std::string* error,
                                 const LoadHooks& hooks) {
    *error = kInvalidSetupMessage;
    SetupFile file(path);
    if (!file.isOpen()) return nullptr;
    auto setup = std::make_unique<Setup>();
    setup->file = path;
    auto first = file.findMarker(0);
    if (!first) return nullptr;
    // The offset of the first marker is kept as the image size.
    setup->imageSize = *first;
    auto scriptBlock = file.blockAfter(*first);
    if (!scriptBlock) return nullptr;
    std::string text;
    // A script that does not expand within kScriptArea refuses the file.
    if (file.explodeBlock(*scriptBlock, &text, kScriptArea) != dcl::kOk) return nullptr;
    setup->script = Script::fromScript(std::move(text));
    // The hook sees the script before the checksum is verified, so it also runs for a file refused
    // afterwards.
    if (hooks.scriptRead) hooks.scriptRead(setup->script);
    if (!file.checksumMatches(hooks.pump)) return nullptr;
    // The setup file's own time, at the 2-second precision of installed file times.
    uint64_t ownTime = fs::lastWriteTime(fs::toWindows(path)).value_or(0);
    // Rounds down to a multiple of 20000000 ticks; an unreadable time becomes 0, which is then the
    // fallback file time.
    setup->settings = readSettings(setup->script, ownTime - ownTime % 20000000);
    if (!readItems(file, *first, *setup, error)) return nullptr;
    if (!blocksExpand(file, setup->items)) return nullptr;
    error->clear();
    return setup;
}

}  // namespace vexa::installer
