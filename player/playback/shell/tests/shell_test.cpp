/*
 * Tests the shell in two layers. First, the pure rules are checked directly: pane layout per mode,
 * toggle transitions, mode resolution against screen height, and the spectrum click cycle. Then
 * the Shell fixture shows a real MainWindow over a temporary settings root, and each test checks
 * one behaviour through the window's public calls, synthetic mouse and key events, and the stored
 * "WinMode" value. Those behaviours are control geometry, mode changes, CD mode, button faces,
 * held keys, exit paths, menu contents, display clicks, credits scrolling and the About pair. The
 * screen height is a fixture field that the window reads on demand, so a test can shrink the
 * screen partway through.
 */
#include <gtest/gtest.h>

#include "platform/testing/qt_application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "player/core/settings.h"
#include "player/playback/shell/about.h"
#include "player/playback/shell/display_toggles.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/shell/window_modes.h"

namespace {

// The rows show how heights add up. The top section plus the strip is 191, the equalizer adds 99
// (290 and 564−465), and the lists add 274. The lists start right below the equalizer (172+99=271)
// or at the equalizer's own top when it is hidden (172). The strip is 19 high, so it starts at
// height−19. listsTop is only checked when the lists show.
TEST(WindowModes, LayoutOfEachMode) {
    const struct {
        int mode;
        int height;
        bool equalizer;
        bool lists;
        int listsTop;
    } cases[] = {
        {lumetra::kAllPanes, 564, true, true, 271},
        {lumetra::kWithLists, 465, false, true, 172},
        {lumetra::kWithEqualizer, 290, true, false, 17},
        {lumetra::kTopOnly, 191, false, false, -102},
    };
    for (const auto& c : cases) {
        const lumetra::PaneLayout layout = lumetra::paneLayout(c.mode);
        EXPECT_EQ(layout.windowHeight, c.height) << c.mode;
        EXPECT_EQ(layout.equalizerShown, c.equalizer) << c.mode;
        EXPECT_EQ(layout.listsShown, c.lists) << c.mode;
        EXPECT_EQ(layout.equalizerTop, 172) << c.mode;
        EXPECT_EQ(layout.bottomTop, c.height - 19) << c.mode;
        if (c.lists) {
            EXPECT_EQ(layout.listsTop, c.listsTop) << c.mode;
        }
    }
}

// Mode 4 shows both panes, 2 only lists, 1 only the equalizer, and 0 neither. Toggling flips one
// pane and keeps the other. For example, toggleLists(4)=1 and toggleEqualizer(0)=1.
TEST(WindowModes, TogglesFollowTheirTransitions) {
    const int stored[] = {4, 2, 1, 0};
    const int equalizer[] = {2, 4, 0, 1};
    const int lists[] = {1, 0, 4, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lumetra::toggleEqualizer(stored[i]), equalizer[i]) << stored[i];
        EXPECT_EQ(lumetra::toggleLists(stored[i]), lists[i]) << stored[i];
    }
}

// Rows are {requested, stored, screen, used}. On a 500-pixel screen, asking for 4 while 2 is
// stored yields 1. Asking for 4 while 4 is stored yields 0. A 564 screen lets 4 through. 3 and −1
// are not modes and give −1.
TEST(WindowModes, SmallScreenShowsOnePaneAtMost) {
    const struct {
        int requested, stored, screen, used;
    } cases[] = {
        {4, 2, 500, 1}, {4, 1, 500, 2}, {2, 4, 500, 0}, {4, 4, 500, 0},
        {1, 2, 500, 1}, {4, 2, 564, 4}, {3, 2, 1000, -1}, {-1, 4, 500, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumetra::resolveWindowMode(c.requested, c.stored, c.screen), c.used)
            << c.requested << " stored " << c.stored << " screen " << c.screen;
    }
}

