// `xvcd audio` and `xvcd blank` on the default recorder of a root `vexa init` makes: discs from
// an MP3 and a WAV file in disc at once and track at once, test writing, the compare pass on a
// good and on a damaged disc, blanking, and refusals with the engine's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "tools/xvcd/tests/program_run.h"

namespace vexa {
namespace {

namespace fsys = std::filesystem;
// Bytes in one raw audio block; the exported bin is split into tracks in these blocks.
constexpr size_t kBlock = 2352;

using testing::ProgramRun;
using testing::runProgram;

bool haveTools() {
    // Asks the shell for all three tools; command -v fails if any one is missing, so the tests are
    // skipped.
    return std::system("command -v sox lame mpg123 >/dev/null 2>&1") == 0;
}

// Turns mm:ss:ff into a block count at 75 blocks per second; "00:06:00" gives (0 * 60 + 6) * 75 +
// 0 = 450. Missing fields stay 0.
int msf(const std::string& text) {
    int m = 0, s = 0, f = 0;
    std::sscanf(text.c_str(), "%d:%d:%d", &m, &s, &f);
    return (m * 60 + s) * 75 + f;
}

// The audio of each track of an exported disc (INDEX 01 to the next track) and its pregap.
struct Track {
    int pregap;
    std::string audio;
};
// Exports disc E as a cue and a bin with the same stem. The cue is read word by word: each TRACK
// starts a mark of {-1, 0}, INDEX 00 sets the first value and INDEX 01 the second.
std::vector<Track> exported(const fsys::path& cue) {
    const ProgramRun run = runProgram("vexa", {"vdrive", "export", "E", cue.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const std::string bin = testing::readFile(fsys::path(cue).replace_extension(".bin"));
    std::istringstream sheet(testing::readFile(cue));
    std::vector<std::pair<int, int>> marks;  // index 0 (-1 none), index 1
    for (std::string word, number, time; sheet >> word;) {
        if (word == "TRACK") marks.push_back({-1, 0});
        if (word != "INDEX" || !(sheet >> number >> time)) continue;
        (number == "00" ? marks.back().first : marks.back().second) = msf(time);
    }
    std::vector<Track> tracks;
    for (size_t i = 0; i < marks.size(); ++i) {
        // A track ends where the next track's INDEX 00 starts, or its INDEX 01 if it has none; the
        // last track ends at the end of the bin.
        const int end = i + 1 < marks.size()
                            ? (marks[i + 1].first >= 0 ? marks[i + 1].first : marks[i + 1].second)
                            : int(bin.size() / kBlock);
        // With no INDEX 00, the first track counts the standard 150-block pregap, which is not in
        // the bin, and later tracks count 0. Otherwise the pregap is INDEX 01 minus INDEX 00, for
        // example 450 - 300 = 150.
        const int pregap =
            marks[i].first < 0 ? (i == 0 ? 150 : 0) : marks[i].second - marks[i].first;
        tracks.push_back({pregap, bin.substr(size_t(marks[i].second) * kBlock,
                                             size_t(end - marks[i].second) * kBlock)});
    }
    return tracks;
}

class XvcdRecording : public ::testing::Test {
  protected:
    // Skipped unless sox, lame and mpg123 are present. It makes a 4.3 s 660 Hz tone that lame
    // encodes into a.mp3, and a 2.5 s 440 Hz b.wav, both 44.1 kHz 16-bit stereo. The MP3's
    // expected PCM is what mpg123 decodes. The WAV's PCM is the file after its 44-byte header: 2.5
    // * 44100 * 4 = 441000 bytes, about 187.5 blocks.
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "sox, lame and mpg123 make the fixtures";
        ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
        const fsys::path d = dir();
        fsys::create_directories(d);
        ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (d / "tone.wav").string(),
                       "synth", "4.3", "sine", "660"}),
                  0);
        ASSERT_EQ(run({"lame", "--quiet", (d / "tone.wav").string(), (d / "a.mp3").string()}), 0);
        ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (d / "b.wav").string(),
                       "synth", "2.5", "sine", "440"}),
                  0);
        mp3Pcm_ = piped("mpg123 -q -s " + (d / "a.mp3").string());
        wavPcm_ = testing::readFile(d / "b.wav").substr(44);
    }

    // Quotes each argument in single quotes and hands the line to the shell; the result is the
    // shell's status, 0 on success.
    static int run(const std::vector<std::string>& args) {
        std::string line;
        for (const auto& a : args) line += "'" + a + "' ";
        return std::system(line.c_str());
    }
    // Reads the command's standard output until end of file, 64 KiB at a time.
    static std::string piped(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
        return out;
    }

    // Options go between the unit and the two sources, so each call records the MP3 as track 1 and
    // the WAV as track 2.
    ProgramRun audio(std::vector<std::string> options) {
        options.insert(options.begin(), {"audio", "E"});
        options.push_back((dir() / "a.mp3").string());
        options.push_back((dir() / "b.wav").string());
        return runProgram("xvcd", options);
    }

    // Track 1 holds the MP3's PCM as mpg123 decodes it, track 2 the WAV's, each followed by
    // zeros (at least 300 blocks); in track at once the last two blocks are the run-out.
    void expectDisc(bool trackAtOnce) {
        const auto tracks = exported(dir() / "out.cue");
        ASSERT_EQ(tracks.size(), 2u);
        const std::string* sources[] = {&mp3Pcm_, &wavPcm_};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            const std::string& pcm = *sources[i];
            const std::string& audio = tracks[i].audio;
            EXPECT_EQ(tracks[i].pregap, 150);
            // Each track must hold at least 300 blocks and at least its PCM. The 187.5-block WAV
            // therefore gets padding after it.
            ASSERT_GE(audio.size(), std::max<size_t>(300 * kBlock, pcm.size()));
            EXPECT_EQ(audio.size() % kBlock, 0u);
            EXPECT_EQ(audio.substr(0, pcm.size()), pcm);
            const size_t end = audio.size() - (trackAtOnce ? 2 * kBlock : 0);
            // Any non-zero byte after the PCM must lie at or past end; a result of npos, meaning
            // all zeros, also passes. In track at once the last two blocks are left out of this
            // check.
            EXPECT_EQ(audio.find_first_not_of('\0', pcm.size()) >= end, true) << "padding is zeros";
        }
    }

    fsys::path dir() const { return root_.path() / "work"; }

    testing::TempRoot root_;
    std::string mp3Pcm_, wavPcm_;
};

