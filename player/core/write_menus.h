// The write-mode and write-speed menus and the web links menu of frmMenus: their set-up from
// the settings and the recorder's speeds, and the entries' actions.
#pragma once

#include <QObject>
#include <cstdint>

#include "player/core/player_state.h"

class QAction;

namespace lumetra {

class MainWindow;

// Write modes ("Mode") and the highest-speed marker ("Speed").
inline constexpr uint32_t kModeTest = 16;
inline constexpr uint32_t kModeRecord = 32;
inline constexpr uint32_t kModeTestThenRecord = 63;
inline constexpr uint32_t kSpeedHighest = 0x80000000u;

// The two fixed entries of the web links menu: the vendor's home page (first) and the engine
// maker's home page (last).
inline constexpr char kVendorHomePage[] = "http://www.vexa.example/";
inline constexpr char kMakerHomePage[] = "http://www.xv-engine.example/";

class WriteMenus : public QObject {
    Q_OBJECT
  public:
    WriteMenus(MainWindow& window, const PlayerState& state);

    // The menus' set-up when the menus are loaded: speeds, mode, web links.
    void setUp();
    // Shows the speeds the current recorder offers and marks the stored one; also run when
    // Preferences change the recorder.
    void SetupSpeedMenu();
    void SetWriteMode(uint32_t mode);
    void SetWriteSpeed(uint32_t speed);
    // Checks exactly the entry of the speed (0 and kSpeedHighest: "&Max").
    void markSpeed(uint32_t speed);
    void setupWebLinks();

    // Last entries of the recorder's speed lists; 0 when unknown.
    int32_t highestWriteSpeed() const { return highestWrite_; }
    int32_t highestRewriteSpeed() const { return highestRewrite_; }

  private:
    QAction* speedEntry(uint32_t speed) const;
    void setupModeMenu();

    MainWindow& window_;
    const PlayerState& state_;
    int32_t highestWrite_ = 0;
    int32_t highestRewrite_ = 0;
};

}  // namespace lumetra
