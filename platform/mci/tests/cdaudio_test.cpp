/*
 * Exercises the cdaudio device on discs that pressDisc builds in the virtual recorder E:. The
 * suite creates one temporary root and the default recorder once; each test then presses its own
 * disc, opens the alias "cd" through openReady and reads status through ask. TearDown closes "cd"
 * and puts the audio device back to "null", so each test starts with no alias open and no capture
 * file set. Positions and lengths come back in milliseconds, at 75 blocks a second: 150 blocks are
 * 2000 ms.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/mci/mci.h"
#include "platform/mci/tests/audio_disc.h"
#include "platform/mixer/mixer.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/testing/testing.h"

namespace vexa::mci {
namespace {

using vexa::testing::DiscTrack;

// One root for all tests: the process's host bus keeps its units (and their folders) for
// its whole life.
class CdAudioDevice : public ::testing::Test {
  protected:
    // The rescan lets the host bus see the newly added recorder before any test opens E:.
    static void SetUpTestSuite() {
        root_ = new vexa::testing::TempRoot(vexa::testing::TempRoot::kInitialised);
        ASSERT_TRUE(vdrive::addDefaultRecorder().ok());
        scsi::HostBus::instance().rescan();
    }
    // The root is only deleted once the whole suite has run, because the bus keeps its units and
    // folders until the process ends.
    static void TearDownTestSuite() { delete root_; }
    static const std::filesystem::path& folder() { return root_->path(); }
    // Closing "cd" here also covers a test that failed midway, whose open alias would otherwise
    // make the next test's open answer kDuplicateAlias.
    void TearDown() override {
        sendString("close cd");
        setenv("VEXA_AUDIO_DEVICE", "null", 1);
    }
    // Folds a failure into the text "error N", so a test compares an answer or an error in one
    // expectation: a track past the last one gives "error 282".
    std::string ask(const std::string& command) {
        std::string answer;
        const uint32_t error = sendString(command, &answer);
        return error ? "error " + std::to_string(error) : answer;
    }
    // Opens the device of E: and waits while the new disc spins up.
    void openReady(const char* command = "open E: type cdaudio alias cd wait") {
        ASSERT_EQ(sendString(command), kOk);
        EXPECT_EQ(ask("status cd media present"), "true");
        // Polls every 20 ms for at most 10000 ms; the assertion after the loop makes a drive that
        // never spins up fail here, not in a later query.
        for (int waited = 0; ask("status cd ready") != "true" && waited < 10000; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(ask("status cd ready"), "true");
    }
    // Polls every 20 ms, so the default 5000 ms allows 250 queries; it answers false when the mode
    // never turns up.
    bool waitForMode(const char* mode, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (ask("status cd mode") == mode) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static vexa::testing::TempRoot* root_;
};

vexa::testing::TempRoot* CdAudioDevice::root_ = nullptr;

// Q: is not a drive of the bus, so opening it answers kInvalidFile. An alias already in use is
// refused even when the second open names another device. After the close, the plain "open
// cdaudio" picks the first CD unit, which is E: here.
TEST_F(CdAudioDevice, OpensByLetterOrDefaultAndRefusesOtherDrives) {
    EXPECT_EQ(sendString("open Q: type cdaudio alias cd wait"), kInvalidFile);
    ASSERT_EQ(sendString("open E: type cdaudio alias cd wait"), kOk);
    EXPECT_EQ(sendString("open cdaudio alias cd wait"), kDuplicateAlias);
    EXPECT_EQ(sendString("set cd time format milliseconds"), kOk);
    EXPECT_EQ(sendString("close cd"), kOk);
    EXPECT_EQ(sendString("open cdaudio alias cd wait"), kOk);
    EXPECT_FALSE(errorText(kOutOfRange).empty());
    EXPECT_NE(errorText(kDeviceInUse), errorText(999));
}

// Track 1 is 150 blocks (2000 ms), and track 2 follows a 2-second pregap, so it starts at 4000.
// Track 1's length runs up to that start, so it is also 4000. Track 3 is 300 blocks with nothing
// after it, which makes 4000 ms as well. No track 4 exists, so asking for it is out of range.
TEST_F(CdAudioDevice, ReadsTheTracksOfAnAudioDisc) {
    ASSERT_TRUE(testing::pressDisc(folder(), {{true, 150}, {true, 75}, {true, 300}}));
    openReady();
    EXPECT_EQ(ask("status cd type track 1"), "audio");
    EXPECT_EQ(ask("status cd number of tracks"), "3");
    EXPECT_EQ(ask("status cd position track 1"), "0");
    EXPECT_EQ(ask("status cd position track 2"), "4000");  // 150 blocks and a 2-second pregap
    EXPECT_EQ(ask("status cd length track 1"), "4000");
    EXPECT_EQ(ask("status cd length track 3"), "4000");
    EXPECT_EQ(ask("status cd position track 4"), "error 282");
    EXPECT_EQ(ask("status cd mode"), "stopped");
    EXPECT_EQ(ask("status cd current track"), "1");
}

// pressDisc writes a data track as MODE1/2048 blocks of zeros; the device reports it as "other".
TEST_F(CdAudioDevice, MixedModeDiscsHaveADataTrackOne) {
    ASSERT_TRUE(testing::pressDisc(folder(), {{false, 300}, {true, 75}}));
    openReady("open cdaudio alias cd wait");
    EXPECT_EQ(ask("status cd type track 1"), "other");
    EXPECT_EQ(ask("status cd type track 2"), "audio");
}

// Track 2 has 38 blocks. Its start plus its length is track 3's start, so end is the last
// millisecond of track 2. The captured sample should be lrint(2000 × 32768 / 65535) =
// lrint(1000.015) = 1000, because the CD line is at about half volume.
TEST_F(CdAudioDevice, PlaysARangeDigitallyWithTheCdLineVolume) {
    ASSERT_TRUE(testing::pressDisc(folder(), {{true, 75}, {true, 38}, {true, 75}}));
    const auto capture = folder() / "cd.raw";
    // Set before the device is opened, so that the played samples go raw into the capture file.
    setenv("VEXA_AUDIO_DEVICE", ("file:'" + capture.string() + "',raw").c_str(), 1);
    mixer::Handle mixer = 0;
    ASSERT_EQ(mixer::open(0, &mixer), 0u);
    mixer::setControlValue(mixer, 1, 32768);  // the CD line at half
    openReady();
    const std::string start = ask("status cd position track 2");
    const std::string length = ask("status cd length track 2");
    const uint32_t end = uint32_t(std::stoul(start) + std::stoul(length) - 1);
    ASSERT_EQ(sendString("play cd from " + start + " to " + std::to_string(end)), kOk);
    EXPECT_EQ(ask("status cd mode"), "playing");
    EXPECT_TRUE(waitForMode("stopped"));
    EXPECT_EQ(ask("status cd current track"), "3");  // the position is just past track 2
    // Restores the CD line to full volume before the check, because the mixer value belongs to the
    // whole process and would carry into later tests.
    sendString("close cd");
    mixer::setControlValue(mixer, 1, mixer::kFullVolume);
    mixer::close(mixer);

    const std::string bytes = vexa::testing::readFile(capture);
    // The track runs up to the next track's start: its 38 blocks, then the 2-second pregap.
    ASSERT_EQ(bytes.size(), (38u + 150) * 2352);
    const int16_t expected = int16_t(std::lrint(testing::trackSample(2) * 32768.0 / 65535));
    // A step of 1994 bytes is even, so it stays on sample boundaries. It checks about 45 samples,
    // all in track 2's own 38 blocks; the pregap bytes are not checked.
    for (size_t i = 0; i < 38 * 2352; i += 2 * 997) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + i, 2);
        ASSERT_EQ(sample, expected) << i;
    }
}

// 750 blocks make a ten-second disc, so 999999 ms is out of range. Seeking while paused keeps the
// mode at "paused". Neither failed seek moves the position. The command word is matched without
// case ("Seek"), and a plain "play" resumes from the seek point.
TEST_F(CdAudioDevice, PauseSeekResumeAndTheDoor) {
    ASSERT_TRUE(testing::pressDisc(folder(), {{true, 750}}));
    openReady();
    ASSERT_EQ(sendString("play cd from 0"), kOk);
    EXPECT_EQ(sendString("pause cd"), kOk);
    EXPECT_EQ(ask("status cd mode"), "paused");
    EXPECT_EQ(sendString("seek cd to 999999"), kOutOfRange);
    EXPECT_EQ(sendString("seek cd to 5000"), kOk);
    EXPECT_EQ(ask("status cd mode"), "paused");
    EXPECT_EQ(ask("status cd position"), "5000");
    // Before the disc's start (a backward seek past it) is out of range, not a bad argument.
    EXPECT_EQ(sendString("seek cd to -640"), kOutOfRange);
    EXPECT_EQ(sendString("seek cd to -x"), kMissingParameter);
    EXPECT_EQ(ask("status cd position"), "5000");
    EXPECT_EQ(sendString("Seek cd to 6000"), kOk);
    EXPECT_EQ(sendString("play cd"), kOk);
    EXPECT_EQ(ask("status cd mode"), "playing");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(std::stoul(ask("status cd position")), 6000u);
    EXPECT_EQ(sendString("set cd door open"), kOk);
    EXPECT_EQ(ask("status cd media present"), "false");
    EXPECT_EQ(ask("status cd mode"), "open");
    EXPECT_EQ(sendString("play cd from 0"), kHardware);
    EXPECT_EQ(sendString("set cd door closed"), kOk);  // the next test finds the tray shut
}

// While another program records on the drive (it holds the recorder's lock), the device
// cannot be shared, even when the drive first reports its new disc.
TEST_F(CdAudioDevice, ADriveBeingRecordedOnIsInUse) {
    // Pressing comes before the lock is taken, so the drive first reports its new disc while it is
    // locked.
    ASSERT_TRUE(vexa::testing::pressDisc(folder(), {{true, 150}}));
    {
        // The lock lives only in this block. The failed open leaves no alias, which is why status
        // answers kInvalidDeviceName. Once the lock is released at the closing brace, openReady
        // succeeds.
        vdrive::RecordingLock recording(vdrive::UnitPaths::of("E").recording);
        ASSERT_TRUE(recording.acquire());
        EXPECT_EQ(sendString("open E: type cdaudio alias cd wait"), kDeviceInUse);
        EXPECT_EQ(sendString("status cd mode"), kInvalidDeviceName);
    }
    openReady();
}

}  // namespace
}  // namespace vexa::mci
