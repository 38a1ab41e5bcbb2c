/*
 * Tests the recording path and the write menus against one player that stays up for the whole test
 * program, using the engine's simulated drive E, which a command-line tool prepares, ejects, fills
 * and exports. Every message box goes through a hook that logs it and takes answers from a queue,
 * and every engine call goes through a filter that logs it and may change its result, which is how
 * errors and button clicks are injected halfway through a recording. After a run the tests compare
 * the box texts, the arguments of logged engine calls, the window's controls and, for a real
 * recording, the audio written to the disc image with the source files.
 */
#include "player/core/recording.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/testing/qt_application.h"
#include "platform/testing/testing.h"
#include "platform/ui/ui.h"
#include "platform/winmsg/winmsg.h"
#include "player/core/lists.h"
#include "player/core/player.h"
#include "player/core/settings.h"
#include "player/core/write_menus.h"
#include "player/playback/shell/image_button.h"

namespace {

using lumetra::Recording;

TEST(RecordingCapacity, ThreeTracksOverflowSixtyThousandBlocksByFourSeconds) {
    // Each track after the first adds 150 blocks before it: 30000, then 30000 + 20000 + 150 =
    // 50150, then 50150 + 10000 + 150 = 60300.
    const std::vector<int64_t> ends = lumetra::TrackEnds({30000, 20000, 10000});
    EXPECT_EQ(ends, (std::vector<int64_t>{30000, 50150, 60300}));
    // 60300 − 60000 = 300 blocks over, which at 75 per second is 4 seconds, shown as 0:04.
    EXPECT_EQ(lumetra::capacityMessage(ends.back() - 60000),
              "The length of your desired audio CD exceeds\nthe capacity of this disc by 0:04."
              "\nEither insert a larger blank disc or\nremove some tracks from the record list.");
}

TEST(RecordingTimes, FramesToTime) {
    // 75 frames make a second: 300 frames are 4 seconds, 74 frames round down to 0:00, and 125
    // seconds are 2:05.
    EXPECT_EQ(lumetra::FramesToTime(300), "0:04");
    EXPECT_EQ(lumetra::FramesToTime(74), "0:00");
    EXPECT_EQ(lumetra::FramesToTime(75 * 125), "2:05");
}

std::string vexaTool(std::vector<std::string> arguments) {
    // Runs the tool from the test binaries' folder and returns its standard output; a nonzero exit
    // fails the test but still returns.
    arguments.insert(arguments.begin(), (vexa::testing::binDir() / "vexa").string());
    const auto result = vexa::process::run(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments[1] << " " << arguments[2] << ": " << result.err;
    return result.out;
}

struct Box {
    std::string title;
    std::string text;
};

// One player on the default root (recorder E: on the helper device) for the whole program:
// the engine is loaded once per process. Every test gets a fresh disc.
class RecordRun : public ::testing::Test {
  protected:
    // The engine is loaded only once per process, so the root, the player and its Recording object
    // are created once and held in statics.
    static void SetUpTestSuite() {
        vexa::testing::qtApplication();
        root_ = new vexa::testing::TempRoot;
        vexaTool({"init"});
        lumetra::ListDialogs none;
        // The list dialogs' file chooser always answers with no files.
        none.openAudioFiles = [] { return std::nullopt; };
        player_ = new lumetra::Player({}, none);
        player_->start();
        recording_ = player_->window().findChild<Recording*>();
    }
    static void TearDownTestSuite() {
        delete player_;
        // The player goes first, while the root it runs on still exists.
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(player_->state().engineReady);
        ASSERT_TRUE(recording_);
        // realTime(false) turns the simulated drive's timing off for each test; a test that needs
        // it turns it back on.
        player_->state().usesHelper = true;
        realTime(false);
        // A fresh blank disc and an empty record list for every test.
        vexaTool({"vdrive", "insert", "E", "--blank", "cdr74"});
        player_->lists().recordList()->clear();
        boxes_.clear();
        answers_.clear();
        calls_.clear();
        // Logs each box and answers with the next queued answer, which may itself run code, such
        // as inserting a disc.
        recording_->messageBox = [this](const std::string& text, const std::string& title,
                                        uint32_t type) {
            boxes_.push_back({title, text});
            if (answers_.empty())
                return int32_t(type & 0xF ? vexa::ui::kIdCancel : vexa::ui::kIdOk);
            auto answer = answers_.front();
            answers_.pop_front();
            return answer();
        };
        recording_->engineFilter = [this](int32_t ordinal, const std::vector<int64_t>& arguments,
                                          int32_t result) {
            calls_.push_back({ordinal, arguments, result});
            // Every call is logged with the engine's own result; onCall may replace the result
            // that the recorder then sees.
            return onCall ? onCall(ordinal, arguments, result) : result;
        };
        onCall = nullptr;
        // The underrun test lowers the speed, so each test starts again from 4.
        lumetra::settings::writeDword("Speed", 4);
    }

    // A two-second tone of CD audio; answers its Windows path.
    static QString tone(const std::string& name, const char* frequency, const char* seconds = "2") {
        const auto path = root_->path() / name;
        // Files are made once and reused by name for the rest of the program.
        if (!std::filesystem::exists(path)) {
            // 16-bit stereo at 44100 Hz, the CD audio format, so the samples can be compared byte
            // for byte with the written track.
            EXPECT_EQ(vexa::process::run({"sox", "-n", "-b", "16", "-c", "2", "-r", "44100",
                                          path.string(), "synth", seconds, "sine", frequency})
                          .exitCode,
                      0);
        }
        return QString::fromStdString(vexa::fs::toWindows(path));
    }
    // Makes the recorder take a real drive's time for its writes, or none.
    static void realTime(bool on) {
        for (const auto& unit : std::filesystem::directory_iterator(root_->path() / "vdrive")) {
            std::string config = vexa::testing::readFile(unit.path() / "unit.conf");
            // Flips the "realtime" switch in each unit's config; a unit already in the wanted
            // state is left alone.
            const size_t at = config.find(on ? "realtime 0" : "realtime 1");
            if (at == std::string::npos) continue;
            // 10 is the length of "realtime 0" and of "realtime 1".
            config.replace(at, 10, on ? "realtime 1" : "realtime 0");
            std::ofstream(unit.path() / "unit.conf") << config;
        }
    }
    void addTrack(const QString& path) {
        auto* item = new QTreeWidgetItem(player_->lists().recordList());
        // The full Windows path goes into the key role and the list shows the name after its last
        // backslash.
        item->setData(0, lumetra::kKeyRole, path);
        item->setText(0, path.mid(path.lastIndexOf('\\') + 1));
    }
    void record(uint32_t mode) {
        // The mode is read from the settings, so it is written before Record; the test checks the
        // results right after Record returns.
        lumetra::settings::writeDword("Mode", mode);
        recording_->Record();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const Box& box : boxes_) all.push_back(box.text);
        return all;
    }
    // Arguments of every logged call with this ordinal, in call order.
    std::vector<std::vector<int64_t>> argumentsOf(int32_t ordinal) const {
        std::vector<std::vector<int64_t>> all;
        for (const Call& call : calls_) {
            if (call.ordinal == ordinal) all.push_back(call.arguments);
        }
        return all;
    }
    int count(int32_t ordinal) const { return int(argumentsOf(ordinal).size()); }
    lumetra::ImageArea* area(const char* name) const {
        return player_->window().control<lumetra::ImageArea>(name);
    }
    QLabel* label(const char* name) const { return player_->window().control<QLabel>(name); }
    int32_t unit() const { return player_->state().currentRecorder; }

    // The window is back to its idle face.
    void expectIdleWindow() {
        EXPECT_EQ(area("imgPlayStatus")->tag(), "");
        EXPECT_EQ(area("imgPlayStatus")->picture(), 50);
        EXPECT_FALSE(label("lblRecordTime")->isVisibleTo(&player_->window()));
        EXPECT_TRUE(player_->window().control("lvRecordList")->isEnabled());
        EXPECT_EQ(area("imgPrev")->picture(), 150);
        EXPECT_FALSE(recording_->abortRequested());
        ASSERT_FALSE(argumentsOf(XV_ORD_CLAIM_UNIT).empty());
        // The last claim call releases the unit, with flag 0.
        EXPECT_EQ(argumentsOf(XV_ORD_CLAIM_UNIT).back(), (std::vector<int64_t>{unit(), 0}));
        // Every session opened was freed.
        EXPECT_EQ(count(XV_ORD_NEW_SESSION), count(XV_ORD_FREE_SESSION));
    }

    struct Call {
        int32_t ordinal;
        std::vector<int64_t> arguments;
        int32_t result;
    };
    std::vector<Box> boxes_;
    std::deque<std::function<int32_t()>> answers_;
    std::vector<Call> calls_;
    std::function<int32_t(int32_t, const std::vector<int64_t>&, int32_t)> onCall;
    // Set by one onCall step and consumed by a later one, so an error can be raised on the poll
    // after a given call.
    bool underrunNext_ = false;

    static vexa::testing::TempRoot* root_;
    static lumetra::Player* player_;
    static Recording* recording_;
};

vexa::testing::TempRoot* RecordRun::root_ = nullptr;
lumetra::Player* RecordRun::player_ = nullptr;
Recording* RecordRun::recording_ = nullptr;

// The sectors of track n (1-based) of the recorder's disc, from its exported image.
std::string exportedTrack(const std::filesystem::path& folder, int track, size_t bytes) {
    const auto cue = folder / "disc.cue";
    // Exports the drive's disc as a cue sheet and its image, then takes the image file's name from
    // the sheet.
    vexaTool({"vdrive", "export", "E", cue.string()});
    const std::string sheet = vexa::testing::readFile(cue);
    std::smatch file;
    EXPECT_TRUE(std::regex_search(sheet, file, std::regex("FILE \"([^\"]+)\"")));
    const std::string image = vexa::testing::readFile(folder / file[1].str());
    // The optional 0 lets track 1 match "TRACK 01"; the lazy match stops at that track's first
    // INDEX 01.
    std::regex index("TRACK 0?" + std::to_string(track) +
                     " AUDIO[\\s\\S]*?INDEX 01 (\\d+):(\\d+):(\\d+)");
    std::smatch at;
    // A track missing from the sheet gives an empty string, which no PCM data equals.
    if (!std::regex_search(sheet, at, index)) return {};
    // The minutes, seconds and frames of the index give the sector: 00:02:00 gives (0 × 60 + 2) ×
    // 75 = 150, at byte 150 × 2352 = 352800 of the image.
    const size_t sector = (std::stoul(at[1]) * 60 + std::stoul(at[2])) * 75 + std::stoul(at[3]);
    return image.substr(sector * 2352, bytes);
}

// The PCM data of a canonical WAV file (44-byte header).
std::string pcmOf(const QString& windowsPath) {
    // Reads the file through its host path and skips the 44-byte header.
    return vexa::testing::readFile(*vexa::fs::toHost(windowsPath.toStdString())).substr(44);
}

TEST_F(RecordRun, TestThenRecordOnABlankDiscWritesTheFiles) {
    // With pictures kept, the tracks are longer and the recorder takes a real drive's time,
    // so that the progress display shows.
    const bool slow = qEnvironmentVariableIsSet("VEXA_SHOTS_DIR");
    realTime(slow);
    const QString first = tone(slow ? "long-a.wav" : "a.wav", "440", slow ? "20" : "2");
    const QString second = tone(slow ? "long-b.wav" : "b.wav", "660", slow ? "20" : "2");
    addTrack(first);
    addTrack(second);
    std::vector<QString> modes;
    std::vector<QString> tags;
    // VEXA_SHOTS_DIR=FOLDER keeps a picture of the window at every poll, for review.
    const QString shots = qEnvironmentVariable("VEXA_SHOTS_DIR");
    int shot = 0;
    // At each track-list write the mode label and the status tag are recorded, so the test sees
    // one entry per pass.
    onCall = [&](int32_t ordinal, const std::vector<int64_t>&, int32_t result) {
        if (!shots.isEmpty() &&
            (ordinal == XV_ORD_GET_UNIT_PROGRESS || ordinal == XV_ORD_LOAD_EJECT ||
             ordinal == XV_ORD_WRITE_TRACK_LIST)) {
            player_->window().grab().save(
                QStringLiteral("%1/%2.png").arg(shots).arg(++shot, 3, 10, QChar('0')));
        }
        if (ordinal == XV_ORD_WRITE_TRACK_LIST) {
            modes.push_back(label("lblMode")->text());
            tags.push_back(area("imgPlayStatus")->tag());
            EXPECT_FALSE(player_->window().control("lvPlayList")->isEnabled());
            EXPECT_EQ(area("imgRecord")->picture(), 132);
        }
        return result;
    };
    record(lumetra::kModeTestThenRecord);

    // Test-then-record makes two passes, a test and then the recording, and shows one box at the
    // end.
    EXPECT_EQ(modes, (std::vector<QString>{"Testing", "Recording"}));
    EXPECT_EQ(tags, (std::vector<QString>{"record", "record"}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Your disc is ready.");
    EXPECT_EQ(boxes_[0].title, lumetra::kApplicationTitle);
    const auto begins = argumentsOf(XV_ORD_BEGIN_TRACK_LIST);
    ASSERT_EQ(begins.size(), 2u);
    // The third argument is the write speed, 4 from SetUp; the first is whatever the call carried
    // and is only copied for the comparison.
    EXPECT_EQ(begins[0], (std::vector<int64_t>{begins[0][0], 1, 4, 41}));
    EXPECT_EQ(begins[1][3], 40);
    EXPECT_EQ(argumentsOf(XV_ORD_ADD_TRACK)[0][1], XV_TRACK_WAVE);
    EXPECT_EQ(argumentsOf(XV_ORD_ADD_TRACK)[0][2], 150);
    EXPECT_EQ(argumentsOf(XV_ORD_WRITE_TRACK_LIST)[0][1], 128);
    // The first claim call takes the unit, with flag 1.
    EXPECT_EQ(argumentsOf(XV_ORD_CLAIM_UNIT).front(), (std::vector<int64_t>{unit(), 1}));
    expectIdleWindow();

    const std::string pcm1 = pcmOf(first), pcm2 = pcmOf(second);
    // The exported tracks hold exactly the source samples.
    EXPECT_TRUE(exportedTrack(root_->path(), 1, pcm1.size()) == pcm1);
    EXPECT_TRUE(exportedTrack(root_->path(), 2, pcm2.size()) == pcm2);
}

TEST_F(RecordRun, ANonBlankDiscIsEjectedAndCancelRestoresTheWindow) {
    const auto bin = root_->path() / "old.bin";
    // 300 sectors of 2352 bytes each make a disc that is not blank.
    std::ofstream(bin, std::ios::binary) << std::string(2352 * 300, '\1');
    const auto cue = root_->path() / "old.cue";
    std::ofstream(cue) << "FILE \"old.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    vexaTool({"vdrive", "insert", "E", "--image", cue.string()});
    addTrack(tone("a.wav", "440"));
    // Cancel on the "not blank" box ends the run before any track list is begun.
    answers_.push_back([] { return vexa::ui::kIdCancel; });
    record(lumetra::kModeTest);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "This disc does not appear to be blank or is unreadable.\nPlease insert "
                           "a blank disc."}));
    EXPECT_EQ(count(XV_ORD_BEGIN_TRACK_LIST), 0);
    expectIdleWindow();
}

