/*
 * Builds the write-mode, write-speed and web links menus. The constructor connects each mode entry
 * and each choosable speed entry to a handler that stores its value in the settings and checks the
 * entry; a chosen web link opens its text. setUp then reads the stored Speed and Mode, writing
 * defaults where they are missing. It asks the engine for state_.currentRecorder's write and
 * rewrite speeds, shows only the offered entries and remembers the highest. Finally it fills the
 * web links menu from the registry between the two fixed home pages.
 */
#include "player/core/write_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <array>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "player/core/engine_link.h"
#include "player/core/settings.h"
#include "player/playback/shell/main_window.h"

namespace lumetra {
namespace {

struct SpeedEntry {
    uint32_t speed;
    const char* name;
};
// Entries whose visibility follows the recorder's speed list; "&1x" and "&Max" always show.
constexpr SpeedEntry kListedSpeeds[] = {
    {2, "mnuSpeed2"}, {4, "mnuSpeed4"}, {6, "mnuSpeed6"}, {8, "mnuSpeed8"}};
// Entries that write a speed when chosen ("&8x" does nothing and is never checked).
constexpr SpeedEntry kChoosableSpeeds[] = {
    {0, "mnuSpeedMax"}, {6, "mnuSpeed6"}, {4, "mnuSpeed4"}, {2, "mnuSpeed2"}, {1, "mnuSpeed1"}};

struct ModeEntry {
    uint32_t mode;
    const char* name;
};
constexpr ModeEntry kModes[] = {{kModeTest, "mnuModeTest"},
                                {kModeRecord, "mnuModeRecord"},
                                {kModeTestThenRecord, "mnuModeTestRecord"}};

// The speed buffer holds 64 entries plus one zero-initialised spare slot; the copy loop never
// reads past entry 64.
constexpr int kSpeedListLength = 64;
constexpr uint32_t kLinkBufferBytes = 128;

// The recorder's zero-terminated speed list; empty when the engine refuses.
std::vector<int32_t> speedList(int32_t ordinal, int32_t unit) {
    std::array<int32_t, kSpeedListLength + 1> speeds{};
    // A negative engine result means refusal and gives an empty list.
    if (callEngine<XvGetSpeedsProc>(ordinal, unit, speeds.data()) < 0) return {};
    std::vector<int32_t> list;
    // The copy stops at the first zero. For example, {2, 4, 8, 0, …} gives {2, 4, 8}.
    for (int i = 0; i < kSpeedListLength && speeds[i] != 0; ++i) list.push_back(speeds[i]);
    return list;
}

// The values of the "Web Links" subkey in enumeration order, each cut at its first NUL; the
// enumeration stops at its first failure.
std::vector<std::string> webLinks() {
    std::vector<std::string> links;
    vexa::reg::Key key = 0;
    if (vexa::reg::openKey(vexa::reg::kLocalMachine, settings::kWebLinksPath, &key) !=
        vexa::reg::kSuccess) {
        return links;
    }
    std::string name;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; vexa::reg::enumValue(key, i, &name, nullptr, &data) == vexa::reg::kSuccess;
         ++i) {
        // A value longer than 128 bytes ends the enumeration, so that value and every value after
        // it are left out.
        if (data.size() > kLinkBufferBytes) break;
        std::string text(data.begin(), data.end());
        links.push_back(text.substr(0, text.find('\0')));
    }
    vexa::reg::closeKey(key);
    return links;
}

}  // namespace

WriteMenus::WriteMenus(MainWindow& window, const PlayerState& state)
    : QObject(&window), window_(window), state_(state) {
    Menus& menus = window_.menus();
    for (const ModeEntry& entry : kModes) {
        connect(menus.action(entry.name), &QAction::triggered, this,
                [this, mode = entry.mode] { SetWriteMode(mode); });
    }
    for (const SpeedEntry& entry : kChoosableSpeeds) {
        connect(menus.action(entry.name), &QAction::triggered, this,
                [this, speed = entry.speed] { SetWriteSpeed(speed); });
    }
    // "&8x" leaves its action group and becomes uncheckable, so it never shows a check and
    // choosing it cannot clear the checked speed.
    QAction* eight = menus.action("mnuSpeed8");
    if (eight->actionGroup()) eight->actionGroup()->removeAction(eight);
    eight->setCheckable(false);
    connect(window_.menus().submenu("mnuWebLinks"), &QMenu::triggered, this,
            [](QAction* entry) { vexa::shell::openWithDesktop(entry->text().toStdString()); });
}

