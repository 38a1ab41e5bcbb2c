/*
 * Tests the CD player end to end against a virtual recorder drive: first FormatTime's rounding,
 * then CdMode tests that press a disc image of audio or data tracks, enter CD mode on drive E: and
 * drive the player through its buttons, timers and device commands. The suite shares one temporary
 * system root, while each test builds a fresh window, lists, kit, volume, playback and CD player
 * in the order Sound uses. Track lengths are in units of which 750 make ten seconds, so 75 make
 * one second.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <set>

#include "controls/include/hlvcontrols/slider.h"
#include "platform/mci/mci.h"
#include "platform/mci/tests/audio_disc.h"
#include "platform/scsi/vdrive/store.h"
#include "player/playback/sound/cd_player.h"
#include "player/playback/sound/tests/fixture.h"

namespace lumetra {
namespace {

using vexa::testing::DiscTrack;

TEST(FormatTime, RoundsHalvesToEvenAndSignsNegatives) {
    struct Case {
        int64_t ms;
        const char* text;
    };
    // Halves round to even: 2500 ms gives 0:02 and 3500 ms gives 0:04, while 59500 rounds up to
    // 1:00; minutes are not folded into hours, so an hour reads 60:00.
    for (const Case& c : {Case{125000, "2:05"},
                          {-7000, "-0:07"},
                          {0, "0:00"},
                          {2500, "0:02"},
                          {3500, "0:04"},
                          {59499, "0:59"},
                          {59500, "1:00"},
                          {3600000, "60:00"}}) {
        EXPECT_EQ(FormatTime(c.ms), c.text) << c.ms;
    }
}

// One system root for the program: the host bus keeps its units for the process's life.
class CdMode : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        vexa::testing::qtApplication();
        root_ = new vexa::testing::TempRoot(vexa::testing::TempRoot::kInitialised);
        // The recorder is added and the bus rescanned so drive E: exists before any test presses a
        // disc into it.
        ASSERT_TRUE(vexa::vdrive::addDefaultRecorder().ok());
        vexa::scsi::HostBus::instance().rescan();
        vexa::reg::Key key = 0;
        // Creates the settings key once for the suite, so tests that write settings find it in
        // place.
        ASSERT_EQ(vexa::reg::createKey(vexa::reg::kLocalMachine, settings::kKeyPath, &key), 0u);
        vexa::reg::closeKey(key);
    }
    static void TearDownTestSuite() { delete root_; }
    void SetUp() override {
        log_ = root_->path() / "boxes.log";
        // The log is removed before each test, so boxes() holds only the message boxes this test
        // raised, which the environment variable sends to that file.
        std::filesystem::remove(log_);
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
        window_ = std::make_unique<MainWindow>();
        lists_ = new PlayerLists(*window_, state_, {});
        kit_ = std::make_unique<SoundKit>(*window_);
        volume_ = std::make_unique<Volume>(*window_, kit_->AudioFile);
        playback_ = std::make_unique<Playback>(*window_, *lists_, *kit_, *volume_, state_);
        cd_ = std::make_unique<CdPlayer>(*window_, *playback_, *volume_, *lists_);
        // Only the volume's settings are loaded here.
        volume_->loadSettings();
    }
    void TearDown() override {
        // The CD is stopped first; the objects then go in reverse order of construction, since
        // each later one holds references to earlier ones.
        cd_->CDStop();
        cd_.reset();
        playback_.reset();
        volume_.reset();
        kit_.reset();
        window_.reset();
        // Closes the device alias in case the player left it open, so the next test starts without
        // it.
        vexa::mci::sendString("close cd");
        unsetenv("VEXA_MSGBOX_LOG");
    }
    // Presses the disc, enters CD mode on E: and lets the presence timer find it.
    void enterWith(const std::vector<DiscTrack>& tracks) {
        ASSERT_TRUE(vexa::testing::pressDisc(root_->path(), tracks));
        // presentTick is run by hand instead of waiting for the presence timer, so the disc is
        // known when this returns.
        cd_->EnterCDMode('E');
        cd_->presentTick();
        ASSERT_TRUE(cd_->discPresent());
    }
    QString text(const QString& label) { return window_->control<QLabel>(label)->text(); }
    bool shown(const QString& name) { return window_->control(name)->isVisibleTo(window_.get()); }
    std::string boxes() { return vexa::testing::readFile(log_); }
    void click(const char* name) {
        auto* area = window_->control<ImageArea>(name);
        emit area->released(Qt::LeftButton, true);
    }
    void pushed(const char* name) { emit window_->control<PushButton>(name)->activated(); }
    // Waits until the device plays the track (by its position) and a status tick shows it.
    bool playingTrack(int track) {
        return QTest::qWaitFor(
            [&] {
                // Each poll runs a status tick itself, and the wait ends only when the device's
                // track and the lblPlaying label agree.
                cd_->statusTick();
                return cd_->currentTrack() == track &&
                       text("lblPlaying") == QStringLiteral("Track %1").arg(track);
            },
            5000);
    }
    // The tracks seen playing until the player stops by itself (within 15 s).
    std::set<int> tracksPlayedUntilStopped() {
        std::set<int> played;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Track 0 is skipped; the set keeps neither order nor repeats, so it shows which
                // tracks played, not how often.
                if (cd_->currentTrack()) played.insert(cd_->currentTrack());
                return !cd_->playing();
            },
            15000));
        return played;
    }

    static vexa::testing::TempRoot* root_;
    std::filesystem::path log_;
    PlayerState state_;
    std::unique_ptr<MainWindow> window_;
    PlayerLists* lists_ = nullptr;
    std::unique_ptr<SoundKit> kit_;
    std::unique_ptr<Volume> volume_;
    std::unique_ptr<Playback> playback_;
    std::unique_ptr<CdPlayer> cd_;
};

vexa::testing::TempRoot* CdMode::root_ = nullptr;

TEST_F(CdMode, AnAudioDiscShowsItsKindLengthAndTrackButtons) {
    // Three two-second tracks: of the 16 track labels only 1 to 3 show, and while stopped the time
    // label holds the disc's length.
    enterWith({{true, 150}, {true, 150}, {true, 150}});
    EXPECT_TRUE(window_->cdMode());
    EXPECT_EQ(text("lblCDType"), "Audio CD");
    EXPECT_EQ(cd_->firstAudioTrack(), 1);
    EXPECT_EQ(cd_->trackCount(), 3);
    EXPECT_EQ(text("lblTime"), FormatTime(cd_->discLength()));
    for (int t = 1; t <= 16; ++t)
        EXPECT_EQ(shown(QStringLiteral("lblCDTrack(%1)").arg(t)), t <= 3) << t;
    EXPECT_TRUE(shown("imgCDPlay"));
    // CD mode hides the spectrum, gives eject the CD tooltip, disables the equalizer menu and
    // checks the CD player menu.
    EXPECT_FALSE(shown("Spectrum"));
    EXPECT_EQ(window_->control("imgEject")->toolTip(), "Eject CD");
    EXPECT_FALSE(window_->menus().action("mnuEQ")->isEnabled());
    EXPECT_TRUE(window_->menus().action("mnuCDPlayer")->isChecked());
}

TEST_F(CdMode, PlayNextAndPreviousWithinTwoSeconds) {
    // Eight-second tracks, so no track ends by itself during the test.
    enterWith({{true, 600}, {true, 600}, {true, 600}});
    pushed("imgPlay");
    EXPECT_TRUE(cd_->playing());
    EXPECT_TRUE(shown("imgPause"));
    // 51 is kStatusPlaying, as 50 below is kStatusStopped.
    EXPECT_EQ(window_->control<ImageArea>("imgPlayStatus")->picture(), 51);
    ASSERT_TRUE(playingTrack(1));
    cd_->CDNext();
    ASSERT_TRUE(playingTrack(2));
    cd_->CDPrevious();  // within the first two seconds: the previous track
    ASSERT_TRUE(playingTrack(1));
    cd_->CDNext();
    ASSERT_TRUE(playingTrack(2));
    // 2.3 s puts the position past the two-second window, so previous restarts the current track
    // instead of going back.
    QTest::qWait(2300);
    cd_->CDPrevious();  // later: the same track from its start
    ASSERT_TRUE(playingTrack(2));
    cd_->statusTick();
    // After the restart, the slider, refreshed by the status tick, reads below 1500.
    EXPECT_LT(window_->control<HlvSlider>("Slider")->Value(), 1500);
    pushed("imgStop");
    EXPECT_FALSE(cd_->playing());
    EXPECT_EQ(text("lblPlaying"), "");
    EXPECT_EQ(window_->control<ImageArea>("imgPlayStatus")->picture(), 50);
}

TEST_F(CdMode, PreviousOnTheFirstTrackNeedsRepeat) {
    // Without repeat, previous on track 1 restarts track 1; with repeat it wraps to the last
    // track, here 2.
    enterWith({{true, 600}, {true, 150}});
    cd_->CDPlay();
    ASSERT_TRUE(playingTrack(1));
    cd_->CDPrevious();
    ASSERT_TRUE(playingTrack(1));
    click("imgRpt");
    cd_->CDPrevious();
    EXPECT_TRUE(playingTrack(2));
}

TEST_F(CdMode, AMixedModeDiscStartsAtTrackTwoAndNeverOffersTrackOne) {
    // Track 1 is data, so the first audio track is 2 and play starts there.
    enterWith({{false, 300}, {true, 300}, {true, 300}});
    EXPECT_EQ(text("lblCDType"), "Mixed Mode CD");
    EXPECT_EQ(cd_->firstAudioTrack(), 2);
    EXPECT_FALSE(shown("lblCDTrack(1)"));
    EXPECT_TRUE(shown("lblCDTrack(2)"));
    cd_->CDPlay();
    ASSERT_TRUE(playingTrack(2));
    click("imgRpt");
    cd_->CDPrevious();  // the first audio track goes round to the last with repeat
    EXPECT_TRUE(playingTrack(3));
    click("imgRnd");  // shuffle on: stop and start again in a new order
    // Six next presses over the two audio tracks must never land on the data track.
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(cd_->currentTrack(), 2);
        cd_->CDNext();
    }
}

TEST_F(CdMode, MoreThanSixteenTracksPlayButOnlySixteenButtonsShow) {
    // Eighteen one-second tracks: sixteen next presses from track 1 reach track 17, past the last
    // track button.
    enterWith(std::vector<DiscTrack>(18, DiscTrack{true, 75}));
    EXPECT_EQ(cd_->trackCount(), 18);
    EXPECT_TRUE(shown("lblCDTrack(16)"));
    cd_->CDPlay();
    for (int t = 1; t < 17; ++t) cd_->CDNext();
    EXPECT_TRUE(playingTrack(17));
}

TEST_F(CdMode, DoubleClickingATrackPlaysItAloneAndStopsAtItsEnd) {
    enterWith({{true, 75}, {true, 75}, {true, 600}});
    // Double-clicking track 2's label plays that one-second track alone; the device then has up to
    // eight seconds to stop by itself.
    QTest::mouseDClick(window_->control<QLabel>("lblCDTrack(2)"), Qt::LeftButton);
    EXPECT_TRUE(cd_->playing());
    EXPECT_EQ(cd_->currentTrack(), 2);
    QString mode;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::string answer;
            vexa::mci::sendString("status cd mode", &answer);
            return answer == "stopped";
        },
        8000));
    // The stopped position must not pass the start of track 3, so play ended at track 2's end.
    std::string position;
    vexa::mci::sendString("status cd position track 3", &position);
    std::string now;
    vexa::mci::sendString("status cd position", &now);
    EXPECT_LE(std::stol(now), std::stol(position));
}

TEST_F(CdMode, ABackwardSeekPastTheStartGoesToTheFirstAudioTrack) {
    enterWith({{true, 600}, {true, 150}});
    cd_->CDPlay();
    ASSERT_TRUE(playingTrack(1));
    // Half a second in: the first step back goes past the start.
    ASSERT_EQ(vexa::mci::sendString("play cd from 500"), vexa::mci::kOk);
    // Pressing seek down pauses the device; the ticks then walk the position back and stop at 0.
    emit window_->control<ImageArea>("imgSeekDown")->pressed(Qt::LeftButton);
    EXPECT_TRUE(cd_->paused());
    std::string mode;
    vexa::mci::sendString("status cd mode", &mode);
    EXPECT_EQ(mode, "paused");
    // The first tick takes the position, the next ones move back until the start.
    std::string position;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            vexa::mci::sendString("status cd position", &position);
            return position == "0";
        },
        5000))
        << position;
    // Releasing the button ends the pause, and the device plays again.
    emit window_->control<ImageArea>("imgSeekDown")->released(Qt::LeftButton, true);
    EXPECT_FALSE(cd_->paused());
    vexa::mci::sendString("status cd mode", &mode);
    EXPECT_EQ(mode, "playing");
}

TEST_F(CdMode, TheEndOfTheDiscStopsOrWithRepeatStartsAgain) {
    // Two tracks of 38 units, about half a second each, so the disc ends well within the
    // six-second wait.
    enterWith({{true, 38}, {true, 38}});
    cd_->CDPlay();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !cd_->playing(); }, 6000));  // the status timer stops it
    // Once stopped, the time label shows the disc's length again.
    EXPECT_EQ(text("lblTime"), FormatTime(cd_->discLength()));
    click("imgRpt");
    cd_->CDPlay();
    ASSERT_TRUE(playingTrack(2));
    // With repeat on, play runs past the last track into track 1 instead of stopping.
    EXPECT_TRUE(playingTrack(1));  // past the end: the first track again
    EXPECT_TRUE(cd_->playing());
}

TEST_F(CdMode, ShufflePlaysEachTrackAloneAndStopsAtTheEndOfTheOrder) {
    // Three half-second tracks in shuffle: each plays once alone, and the player stops after the
    // last in the order.
    enterWith({{true, 38}, {true, 38}, {true, 38}});
    click("imgRnd");
    cd_->CDPlay();
    EXPECT_EQ(tracksPlayedUntilStopped(), (std::set<int>{1, 2, 3}));
}

TEST_F(CdMode, PauseThenPlayResumes) {
    enterWith({{true, 600}});
    cd_->CDPlay();
    // Pausing also stops the status timer, and the status picture shows 52, kStatusPaused.
    pushed("imgPause");
    EXPECT_TRUE(cd_->paused());
    EXPECT_FALSE(cd_->tmrCDStatus().isActive());
    EXPECT_EQ(window_->control<ImageArea>("imgPlayStatus")->picture(), 52);
    pushed("imgPlay");
    EXPECT_TRUE(cd_->playing());
    std::string mode;
    vexa::mci::sendString("status cd mode", &mode);
    EXPECT_EQ(mode, "playing");
}

TEST_F(CdMode, DataDiscsAndEmptyDrivesPlayNothing) {
    // A single data track: the type reads Data CD, and play does nothing.
    enterWith({{false, 300}});
    EXPECT_EQ(text("lblCDType"), "Data CD");
    pushed("imgPlay");
    EXPECT_FALSE(cd_->playing());
    // Eject opens the drive; the next presence tick finds no disc, resets the time to 0:00 and
    // hides the track labels.
    pushed("imgEject");
    cd_->presentTick();
    EXPECT_EQ(text("lblCDType"), "No disc");
    EXPECT_EQ(text("lblTime"), "0:00");
    EXPECT_FALSE(shown("lblCDTrack(1)"));
    // Closes the door the eject opened.
    vexa::mci::sendString("set cd door closed");
}

TEST_F(CdMode, AStoredDefaultDriveThatHoldsNoCdFallsBackToTheDefaultDevice) {
    ASSERT_TRUE(vexa::testing::pressDisc(root_->path(), {{true, 150}}));
    // Q is stored as the default drive but holds no CD; with drive code 0 the player still finds
    // the disc through the default device and shows no message box.
    settings::writeBytes("DefaultPlayer", vexa::reg::kRegSz, "Q");
    cd_->EnterCDMode(0);
    cd_->presentTick();
    EXPECT_EQ(text("lblCDType"), "Audio CD");
    EXPECT_EQ(boxes(), "");
    // Overwritten after the check, so the stored Q does not reach later tests.
    settings::writeBytes("DefaultPlayer", vexa::reg::kRegSz, "  ");
}

TEST_F(CdMode, LeavingCdModeRestoresTheFileDisplay) {
    enterWith({{true, 150}});
    cd_->CDPlay();
    // Leaving CD mode while playing hides the CD labels and button, brings back the spectrum,
    // stops the presence timer and closes the cd device, as the invalid-device answer shows.
    cd_->EnterFileMode();
    EXPECT_FALSE(window_->cdMode());
    EXPECT_EQ(text("lblCDType"), "");
    EXPECT_FALSE(shown("imgCDPlay"));
    EXPECT_TRUE(shown("Spectrum"));
    EXPECT_FALSE(cd_->tmrCDPresent().isActive());
    EXPECT_EQ(window_->control("imgEject")->toolTip(), "Add a file to the Playlist");
    EXPECT_EQ(vexa::mci::sendString("status cd mode"), vexa::mci::kInvalidDeviceName);
}

TEST_F(CdMode, PreviewPlaysTheStartOfEachTrackThenTheNextAndStopsAfterTheLast) {
    enterWith({{true, 750}, {true, 750}});  // ten seconds each
    // Preview on: each track plays five seconds before the next, so the first change comes between
    // 5 and 7 s on the clock.
    click("imgScan");
    QElapsedTimer clock;
    clock.start();
    cd_->CDPlay();
    ASSERT_TRUE(playingTrack(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cd_->currentTrack() == 2; }, 8000));
    // The device's position runs ahead of the clock by its output latency (a fifth of a second).
    const qint64 firstPreview = clock.elapsed();
    EXPECT_GE(firstPreview, 5000);
    EXPECT_LT(firstPreview, 7000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cd_->playing(); }, 8000));
    const qint64 secondPreview = clock.elapsed() - firstPreview;
    // 4750 lets the second five-second preview end a quarter second early on the clock.
    EXPECT_GE(secondPreview, 4750);
    EXPECT_LT(secondPreview, 7000);
    click("imgScan");
}

TEST_F(CdMode, ShuffledPreviewPlaysFiveSecondsOfEachTrackOnce) {
    enterWith({{true, 750}, {true, 750}});
    // Shuffle and preview together play each track once, then stop.
    click("imgRnd");
    click("imgScan");
    QElapsedTimer clock;
    clock.start();
    cd_->CDPlay();
    EXPECT_EQ(tracksPlayedUntilStopped(), (std::set<int>{1, 2}));
    // Two tracks of ten seconds, five of each, less the device's output latency for each.
    EXPECT_GE(clock.elapsed(), 9500);
    EXPECT_LT(clock.elapsed(), 13000);
    click("imgScan");
    click("imgRnd");
}

// Another program recording on the drive holds the recorder's lock.
TEST_F(CdMode, ADriveThatAnotherProgramRecordsOnIsInUse) {
    ASSERT_TRUE(vexa::testing::pressDisc(root_->path(), {{true, 150}}));
    {
        // While the lock is held, entering CD mode raises one message box saying the player is in
        // use, keeps the presence timer running and finds no disc.
        vexa::vdrive::RecordingLock recording(vexa::vdrive::UnitPaths::of("E").recording);
        ASSERT_TRUE(recording.acquire());
        cd_->EnterCDMode('E');
        EXPECT_EQ(boxes(), std::string(kApplicationTitle) +
                               "\tThe CD player is currently in use by another program.\n");
        EXPECT_TRUE(cd_->tmrCDPresent().isActive());
        cd_->presentTick();
        EXPECT_FALSE(cd_->discPresent());
        EXPECT_EQ(text("lblCDType"), "No disc");
    }
    cd_->presentTick();  // the device was never opened: still no disc
    EXPECT_EQ(text("lblCDType"), "No disc");
}

}  // namespace
}  // namespace lumetra