TEST_F(RecordRun, NoDiscThenOkAfterInsertingOne) {
    vexaTool({"vdrive", "eject", "E"});
    addTrack(tone("a.wav", "440"));
    // The answer inserts a blank disc before pressing OK; the run then checks the drive again and
    // completes the test.
    answers_.push_back([] {
        vexaTool({"vdrive", "insert", "E", "--blank", "cdr74"});
        return vexa::ui::kIdOk;
    });
    record(lumetra::kModeTest);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Unable to detect a valid disc in the drive.\n"
                                                 "Please insert a valid blank disc.",
                                                 "The test was successful."}));
    expectIdleWindow();
}

TEST_F(RecordRun, UnderrunInTestModeReducesTheSpeedAndStartsAgain) {
    addTrack(tone("a.wav", "440"));
    bool injected = false;
    onCall = [&](int32_t ordinal, const std::vector<int64_t>&, int32_t result) {
        // Only the first GET_PROGRESS whose result is not 80 sets the flag, so exactly one
        // underrun is raised, on the next unit poll.
        if (ordinal == XV_ORD_GET_PROGRESS && result != 80 && !injected) {
            injected = true;
            underrunNext_ = true;
        } else if (ordinal == XV_ORD_GET_UNIT_PROGRESS && underrunNext_) {
            underrunNext_ = false;
            return int32_t{XV_ERR_UNDERRUN};
        }
        return result;
    };
    // "Yes" to lowering the speed: 4 becomes 2, the setting and the menu check follow, and the
    // test is begun again at 2 within the same session.
    answers_.push_back([&] { return vexa::ui::kIdYes; });
    record(lumetra::kModeTest);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0],
              "This system's resources cannot accommodate the\nspeed at which you are "
              "trying to record. Would you\nlike to reduce speed and try again?");
    EXPECT_EQ(texts()[1], "The test was successful.");
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 2u);
    EXPECT_TRUE(player_->window().menus().action("mnuSpeed2")->isChecked());
    const auto begins = argumentsOf(XV_ORD_BEGIN_TRACK_LIST);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0][2], 4);
    EXPECT_EQ(begins[1][2], 2);
    EXPECT_EQ(count(XV_ORD_NEW_SESSION), 1);
    expectIdleWindow();
}

