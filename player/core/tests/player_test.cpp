/*
 * Tests the player's command-line parsing and its power-broadcast answer. Whole-player runs take
 * place in one shared temporary root prepared by "vexa init". Those runs check the start-up state,
 * the recorder chosen from the settings, a second copy handing its command to the running one,
 * defaults stored on first start, what closing or SIGTERM saves, and the recorder's device key on
 * the 9x platform.
 */
#include "player/core/player.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/testing/qt_application.h"
#include "platform/testing/testing.h"
#include "player/core/command_line.h"
#include "player/core/settings.h"
#include "platform/registry/registry.h"
#include "platform/scsi/drive_letters.h"
#include "platform/system/system.h"
#include "player/playback/shell/image_button.h"

namespace {

// Each line is a switch, a space and an argument. Leading spaces are dropped but trailing spaces
// stay in the argument. An argument without ":" becomes empty ("music.mp3"). An unknown switch
// gives None but keeps its argument. For -cd, the drive letter is the argument's first character.
TEST(CommandLine, SwitchesAndArguments) {
    const struct {
        const char* line;
        lumetra::Command::Kind kind;
        const char* argument;
        char letter;
    } cases[] = {
        {"-p Z:\\music\\My Song.mp3", lumetra::Command::Play, "Z:\\music\\My Song.mp3", 0},
        {"  -a C:\\a.wav  ", lumetra::Command::Add, "C:\\a.wav  ", 0},
        {"-o D:\\lists\\x.m3u", lumetra::Command::Open, "D:\\lists\\x.m3u", 0},
        {"-cd E:\\", lumetra::Command::CdPlay, "E:\\", 'E'},
        {"-p music.mp3", lumetra::Command::Play, "", 0},
        {"-x C:\\a.mp3", lumetra::Command::None, "C:\\a.mp3", 0},
        {"", lumetra::Command::None, "", 0},
    };
    for (const auto& c : cases) {
        const lumetra::Command command = lumetra::parseCommand(QString::fromUtf8(c.line));
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.argument, QString::fromUtf8(c.argument)) << c.line;
        if (c.letter) {
            EXPECT_EQ(command.driveLetter, QChar(c.letter)) << c.line;
        }
    }
}

// The arguments after the program name are joined with spaces. A POSIX path turns into its Z: form
// with backslashes, and the space inside it stays unquoted.
TEST(CommandLine, PosixPathsEnterInTheirDriveForm) {
    char program[] = "Lumetra";
    char sw[] = "-a";
    char path[] = "/home/user/My Music/song.mp3";
    char* argv[] = {program, sw, path};
    EXPECT_EQ(lumetra::commandLineOf(3, argv), "-a Z:\\home\\user\\My Music\\song.mp3");
}

// While the status tag is "record", events 0 and 1 are answered with kBroadcastQueryDeny. Event 4,
// or any event while the tag is "play", is answered with 1.
TEST(PowerBroadcast, SuspendIsRefusedWhileRecording) {
    EXPECT_EQ(lumetra::powerBroadcastAnswer(0, "record"), lumetra::kBroadcastQueryDeny);
    EXPECT_EQ(lumetra::powerBroadcastAnswer(1, "record"), lumetra::kBroadcastQueryDeny);
    EXPECT_EQ(lumetra::powerBroadcastAnswer(4, "record"), 1);
    EXPECT_EQ(lumetra::powerBroadcastAnswer(0, "play"), 1);
}

// The message bus of a process lives in the system root where it registered its first window,
// so every run of the player in this program shares one root.
class PlayerRun : public ::testing::Test {
  protected:
    // Runs once for the suite: the Qt application, the shared root and a successful "vexa init"
    // must all exist before any player starts.
    static void SetUpTestSuite() {
        vexa::testing::qtApplication();
        // Allocated on the heap so the root outlives every test; TearDownTestSuite deletes it.
        root_ = new vexa::testing::TempRoot;
        ASSERT_EQ(vexa::process::run({(vexa::testing::binDir() / "vexa").string(), "init"}).exitCode,
                  0);
    }
    static void TearDownTestSuite() { delete root_; }
    void SetUp() override {
        // The root is shared, so the saved playlist is removed here to give each test an empty
        // list at start.
        std::filesystem::remove(root_->path() / "drive_c/Program Files/Vexa/Lumetra/playlist.m3u");
    }

    // sox writes a one-second, 16-bit, stereo, 44.1 kHz, 440 Hz sine into the root. That one
    // second is why the play list shows "0:01". The file's Windows-form path is returned.
    QString tone(const std::string& name) {
        const auto path = root_->path() / name;
        EXPECT_EQ(vexa::process::run({"sox", "-n", "-b", "16", "-c", "2", "-r", "44100",
                                      path.string(), "synth", "1", "sine", "440"})
                      .exitCode,
                  0);
        return QString::fromStdString(vexa::fs::toWindows(path));
    }

