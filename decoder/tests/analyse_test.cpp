// The MPEG file analyser: header fields, changes between frames and the ID3 version 1 tag.
#include "decoder/src/mpeg_kit.h"
#include "decoder/tests/fixtures.h"

#include <gtest/gtest.h>

namespace vexa::xvwave::test {
namespace {

class AnalyseTest : public FixtureTest {};

TEST_F(AnalyseTest, ReportsHeaderFieldsChangesAndTag) {
    requireTools({"sox", "lame", "mpg123"});
    using mpeg::Mode;
    using mpeg::Version;
    // A bitrate of 0 marks the variable-rate case, where no single bitrate is checked; changed is
    // the flag set expected from the analyser.
    struct Case {
        std::string name;
        int rate, channels;
        std::vector<std::string> lameOptions;
        Version version;
        int layer, bitrate;
        Mode mode;
        uint32_t changed;
    } cases[] = {
        {"cbr", 44100, 2, {"-b", "160", "-m", "s"}, Version::kMpeg1, 3, 160, Mode::kStereo, 0},
        {"vbr",
         44100,
         2,
         {"-V", "0", "-m", "j"},
         Version::kMpeg1,
         3,
         0,
         Mode::kJointStereo,
         mpeg::kBitrateChanged},
        {"mpeg2 mono",
         22050,
         1,
         {"-b", "32", "-m", "m"},
         Version::kMpeg2,
         3,
         32,
         Mode::kSingleChannel,
         0},
    };
    for (const auto& c : cases) {
        // A two-second tone at the case's rate and channel count is the encoder's input.
        auto wav = makeToneWav(folder(), "in.wav", 2.0, c.rate, c.channels);
        // Writes only an ID3 version 1 tag, so the tag fields checked below can come only from
        // that tag.
        std::vector<std::string> args = {"lame", "--quiet", "--id3v1-only", "--tt",  "Title",
                                         "--ta", "Artist",  "--tl",         "Album", "--ty",
                                         "1999", "--tc",    "Comment",      "--tg",  "Jazz"};
        args.insert(args.end(), c.lameOptions.begin(), c.lameOptions.end());
        args.insert(args.end(), {wav.string(), path("a.mp3").string()});
        ASSERT_EQ(run(args), 0);
        // mpg123's raw 16-bit decode is the reference for the sample count.
        ASSERT_EQ(run({"mpg123", "-q", "-s", path("a.mp3").string()}, path("pcm")), 0);
        // Each sample takes 2 bytes per channel, so stereo divides the byte count by 4.
        const uint64_t samples = std::filesystem::file_size(path("pcm")) / (2 * c.channels);
        mpeg::Analysis a;
        ASSERT_EQ(mpeg::analyseFile(windowsPath(path("a.mp3")), &a), 0) << c.name;
        EXPECT_EQ(a.version, c.version) << c.name;
        EXPECT_EQ(a.layer, c.layer) << c.name;
        if (c.bitrate) {
            EXPECT_EQ(a.bitrateKbps, c.bitrate) << c.name;
        }
        EXPECT_EQ(a.sampleRate, c.rate) << c.name;
        EXPECT_EQ(a.mode, c.mode) << c.name;
        EXPECT_EQ(a.channels, c.channels) << c.name;
        EXPECT_EQ(a.changed, c.changed) << c.name;
        EXPECT_EQ(a.samples, samples) << c.name;
        // Integer milliseconds, e.g. 88200 samples at 44100 Hz give 2000.
        EXPECT_EQ(a.playingMs, samples * 1000 / c.rate) << c.name;
        // Layer III frames hold 1152 samples for MPEG-1 and 576 for MPEG-2.
        const uint64_t samplesPerFrame = c.version == Version::kMpeg1 ? 1152 : 576;
        // The frames must cover every decoded sample, with less than three frames to spare for
        // encoder delay and padding.
        EXPECT_GE(a.frames * samplesPerFrame, a.samples) << c.name;
        EXPECT_LT(a.frames * samplesPerFrame, a.samples + 3 * samplesPerFrame) << c.name;
        EXPECT_TRUE(a.tag.present);
        EXPECT_EQ(a.tag.title, "Title");
        EXPECT_EQ(a.tag.artist, "Artist");
        EXPECT_EQ(a.tag.album, "Album");
        EXPECT_EQ(a.tag.year, "1999");
        EXPECT_EQ(a.tag.comment, "Comment");
        EXPECT_EQ(a.tag.genre, 8);  // Jazz
    }
}

}  // namespace
}  // namespace vexa::xvwave::test