TEST_F(RecordRun, UnderrunWhenRecordingOnlyExplainsAndOtherErrorsNameTheirText) {
    addTrack(tone("a.wav", "440"));
    // While recording, the dropped-unit error gets the speed explanation without a question and
    // the speed stays 4.
    int32_t injectedCode = XV_ERR_UNIT_DROPPED;
    onCall = [&](int32_t ordinal, const std::vector<int64_t>&, int32_t result) {
        if (ordinal == XV_ORD_GET_PROGRESS && result != 80) underrunNext_ = true;
        if (ordinal == XV_ORD_GET_UNIT_PROGRESS && underrunNext_) {
            underrunNext_ = false;
            return injectedCode;
        }
        return result;
    };
    record(lumetra::kModeRecord);
    // A new blank disc for the second run, which returns a format error whose code and text are
    // named in the box.
    vexaTool({"vdrive", "insert", "E", "--blank", "cdr74"});
    injectedCode = XV_ERR_SOURCE;
    record(lumetra::kModeTest);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "This system's resources cannot accommodate the\nspeed at which you "
                           "are trying to record. Reduce\nthe record speed before trying to "
                           "record again.",
                           "The test failed due to an error of type -20 (invalid format)"}));
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 4u);
}

TEST_F(RecordRun, AbortWhileTestingNeedsNoConfirmation) {
    realTime(true);
    addTrack(tone("long.wav", "440", "10"));
    onCall = [&](int32_t ordinal, const std::vector<int64_t>&, int32_t result) {
        // Stop is clicked on the first unit poll; abortRequested then holds and no further click
        // is made.
        if (ordinal == XV_ORD_GET_UNIT_PROGRESS && !recording_->abortRequested()) {
            QTest::mouseClick(area("imgStop"), Qt::LeftButton);
        }
        return result;
    };
    record(lumetra::kModeTestThenRecord);
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0].text);
    // Only the test pass began, so the recording pass never started.
    EXPECT_EQ(count(XV_ORD_BEGIN_TRACK_LIST), 1);
    expectIdleWindow();
}