void WriteMenus::setUp() {
    SetupSpeedMenu();
    setupModeMenu();
    setupWebLinks();
}

QAction* WriteMenus::speedEntry(uint32_t speed) const {
    for (const SpeedEntry& entry : kChoosableSpeeds) {
        if (entry.speed == speed) return window_.menus().action(entry.name);
    }
    return nullptr;
}

void WriteMenus::markSpeed(uint32_t speed) {
    // 0 and kSpeedHighest both map to "&Max", which kChoosableSpeeds lists with speed 0. Speeds
    // missing from that table, such as 8, check nothing.
    QAction* entry = speedEntry(speed == kSpeedHighest ? 0 : speed);
    if (entry) entry->setChecked(true);
}

void WriteMenus::SetupSpeedMenu() {
    // A missing Speed is stored as kSpeedHighest.
    uint32_t stored = kSpeedHighest;
    if (const auto speed = settings::readDword("Speed")) {
        stored = *speed;
    } else {
        settings::writeDword("Speed", stored);
    }
    const std::vector<int32_t> speeds = speedList(XV_ORD_GET_WRITE_SPEEDS, state_.currentRecorder);
    for (const SpeedEntry& entry : kListedSpeeds) {
        // A listed entry is shown only if the recorder's write list contains its speed.
        window_.menus()
            .action(entry.name)
            ->setVisible(std::find(speeds.begin(), speeds.end(), int32_t(entry.speed)) !=
                         speeds.end());
    }
    // The highest speed is the last list entry, or 0 for an empty list. stored is widened to
    // int64, so kSpeedHighest, which is 2147483648 when widened, beats any int32 and stays marked
    // as Max. Traces: with a highest of 8 and stored 4, 4 is marked; with a highest of 4 and
    // stored 8, Max is marked; with an empty list, any positive stored speed becomes Max.
    highestWrite_ = speeds.empty() ? 0 : speeds.back();
    const uint32_t marked = highestWrite_ < int64_t{stored} ? kSpeedHighest : stored;
    // A stored 6 that the recorder does not list is rewritten to Max. Marked values other than 1,
    // 2, 4, 6 and Max, including 0, leave no entry checked.
    if (marked == 6 && !window_.menus().action("mnuSpeed6")->isVisible()) {
        settings::writeDword("Speed", kSpeedHighest);
        markSpeed(kSpeedHighest);
    } else if (marked == 1 || marked == 2 || marked == 4 || marked == 6 ||
               marked == kSpeedHighest) {
        markSpeed(marked);
    }
    const std::vector<int32_t> rewrite =
        speedList(XV_ORD_GET_REWRITE_SPEEDS, state_.currentRecorder);
    // An empty rewrite list keeps the previous highestRewrite_.
    if (!rewrite.empty()) highestRewrite_ = rewrite.back();
}

void WriteMenus::setupModeMenu() {
    // With no stored Mode, kModeTestThenRecord (63) is stored and checked. A stored mode missing
    // from kModes checks nothing.
    uint32_t mode = kModeTestThenRecord;
    if (const auto stored = settings::readDword("Mode")) {
        mode = *stored;
    } else {
        settings::writeDword("Mode", mode);
    }
    for (const ModeEntry& entry : kModes) {
        if (entry.mode == mode) window_.menus().action(entry.name)->setChecked(true);
    }
}

void WriteMenus::SetWriteMode(uint32_t mode) {
    settings::writeDword("Mode", mode);
    for (const ModeEntry& entry : kModes) {
        if (entry.mode == mode) window_.menus().action(entry.name)->setChecked(true);
    }
}

void WriteMenus::SetWriteSpeed(uint32_t speed) {
    settings::writeDword("Speed", speed);
    markSpeed(speed);
}

void WriteMenus::setupWebLinks() {
    QMenu* menu = window_.menus().submenu("mnuWebLinks");
    // The menu is cleared first, so repeated set-ups do not duplicate links.
    menu->clear();
    menu->addAction(QString::fromLatin1(kVendorHomePage));
    for (const std::string& link : webLinks()) menu->addAction(QString::fromStdString(link));
    menu->addAction(QString::fromLatin1(kMakerHomePage));
}

}  // namespace lumetra