    // The audio-file dialog answers with nothing, so no player start can block on a dialog.
    std::unique_ptr<lumetra::Player> startPlayer(const QString& commandLine = {}) {
        lumetra::ListDialogs none;
        none.openAudioFiles = [] { return std::nullopt; };
        auto player = std::make_unique<lumetra::Player>(commandLine, none);
        player->start();
        return player;
    }

    // Runs the built program as a second copy while this one answers its messages.
    int runSecondCopy(const QStringList& arguments) {
        QProcess second;
        second.start(QString::fromStdString((vexa::testing::binDir() / "Lumetra").string()),
                     arguments);
        QElapsedTimer clock;
        clock.start();
        // Polls in 20 ms steps for up to 20 s. Processing events in between lets the player living
        // in this process answer the second copy's messages; without it, the second copy would
        // wait until timed out. A copy still running at the limit is killed, and the helper
        // returns -1.
        while (!second.waitForFinished(20) && clock.elapsed() < 20000) {
            QCoreApplication::processEvents();
        }
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitCode();
    }

    // The one root every PlayerRun test runs in, because the message bus is tied to it.
    static vexa::testing::TempRoot* root_;
};

vexa::testing::TempRoot* PlayerRun::root_ = nullptr;

// With no settings, the player starts on the helper and picks recorder E.
TEST_F(PlayerRun, StartsOnTheHelperWithTheDefaultRecorder) {
    auto player = startPlayer();
    EXPECT_TRUE(player->state().engineReady);
    EXPECT_TRUE(player->state().usesHelper);
    EXPECT_EQ(player->state().currentRecorderLetter(), 'E');
    EXPECT_TRUE(player->window().isVisible());
    EXPECT_TRUE(player->state().startupDone);
}

// VEXA_KEYS is set only around the start, so only this player sees Caps Lock held and starts
// without the helper. Later tests are unaffected.
TEST_F(PlayerRun, CapsLockStartsOnTheAspiLayer) {
    setenv("VEXA_KEYS", "capslock", 1);
    auto player = startPlayer();
    unsetenv("VEXA_KEYS");
    EXPECT_FALSE(player->state().usesHelper);
    EXPECT_TRUE(player->state().engineReady);
}

// A virtual rewriter G is added. A RecorderDefault byte of 1 together with Recorder 'G' selects G.
// A letter with no drive ('Q') falls back to E.
TEST_F(PlayerRun, RecorderNamedByTheSettingsIsChosen) {
    ASSERT_EQ(vexa::process::run({(vexa::testing::binDir() / "vexa").string(), "vdrive", "add",
                                  "G", "--rewriter"})
                  .exitCode,
              0);
    lumetra::settings::writeBytes("RecorderDefault", vexa::reg::kRegBinary, std::string(1, '\1'));
    lumetra::settings::writeDword("Recorder", 'G');
    EXPECT_EQ(startPlayer()->state().currentRecorderLetter(), 'G');
    lumetra::settings::writeDword("Recorder", 'Q');
    EXPECT_EQ(startPlayer()->state().currentRecorderLetter(), 'E');
}

// The second copy with -a hands the file to the running copy and ends with 0. The entry shows the
// file name and the one-second length.
TEST_F(PlayerRun, SecondCopyAddsToTheRunningCopyAndEnds) {
    auto player = startPlayer();
    const QString file = tone("song.wav");
    EXPECT_EQ(runSecondCopy({"-a", file}), 0);
    ASSERT_EQ(player->lists().playList()->topLevelItemCount(), 1);
    EXPECT_EQ(player->lists().playList()->topLevelItem(0)->text(0), "song.wav");
    EXPECT_EQ(player->lists().playList()->topLevelItem(0)->text(1), "0:01");

    // A line without ":" names no file.
    EXPECT_EQ(runSecondCopy({"-a", "song.wav"}), 0);
    EXPECT_EQ(player->lists().playList()->topLevelItemCount(), 1);
}

TEST_F(PlayerRun, SecondCopyRestoresTheMinimisedWindow) {
    auto player = startPlayer();
    player->window().showMinimized();
    vexa::winmsg::WindowId running = vexa::winmsg::findWindow(nullptr, lumetra::MainWindow::kCaption);
    ASSERT_NE(running, 0u);
    // The window is minimised both through Qt and at the window-message layer before a second copy
    // without arguments starts.
    vexa::winmsg::setWindowState(running, {vexa::winmsg::Placement::Minimized, true});
    EXPECT_EQ(runSecondCopy({}), 0);
    // The restore reaches the window as a posted show request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->window().isMinimized(); }, 5000));
}