TEST_F(RecordRun, AbortWhileRecordingAsksFirst) {
    realTime(true);
    addTrack(tone("long.wav", "440", "10"));
    int stops = 0;
    onCall = [&](int32_t ordinal, const std::vector<int64_t>&, int32_t result) {
        // Up to two clicks: the first is answered "No" and recording goes on, the second "Yes" and
        // it stops.
        if (ordinal == XV_ORD_GET_UNIT_PROGRESS && stops < 2 && !recording_->abortRequested()) {
            ++stops;
            QTest::mouseClick(area("imgStop"), Qt::LeftButton);
        }
        return result;
    };
    answers_.push_back([] { return vexa::ui::kIdNo; });
    answers_.push_back([] { return vexa::ui::kIdYes; });
    record(lumetra::kModeRecord);
    // At least the two questions and the final notice; the last box is always checked as the abort
    // notice.
    ASSERT_GE(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].title, "Abort?");
    EXPECT_EQ(boxes_[0].text,
              "Stopping now will result in an unreadable disc.\nAre you sure you "
              "want to do this?");
    EXPECT_EQ(boxes_[1].title, "Abort?");
    EXPECT_EQ(boxes_.back().title, "Recording Aborted");
    EXPECT_EQ(boxes_.back().text, "Operation aborted by user request.");
    expectIdleWindow();
}