// From style 0, four clicks step through styles 1 to 4. Only style 3 sets flag and secondNumber 1.
// The fifth click switches off with style 0, and the next click comes back on at style 1.
TEST(SpectrumToggle, StepsThroughItsStylesAndSwitchesOff) {
    lumetra::SpectrumStyle style = lumetra::spectrumFromStored(0u);
    EXPECT_FALSE(style.enabled);
    style.enabled = true;
    for (int click = 1; click <= 4; ++click) {
        style = lumetra::clickSpectrum(style);
        EXPECT_TRUE(style.enabled);
        EXPECT_EQ(style.style, click);
        EXPECT_EQ(style.flag, click == 3);
        EXPECT_EQ(style.secondNumber, click == 3 ? 1 : 0);
    }
    style = lumetra::clickSpectrum(style);
    EXPECT_FALSE(style.enabled);
    EXPECT_EQ(style.style, 0);
    style = lumetra::clickSpectrum(style);
    EXPECT_TRUE(style.enabled);
    EXPECT_EQ(style.style, 1);
}

// With nothing stored, the start is style 3 with the flag set. Stored 2 starts enabled without the
// flag.
TEST(SpectrumToggle, StartsFromTheStoredStyle) {
    EXPECT_EQ(lumetra::spectrumFromStored(std::nullopt).style, 3);
    EXPECT_TRUE(lumetra::spectrumFromStored(std::nullopt).flag);
    EXPECT_FALSE(lumetra::spectrumFromStored(2u).flag);
    EXPECT_TRUE(lumetra::spectrumFromStored(2u).enabled);
}

// The Qt application must exist before any widget is built. The settings key is created and closed
// so that later readDword calls have a key to read. root_ is declared before window_, so it is
// built first and outlives the window.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        vexa::testing::qtApplication();
        vexa::reg::Key key = 0;
        vexa::reg::createKey(vexa::reg::kLocalMachine, lumetra::settings::kKeyPath, &key);
        vexa::reg::closeKey(key);
        window_ = std::make_unique<lumetra::MainWindow>();
        // The lambda reads screenHeight_ on every call, so a later assignment takes effect. The
        // default of 1080 leaves room for both panes.
        window_->setScreenHeightSource([this] { return screenHeight_; });
        window_->show();
    }
    void TearDown() override { window_.reset(); }

    vexa::testing::TempRoot root_;
    int screenHeight_ = 1080;
    std::unique_ptr<lumetra::MainWindow> window_;
};

// Places are relative to each control's pane. For example, EQSlider(10) sits at 106+32·10=426,
// imgUserPreset(4) at y 11+16·3=59, and lblCDTrack(16) at column 3, row 3 of the grid: 292+39=331,
// 44+36=80. The width of 466 matches the bottom border's width.
TEST_F(Shell, ControlsLieWhereTheLayoutPutsThem) {
    const struct {
        const char* name;
        QRect place;
    } cases[] = {
        {"imgPopUpMenu", {10, 6, 15, 15}},      {"imgClose", {445, 5, 16, 16}},
        {"lblTime", {130, 50, 58, 21}},         {"Spectrum", {191, 49, 208, 40}},
        {"Slider", {114, 120, 300, 12}},        {"imgRecord", {272, 136, 43, 30}},
        {"imgEject", {382, 136, 43, 30}},       {"EQSlider(10)", {426, 10, 12, 64}},
        {"imgUserPreset(4)", {60, 59, 29, 14}}, {"lvRecordList", {262, 42, 170, 205}},
        {"imgDemote", {211, 189, 42, 27}},      {"imgShowHideLists", {393, 0, 65, 19}},
        {"lblCDTrack(16)", {331, 80, 12, 13}},
    };
    for (const auto& c : cases) {
        QWidget* widget = window_->control(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.place) << c.name;
    }
    EXPECT_EQ(window_->windowTitle(), "Vexa Lumetra Play & Record");
    EXPECT_EQ(window_->control("imgPlay")->toolTip(), "Play");
    EXPECT_EQ(window_->width(), 466);
}

