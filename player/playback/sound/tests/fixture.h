// The main window with the lists, the kit and the sound parts, in a fresh system root with the
// player's settings key; message boxes are logged.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/testing/qt_application.h"
#include "platform/testing/testing.h"
#include "player/core/lists.h"
#include "player/core/player_state.h"
#include "player/core/settings.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/equalizer.h"
#include "player/playback/sound/playback.h"
#include "player/playback/sound/sound_kit.h"
#include "player/playback/sound/volume.h"

namespace lumetra::testing {

class SoundWindow : public ::testing::Test {
  protected:
    // Each test starts from a fresh root. The settings key is created under the local machine so
    // the player's settings calls find it, and the handle is closed at once since only the key's
    // existence matters. The log variable points message-box logging at boxes.log in the root.
    void SetUp() override {
        vexa::testing::qtApplication();
        vexa::reg::Key key = 0;
        ASSERT_EQ(vexa::reg::createKey(vexa::reg::kLocalMachine, settings::kKeyPath, &key), 0u);
        vexa::reg::closeKey(key);
        log_ = root_.path() / "boxes.log";
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
        std::filesystem::create_directories(root_.path() / "drive_c/Program Files/Vexa/Lumetra");
    }
    // The parts, made after a test has put its settings in place.
    void build() {
        // The window comes first because every part binds to its named controls. Volume is given
        // the kit's file reader, and Playback comes last since it takes the lists, kit and volume.
        // Settings load only after all parts exist, so a test must write any settings it needs
        // before calling build.
        window_ = std::make_unique<MainWindow>();
        lists_ = new PlayerLists(*window_, state_, dialogs_);
        kit_ = std::make_unique<SoundKit>(*window_);
        volume_ = std::make_unique<Volume>(*window_, kit_->AudioFile);
        // The equalizer's callback only counts, in clicks_.
        equalizer_ = std::make_unique<Equalizer>(*window_, kit_->EQ, [this] { ++clicks_; });
        playback_ = std::make_unique<Playback>(*window_, *lists_, *kit_, *volume_, state_);
        playback_->loadSettings();
        volume_->loadSettings();
        equalizer_->loadSettings();
    }
    // Playback is stopped before anything is freed. The parts then go in the reverse of build's
    // order, so each goes before the objects it was given by reference. The check and the resets
    // make a second call harmless, which lets a test tear down and build again in a loop.
    void TearDown() override {
        if (playback_) playback_->StopPlayback();
        playback_.reset();
        equalizer_.reset();
        volume_.reset();
        kit_.reset();
        window_.reset();
        unsetenv("VEXA_MSGBOX_LOG");
        unsetenv("VEXA_MSGBOX_SCRIPT");
    }

    template <class T = ImageArea>
    T* control(const QString& name) {
        return window_->control<T>(name);
    }
    // A tone made by sox in the root; answers its Windows path.
    QString tone(const std::string& name, const char* seconds = "1") {
        const auto path = root_.path() / name;
        // A 440 Hz stereo 16-bit sine at 44100 Hz. EXPECT is used rather than ASSERT, so a failed
        // sox run is reported and the path is still returned.
        EXPECT_EQ(vexa::process::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                      path.string(), "synth", seconds, "sine", "440"})
                      .exitCode,
                  0);
        // The player takes Windows paths, so the root path is converted.
        return QString::fromStdString(vexa::fs::toWindows(path));
    }
    QString junk(const std::string& name) {
        const auto path = root_.path() / name;
        // Text under an audio extension, for files that must be refused.
        std::ofstream(path) << "not a sound at all";
        return QString::fromStdString(vexa::fs::toWindows(path));
    }
    // The shown name is the part after the last backslash, so C:\music\a.wav lists as a.wav.
    void add(const QString& path) { lists_->addToPlayList(path, path.section('\\', -1)); }
    int count() { return lists_->playList()->topLevelItemCount(); }
    std::string boxes() { return vexa::testing::readFile(log_); }
    void press(ImageArea* area, Qt::MouseButton button = Qt::LeftButton) {
        // Point (2, 2) lies just inside the area's top-left corner, so the press lands on the
        // area.
        QTest::mousePress(area, button, {}, QPoint(2, 2));
    }
    void release(ImageArea* area, Qt::MouseButton button = Qt::LeftButton,
                 QPoint at = QPoint(2, 2)) {
        QTest::mouseRelease(area, button, {}, at);
    }
    void click(ImageArea* area, Qt::MouseButton button = Qt::LeftButton) {
        press(area, button);
        release(area, button);
    }
    // Lets the window run until the condition holds or the time is up.
    template <class Condition>
    bool waitFor(Condition condition, int ms = 5000) {
        // Answers false when ms pass without the condition holding, so tests wrap it in
        // EXPECT_TRUE.
        return QTest::qWaitFor(condition, ms);
    }

    vexa::testing::TempRoot root_;
    std::filesystem::path log_;
    PlayerState state_;
    ListDialogs dialogs_;
    std::unique_ptr<MainWindow> window_;
    PlayerLists* lists_ = nullptr;
    std::unique_ptr<SoundKit> kit_;
    std::unique_ptr<Volume> volume_;
    std::unique_ptr<Equalizer> equalizer_;
    std::unique_ptr<Playback> playback_;
    int clicks_ = 0;
};

}  // namespace lumetra::testing