TEST_F(RecordRun, ReleasingOutsideTheButtonStartsNothing) {
    addTrack(tone("a.wav", "440"));
    // The record button is enabled now that the record list holds a track.
    player_->lists().setRecordButtonRule();
    auto* button = area("imgRecord");
    ASSERT_TRUE(button->isEnabled());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The release lands outside the button, so no engine call is made and no box is shown.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, 60));
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(RecordRun, PacketWritingIsSwitchedOffAroundARecording) {
    const std::string mounted =
        "An Rwpak disc is currently mounted or being formatted. Recording cannot begin until the "
        "disc is removed from the drive.";
    const std::string stuck =
        "Could not disable Rwpak. Please disable manually before trying to record a CD.";
    const struct {
        const char* configuredClass;  // the setting "WindowClass"; null: none
        int32_t state;
        int32_t offAnswer;
        std::vector<std::string> texts;
        std::vector<int32_t> commands;
    } cases[] = {
        {nullptr, 2, 1, {mounted}, {2}},
        {nullptr, 1, 0, {stuck}, {2, 0}},
        {nullptr, 1, 1, {"The test was successful."}, {2, 0, 1}},
        {nullptr, 0, 1, {"The test was successful."}, {2}},
        {"OtherPacketWriter", 1, 1, {"The test was successful."}, {}},
    };
    addTrack(tone("a.wav", "440"));
    for (const auto& c : cases) {
        if (c.configuredClass) {
            vexa::reg::writeString(vexa::reg::kLocalMachine, "Software\\Vexa\\Rwpak", "WindowClass",
                                   c.configuredClass);
        }
        std::vector<int32_t> commands;
        const auto window = vexa::winmsg::registerWindow(
            "RwpakMainWClass", "Rwpak",
            [&](vexa::winmsg::WindowId, const vexa::winmsg::Message& m) {
                commands.push_back(m.wParam);
                // Command 2 is answered with the case's state and command 0 with its switch-off
                // answer; any other command gets 1.
                return m.wParam == 2 ? c.state : m.wParam == 0 ? c.offAnswer : 1;
            });
        ASSERT_NE(window, 0u);
        boxes_.clear();
        record(lumetra::kModeTest);
        vexa::winmsg::destroyWindow(window);
        EXPECT_EQ(texts(), c.texts) << c.state << " " << c.offAnswer;
        EXPECT_EQ(commands, c.commands) << c.state << " " << c.offAnswer;
        // On either error the title names the start, and no engine session was opened.
        if (c.texts[0] != "The test was successful.") {
            EXPECT_EQ(boxes_[0].title, "Error Starting Recording...");
            EXPECT_EQ(count(XV_ORD_NEW_SESSION), 0);
        }
        expectIdleWindow();
    }
}