// The first start stores defaults: Volume 8231, spectrum style 3 and the scope on. Closing stores
// the window position at fifteen times its pixels (100, 60 becomes 1500, 900). A disabled scope is
// stored as empty text. The playlist is written with a "kept.wav >" line, and the second start
// restores both the list and the scope state.
TEST_F(PlayerRun, FirstStartStoresDefaultsAndCloseSavesTheWindow) {
    auto player = startPlayer();
    EXPECT_EQ(lumetra::settings::readDword("Volume"), 8231u);
    EXPECT_EQ(player->window().spectrumStyle().style, 3);
    EXPECT_TRUE(player->window().scopeEnabled());
    player->lists().addToPlayList(tone("kept.wav"), "kept.wav");
    player->window().setScopeEnabled(false);
    player->window().move(100, 60);
    player->ExitApplication();
    EXPECT_EQ(lumetra::settings::readDword("WinLeft"), 1500u);
    EXPECT_EQ(lumetra::settings::readDword("WinTop"), 900u);
    EXPECT_EQ(lumetra::settings::readText("Scope", 2), std::string());
    const auto list = root_->path() / "drive_c/Program Files/Vexa/Lumetra/playlist.m3u";
    EXPECT_NE(vexa::testing::readFile(list).find("kept.wav >"), std::string::npos);

    auto again = startPlayer();
    ASSERT_EQ(again->lists().playList()->topLevelItemCount(), 1);
    EXPECT_EQ(again->lists().playList()->topLevelItem(0)->text(0), "kept.wav");
    EXPECT_FALSE(again->window().scopeEnabled());
}

TEST_F(PlayerRun, PowerQueryThroughTheWindowDuringARecording) {
    auto player = startPlayer();
    vexa::winmsg::WindowId running = vexa::winmsg::findWindow(nullptr, lumetra::MainWindow::kCaption);
    auto* status = player->window().control<lumetra::ImageArea>("imgPlayStatus");
    status->setTag("record");
    // The power query goes through the window as a message, and its result follows the
    // imgPlayStatus tag just as powerBroadcastAnswer does.
    EXPECT_EQ(vexa::winmsg::sendMessage(running, {lumetra::kWmPowerBroadcast, 0, 0}).result,
              lumetra::kBroadcastQueryDeny);
    status->setTag("play");
    EXPECT_EQ(vexa::winmsg::sendMessage(running, {lumetra::kWmPowerBroadcast, 0, 0}).result, 1);
}

TEST_F(PlayerRun, DeviceNodeOfTheRecorderOn95And98) {
    // The platform is 9x and the drive letters are recorded only while the player starts, so it
    // looks up its recorder under Enum\SCSI. Afterwards the NT platform and its letters are
    // restored.
    ASSERT_EQ(vexa::system::setPlatform(vexa::system::Platform::kWin9x), 0u);
    ASSERT_EQ(vexa::scsi::recordDriveLetters(), 0u);
    auto player = startPlayer();
    vexa::system::setPlatform(vexa::system::Platform::kNT);
    vexa::scsi::recordDriveLetters();
    const std::string key = player->state().recorderDeviceKey;
    ASSERT_EQ(key.rfind("Enum\\SCSI\\", 0), 0u) << key;
    std::string letter;
    vexa::reg::readString(vexa::reg::kLocalMachine, key, "CurrentDriveLetterAssignment", &letter);
    // The device key's CurrentDriveLetterAssignment must be the letter of the chosen recorder.
    EXPECT_EQ(letter, std::string(1, player->state().currentRecorderLetter()));
}

TEST_F(PlayerRun, TerminationSavesAsClosingDoes) {
    vexa::reg::Key key = 0;
    vexa::reg::openKey(vexa::reg::kLocalMachine, lumetra::settings::kKeyPath, &key);
    // Scope is deleted first, so finding it after the run proves that termination saved the
    // settings.
    vexa::reg::deleteValue(key, "Scope");
    vexa::reg::closeKey(key);
    QProcess running;
    running.start(QString::fromStdString((vexa::testing::binDir() / "Lumetra").string()), {});
    QElapsedTimer clock;
    clock.start();
    // Waits up to 20 s for the main window, so that SIGTERM arrives after start-up has finished.
    while (!vexa::winmsg::findWindow(nullptr, lumetra::MainWindow::kCaption) &&
           clock.elapsed() < 20000) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(vexa::winmsg::findWindow(nullptr, lumetra::MainWindow::kCaption));
    running.terminate();  // SIGTERM
    ASSERT_TRUE(running.waitForFinished(20000));
    // SIGTERM must lead to a normal exit that writes both the settings and the playlist.
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(lumetra::settings::readText("Scope", 2).has_value());
    EXPECT_TRUE(std::filesystem::exists(root_->path() /
                                        "drive_c/Program Files/Vexa/Lumetra/playlist.m3u"));
}

}  // namespace