TEST_F(XvcdRecording, DiscAtOnceAndTrackAtOnceHoldTheDecodedAudio) {
    for (bool tao : {false, true}) {
        SCOPED_TRACE(tao ? "track at once" : "disc at once");
        // A fresh blank disc goes in before each mode, so the track-at-once run does not write
        // onto the first disc.
        ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdr80"}).exitCode, 0);
        const ProgramRun r =
            audio(tao ? std::vector<std::string>{"--tao"} : std::vector<std::string>{});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "E: recorded\n");  // no progress lines on a pipe
        expectDisc(tao);
    }
}

TEST_F(XvcdRecording, TestWriteLeavesTheDiscBlank) {
    const ProgramRun r = audio({"--test", "--speed", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "E: test passed\n");
    // Kind 187 is what layout reports for a blank disc, so the test write must leave the disc
    // blank.
    EXPECT_EQ(runProgram("xvcd", {"layout", "E"}).out.rfind("kind 187\n", 0), 0u);
}

TEST_F(XvcdRecording, VerifyPassesOnAGoodDiscAndFailsOnADamagedBlock) {
    ProgramRun r = audio({"--verify"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "E: recorded\nE: matches its sources\n");
    // The recorder keeps block 100 (in the first track) damaged and reports every write as good.
    ASSERT_EQ(
        runProgram("vexa", {"vdrive", "fault", "E", "--at", "100", "--kind", "corrupt"}).exitCode,
        0);
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdr80"}).exitCode, 0);
    r = audio({"--verify"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "E: recorded\nE: failed: -18 XV_ERR_VERIFY\n");
}

TEST_F(XvcdRecording, BlankFullLeavesABlankRewritableDisc) {
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdrw"}).exitCode, 0);
    ASSERT_EQ(audio({}).exitCode, 0);
    // After recording, the rewritable disc must no longer report the blank kind; after blank
    // --full it must report it again.
    EXPECT_NE(runProgram("xvcd", {"layout", "E"}).out.rfind("kind 187\n", 0), 0u);
    const ProgramRun r = runProgram("xvcd", {"blank", "E", "--full"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "E: blank\n");
    EXPECT_EQ(runProgram("xvcd", {"layout", "E"}).out.rfind("kind 187\n", 0), 0u);
}

TEST_F(XvcdRecording, RefusalsCarryTheEngineCodes) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string missing = (dir() / "missing.mp3").string();
    const std::string text = (dir() / "notes.txt").string();
    std::ofstream(text) << "not audio";
    // A missing file and a text file are both refused as sources. A non-numeric speed, no source
    // at all, or a doubled unit list are refused as usage errors.
    const Case cases[] = {
        {{"audio", "E", missing}, "-20 XV_ERR_SOURCE"},
        {{"audio", "E", text}, "-20 XV_ERR_SOURCE"},
        {{"audio", "Q", missing}, "-6 XV_ERR_BAD_UNIT"},
        {{"audio", "E", "--speed", "x", missing}, "usage"},
        {{"audio", "E"}, "usage"},
        {{"blank", "E,E", "--quick"}, "usage"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = runProgram("xvcd", c.args);
        EXPECT_NE(r.exitCode, 0) << c.args[2];
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace vexa