TEST_F(RecordRun, ClickingTheRecordTimeSwitchesBetweenElapsedAndRemaining) {
    QLabel* time = label("lblRecordTime");
    // Each click toggles the label between elapsed and remaining time, with its tag, its tooltip
    // and its picture.
    QTest::mouseClick(time, Qt::LeftButton);
    EXPECT_EQ(time->property("tag").toString(), "remaining");
    EXPECT_FALSE(area("imgRemaining")->isHidden());
    EXPECT_EQ(time->toolTip(), "Time remaining");
    QTest::mouseClick(time, Qt::LeftButton);
    EXPECT_EQ(time->property("tag").toString(), "");
    EXPECT_TRUE(area("imgRemaining")->isHidden());
    EXPECT_EQ(time->toolTip(), "Elapsed time");
}

TEST_F(RecordRun, OnTheAspiLayerTheUnitIsOnlyReleased) {
    // Without the helper the unit is never claimed; the only claim call is the release with flag
    // 0.
    player_->state().usesHelper = false;
    addTrack(tone("a.wav", "440"));
    record(lumetra::kModeTest);
    EXPECT_EQ(argumentsOf(XV_ORD_CLAIM_UNIT), (std::vector<std::vector<int64_t>>{{unit(), 0}}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"The test was successful."}));
}