// Mode 2 hides FrameEQ, puts FrameBottom at 465−19=446, unchecks mnuEQ and stores 2. Mode 3 is
// rejected and leaves the height alone. Toggling the equalizer from 2 gives 4. With doNotStore
// set, the window lays out mode 0 but "WinMode" stays 4.
TEST_F(Shell, ModesResizeTheWindowAndStoreTheMode) {
    EXPECT_EQ(window_->SetWindowMode(2), 2);
    EXPECT_EQ(window_->height(), 465);
    EXPECT_FALSE(window_->control("FrameEQ")->isVisible());
    EXPECT_EQ(window_->control("FrameBottom")->y(), 446);
    EXPECT_FALSE(window_->menus().action("mnuEQ")->isChecked());
    EXPECT_EQ(lumetra::settings::readDword("WinMode"), 2u);

    EXPECT_EQ(window_->SetWindowMode(3), -1);
    EXPECT_EQ(window_->height(), 465);

    window_->ToggleEqualizerPane();
    EXPECT_EQ(window_->height(), 564);
    EXPECT_TRUE(window_->control("imgEQMinimize")->isVisible());
    EXPECT_EQ(lumetra::settings::readDword("WinMode"), 4u);

    EXPECT_EQ(window_->SetWindowMode(0, true), 0);
    EXPECT_EQ(lumetra::settings::readDword("WinMode"), 4u);
}

// Same as the pure rule {4, 2, 500, 1}: with too little screen, asking for both panes from
// lists-only gives equalizer-only, which is 290 high.
TEST_F(Shell, SmallScreenAsksForBothPanesAndGetsOne) {
    window_->SetWindowMode(2);
    screenHeight_ = 540;
    window_->ToggleEqualizerPane();
    EXPECT_EQ(window_->windowMode(), 1);
    EXPECT_EQ(window_->height(), 290);
}

