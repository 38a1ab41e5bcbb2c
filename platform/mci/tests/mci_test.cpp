/*
 * Drives the waveaudio device and the command parser's refusals through sendString alone. Each
 * test gets its own TempRoot. tone runs sox to write a one-second 440 Hz sine in the asked-for
 * format, then hands back its Windows path for "open waveaudio!PATH". status reads "status sound
 * ITEM", so the alias "sound" must be open first and closed before the next open.
 */
#include "platform/mci/mci.h"

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"

namespace {

class WaveAudio : public ::testing::Test {
  protected:
    // A one-second tone made by sox; answers its Windows path.
    std::string tone(const std::string& name, const std::vector<std::string>& format) {
        const auto file = root_.path() / name;
        std::vector<std::string> argv = {"sox", "-n"};
        argv.insert(argv.end(), format.begin(), format.end());
        argv.insert(argv.end(), {file.string(), "synth", "1", "sine", "440"});
        // Only an expectation: a failed sox run is reported, but the test goes on and the open
        // that follows fails on the missing file.
        EXPECT_EQ(vexa::process::run(argv).exitCode, 0) << name;
        return vexa::fs::toWindows(file);
    }

    std::string status(const std::string& item) {
        std::string answer;
        EXPECT_EQ(vexa::mci::sendString("status sound " + item, &answer), vexa::mci::kOk);
        return answer;
    }

    vexa::testing::TempRoot root_;
};

// Each case closes "sound" before the next one opens it again, since an open alias would answer
// kDuplicateAlias. The length is 1000 because each tone lasts one second and is reported in
// milliseconds.
TEST_F(WaveAudio, FormatsOfWaveFiles) {
    const struct {
        const char* name;
        std::vector<std::string> format;
        const char* bits;
        const char* channels;
        const char* rate;
    } cases[] = {
        {"cd audio.wav", {"-b", "16", "-c", "2", "-r", "44100"}, "16", "2", "44100"},
        {"low.wav", {"-b", "8", "-c", "1", "-r", "22050"}, "8", "1", "22050"},
        {"studio.wav", {"-b", "24", "-c", "2", "-r", "48000"}, "24", "2", "48000"},
    };
    for (const auto& c : cases) {
        const std::string path = tone(c.name, c.format);
        ASSERT_EQ(vexa::mci::sendString("open waveaudio!" + path + " alias sound"),
                  vexa::mci::kOk)
            << c.name;
        EXPECT_EQ(status("bitspersample"), c.bits) << c.name;
        EXPECT_EQ(status("channels"), c.channels) << c.name;
        EXPECT_EQ(status("samplespersec"), c.rate) << c.name;
        EXPECT_EQ(status("length"), "1000") << c.name;
        EXPECT_EQ(vexa::mci::sendString("close sound"), vexa::mci::kOk);
    }
}

// The AIFF file exists but has no RIFF WAVE header, which makes it kInvalidFile. The missing Z:
// path gives kFileNotFound. A file under cdaudio! gives kInvalidDeviceName, and an open without an
// alias gives kMissingParameter.
TEST_F(WaveAudio, Refusals) {
    const std::string wave = tone("a.wav", {"-b", "16"});
    const std::string aiff = tone("a.aiff", {"-b", "16"});
    const struct {
        std::string command;
        uint32_t error;
    } cases[] = {
        {"open waveaudio!" + aiff + " alias other", vexa::mci::kInvalidFile},
        {"open waveaudio!Z:\\no\\such.wav alias other", vexa::mci::kFileNotFound},
        {"open cdaudio!" + wave + " alias other", vexa::mci::kInvalidDeviceName},
        {"open waveaudio!" + wave, vexa::mci::kMissingParameter},
        {"status other channels", vexa::mci::kInvalidDeviceName},
        {"close other", vexa::mci::kInvalidDeviceName},
        {"", vexa::mci::kUnrecognizedCommand},
    };
    // Every command in the table fails, so no alias "other" is left open.
    for (const auto& c : cases) EXPECT_EQ(vexa::mci::sendString(c.command), c.error) << c.command;

    ASSERT_EQ(vexa::mci::sendString("open waveaudio!" + wave + " alias sound"), vexa::mci::kOk);
    // Aliases are compared without case, so SOUND collides with sound.
    EXPECT_EQ(vexa::mci::sendString("open waveaudio!" + wave + " alias SOUND"),
              vexa::mci::kDuplicateAlias);
    EXPECT_EQ(vexa::mci::sendString("status sound volume"), vexa::mci::kUnsupportedFunction);
    // play is not a waveaudio command here, so it is unrecognized rather than unsupported.
    EXPECT_EQ(vexa::mci::sendString("play sound"), vexa::mci::kUnrecognizedCommand);
    EXPECT_EQ(vexa::mci::sendString("close sound"), vexa::mci::kOk);
}

}  // namespace