TEST_F(RecordRun, AnUnusableFileStopsTheScan) {
    addTrack(tone("a.wav", "440"));
    const auto junk = root_->path() / "notes.wav";
    std::ofstream(junk) << "no sound here";
    const QString path = QString::fromStdString(vexa::fs::toWindows(junk));
    // The second file holds text only; the scan that runs before writing rejects it by its path.
    addTrack(path);
    record(lumetra::kModeTest);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Unable to record because " + path.toStdString() +
                                                 " is not a valid file."}));
    // No track list is begun, so nothing is written.
    EXPECT_EQ(count(XV_ORD_BEGIN_TRACK_LIST), 0);
    expectIdleWindow();
}

}  // namespace

namespace {

// The write menus of the player's window on recorder E (write speeds 1, 2, 4 and 8).
class WriteMenusTest : public RecordRun {
  protected:
    lumetra::WriteMenus& menus() { return *player_->window().findChild<lumetra::WriteMenus*>(); }
    QAction* entry(const char* name) { return player_->window().menus().action(name); }
    // Returns the first checked speed entry, from the fastest down, or an empty string if none is
    // checked.
    QString checkedSpeed() {
        for (const char* name :
             {"mnuSpeedMax", "mnuSpeed8", "mnuSpeed6", "mnuSpeed4", "mnuSpeed2", "mnuSpeed1"}) {
            if (entry(name)->isChecked()) return name;
        }
        return {};
    }
};

TEST_F(WriteMenusTest, SpeedEntriesFollowTheRecorderAndTheStoredSpeed) {
    vexa::reg::Key key = 0;
    vexa::reg::openKey(vexa::reg::kLocalMachine, lumetra::settings::kKeyPath, &key);
    // With no stored speed, SetupSpeedMenu writes the highest value and checks the Max entry; only
    // the speeds this recorder reports are visible.
    vexa::reg::deleteValue(key, "Speed");
    vexa::reg::closeKey(key);
    menus().SetupSpeedMenu();
    EXPECT_EQ(lumetra::settings::readDword("Speed"), lumetra::kSpeedHighest);
    EXPECT_EQ(checkedSpeed(), "mnuSpeedMax");
    EXPECT_TRUE(entry("mnuSpeed2")->isVisible());
    EXPECT_TRUE(entry("mnuSpeed8")->isVisible());
    EXPECT_FALSE(entry("mnuSpeed6")->isVisible());
    EXPECT_EQ(menus().highestWriteSpeed(), 8);

    const struct {
        uint32_t stored;
        const char* checked;
        uint32_t storedAfter;
    } cases[] = {
        {2, "mnuSpeed2", 2},
        {6, "mnuSpeedMax", lumetra::kSpeedHighest},  // 6x is not offered
        {1, "mnuSpeed1", 1},
        {16, "mnuSpeedMax", 16},  // above the highest: marked as the highest, not written
        {4, "mnuSpeed4", 4},
        {0, "mnuSpeed4", 0},  // leaves the marks as they are
    };
    for (const auto& c : cases) {
        lumetra::settings::writeDword("Speed", c.stored);
        menus().SetupSpeedMenu();
        EXPECT_EQ(checkedSpeed(), c.checked) << c.stored;
        EXPECT_EQ(lumetra::settings::readDword("Speed"), c.storedAfter) << c.stored;
    }

    // Choosing 8x, the fastest this recorder offers, stores 0 as Max does and leaves 8x unchecked.
    entry("mnuSpeed8")->trigger();
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 0u);
    EXPECT_FALSE(entry("mnuSpeed8")->isChecked());
    entry("mnuSpeedMax")->trigger();
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 0u);
    EXPECT_EQ(checkedSpeed(), "mnuSpeedMax");
    entry("mnuSpeed2")->trigger();
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 2u);
    EXPECT_EQ(checkedSpeed(), "mnuSpeed2");
}