// Neither the direct toggle call nor Ctrl+E changes the mode, and the equalizer's show/hide area
// is disabled.
TEST_F(Shell, CdModeLeavesThePanesAlone) {
    window_->SetWindowMode(4);
    window_->setCdMode(true);
    window_->ToggleListsPane();
    QTest::keyClick(window_.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(window_->windowMode(), 4);
    EXPECT_FALSE(window_->control("imgShowHideEQ")->isEnabled());
}

// imgPlay's faces are 101 and 102. Pressing shows 102 and marks the button. Moving to x 80, past
// the 43-wide button, brings back 101 while it stays marked. Releasing there unmarks it without
// activating. Only a click inside counts.
TEST_F(Shell, ButtonReleasedOutsideDoesNothingAndShowsTheNormalFace) {
    auto* play = window_->control<lumetra::PushButton>("imgPlay");
    int activations = 0;
    QObject::connect(play, &lumetra::PushButton::activated, [&] { ++activations; });

    QTest::mousePress(play, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(play->picture(), 102);
    EXPECT_TRUE(play->marked());
    QMouseEvent away(QEvent::MouseMove, QPointF(80, 10), play->mapToGlobal(QPointF(80, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(play, &away);
    EXPECT_EQ(play->picture(), 101);
    QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(play->picture(), 101);
    EXPECT_FALSE(play->marked());

    QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(activations, 1);
}

// Unavailable shows 312, the third of imgDelete's faces, and a click neither activates the button
// nor changes the face.
TEST_F(Shell, DisabledButtonIgnoresTheMouse) {
    auto* remove = window_->control<lumetra::PushButton>("imgDelete");
    remove->setAvailable(false);
    EXPECT_EQ(remove->picture(), 312);
    int activations = 0;
    QObject::connect(remove, &lumetra::PushButton::activated, [&] { ++activations; });
    QTest::mouseClick(remove, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(remove->picture(), 312);
}

// The keys go to the play list, so the window's rules also see keys aimed at child controls.
// Ctrl+L takes mode 4 to 1. A repeated key-down with no key-up in between is ignored. After
// release, a fresh Ctrl+L takes 1 back to 4.
TEST_F(Shell, HeldKeyDoesNotRepeatItsShortcut) {
    window_->SetWindowMode(4);
    QWidget* target = window_->control("lvPlayList");
    QTest::keyPress(target, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(window_->windowMode(), 1);
    // The key is still held: its next key-down comes with no key-up between.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
    QApplication::sendEvent(target, &again);
    EXPECT_EQ(window_->windowMode(), 1);
    QTest::keyRelease(target, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(window_->windowMode(), 4);
}

// Each of the three paths emits exitRequested exactly once.
TEST_F(Shell, ExitShortcutsAndCloseImage) {
    int exits = 0;
    QObject::connect(window_.get(), &lumetra::MainWindow::exitRequested, [&] { ++exits; });
    QTest::keyClick(window_.get(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_F4, Qt::AltModifier);
    QTest::mouseClick(window_->control("imgClose"), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(exits, 3);
}

// Separators are written as "-". A tab separates each caption from its shortcut text.
TEST_F(Shell, MenuHoldsItsEntriesInOrder) {
    QStringList captions;
    for (QAction* action : window_->menus().main()->actions()) {
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(captions.join('|'),
              "W&rite Mode|Write &Speed|-|&Preferences...|-|Play &Mode|-|&Equalizer\tCtrl+E|"
              "Play&List\tCtrl+L|-|&Web Links|-|&About...|-|E&xit\tCtrl+X");
    EXPECT_EQ(window_->menus().main()->defaultAction()->objectName(), "mnuExit");
    EXPECT_TRUE(window_->menus().action("mnuModeTestRecord")->isChecked());
    EXPECT_TRUE(window_->menus().action("mnuSpeedMax")->isChecked());
    EXPECT_TRUE(window_->menus().action("mnuMP3Player")->isChecked());
}

// Pressing and releasing Alt alone opens the menu. A key pressed while Alt is down cancels that.
TEST_F(Shell, AppsKeyAndLoneAltOpenTheMenu) {
    QTest::keyClick(window_.get(), Qt::Key_Menu);
    EXPECT_TRUE(window_->menus().main()->isVisible());
    window_->menus().main()->hide();
    QTest::keyPress(window_.get(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window_.get(), Qt::Key_Alt);
    EXPECT_TRUE(window_->menus().main()->isVisible());
    window_->menus().main()->hide();
    // Alt used with another key is no lone Alt.
    QTest::keyPress(window_.get(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(window_.get(), Qt::Key_F5, Qt::AltModifier);
    QTest::keyRelease(window_.get(), Qt::Key_Alt);
    EXPECT_FALSE(window_->menus().main()->isVisible());
}

// Style 4 is the last style, so the first click switches the display off and the second comes back
// at style 1. Scope starts enabled, and one click turns it off.
TEST_F(Shell, SpectrumAndScopeClicks) {
    window_->setSpectrumStyle(lumetra::spectrumFromStored(4u));
    QTest::mouseClick(window_->control("Spectrum"), Qt::LeftButton);
    EXPECT_FALSE(window_->spectrumStyle().enabled);
    QTest::mouseClick(window_->control("Spectrum"), Qt::LeftButton);
    EXPECT_EQ(window_->spectrumStyle().style, 1);
    QTest::mouseClick(window_->control("Scope"), Qt::LeftButton);
    EXPECT_FALSE(window_->scopeEnabled());
}

// Credits start at offset 83 and move one step per call. After 83 + textHeight + 1 steps they are
// back at the start, and the next step continues from there.
TEST_F(Shell, CreditsScrollInALoop) {
    lumetra::Credits credits;
    const int start = credits.offset();
    EXPECT_EQ(start, 83);
    const int cycle = 83 + credits.textHeight() + 1;
    for (int step = 0; step < cycle; ++step) credits.scrollStep();
    EXPECT_EQ(credits.offset(), start);
    credits.scrollStep();
    EXPECT_EQ(credits.offset(), start - 1);
}

// The credits sit 3 right and 218 down from the splash. A click on them closes About. Deferred
// deletes are run so that the QPointer to the splash reads as null.
TEST_F(Shell, AboutShowsSplashAndCreditsBelowIt) {
    window_->showAbout();
    ASSERT_TRUE(window_->aboutSplash());
    ASSERT_TRUE(window_->aboutCredits());
    EXPECT_EQ(window_->aboutCredits()->pos(), window_->aboutSplash()->pos() + QPoint(3, 218));
    QTest::mouseClick(window_->aboutCredits(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window_->aboutSplash());
}

}  // namespace