TEST_F(WriteMenusTest, ModeAndWebLinks) {
    vexa::reg::Key key = 0;
    vexa::reg::openKey(vexa::reg::kLocalMachine, lumetra::settings::kKeyPath, &key);
    // With no stored mode, setUp writes test-then-record and checks its entry; the mode entries
    // then check one at a time.
    vexa::reg::deleteValue(key, "Mode");
    vexa::reg::closeKey(key);
    vexa::reg::writeString(vexa::reg::kLocalMachine, lumetra::settings::kWebLinksPath, "Link0",
                           "http://one.example/");
    vexa::reg::writeString(vexa::reg::kLocalMachine, lumetra::settings::kWebLinksPath, "Link1",
                           "http://two.example/");
    menus().setUp();
    EXPECT_EQ(lumetra::settings::readDword("Mode"), lumetra::kModeTestThenRecord);
    EXPECT_TRUE(entry("mnuModeTestRecord")->isChecked());
    entry("mnuModeTest")->trigger();
    EXPECT_EQ(lumetra::settings::readDword("Mode"), lumetra::kModeTest);
    EXPECT_TRUE(entry("mnuModeTest")->isChecked());
    EXPECT_FALSE(entry("mnuModeTestRecord")->isChecked());

    QStringList captions;
    for (QAction* link : player_->window().menus().submenu("mnuWebLinks")->actions()) {
        captions << link->text();
    }
    // The web links menu puts the vendor's page first, the stored links in their numbered order,
    // and the maker's page last.
    EXPECT_EQ(captions, (QStringList{lumetra::kVendorHomePage, "http://one.example/",
                                     "http://two.example/", lumetra::kMakerHomePage}));
}

}  // namespace
