// `xvcd layout` and `xvcd extract` on the default recorder of a root `vexa init` makes, with a
// blank disc and with an audio disc pressed from a BIN/CUE made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "tools/xvcd/tests/program_run.h"

namespace vexa {
namespace {

// Bytes in one raw audio block; every offset and size below counts in these blocks.
constexpr size_t kBlock = 2352;

using testing::ProgramRun;
using testing::runProgram;

// Two audio tracks of 300 and 200 blocks, the second with a 2-second pregap.
std::filesystem::path audioImage(const std::filesystem::path& dir) {
    // The bytes are filled with i * 31 / 7 truncated to char (i = 7 gives 31), so content changes
    // along the file and a read from the wrong block shows. The cue puts track 2's INDEX 00 at
    // 00:04:00 (block 300) and INDEX 01 at 00:06:00 (block 450), so track 2 covers blocks 450 to
    // 649.
    std::string bin(650 * kBlock, '\0');
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = char(i * 31 / 7);
    std::ofstream(dir / "audio.bin", std::ios::binary) << bin;
    std::ofstream(dir / "audio.cue") << "FILE \"audio.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n"
                                        "    INDEX 01 00:06:00\n";
    return dir / "audio.cue";
}

class XvcdReading : public ::testing::Test {
  protected:
    // Each test starts from a fresh root made by vexa init. runProgram closes the registry first,
    // because the program opens it itself.
    void SetUp() override {
        const ProgramRun init = runProgram("vexa", {"init"});
        ASSERT_EQ(init.exitCode, 0) << init.out;
    }
    testing::TempRoot root_;
};

TEST_F(XvcdReading, LayoutOfABlankAndOfAPressedDisc) {
    ProgramRun layout = runProgram("xvcd", {"layout", "E"});
    ASSERT_EQ(layout.exitCode, 0) << layout.out;
    // rfind(prefix, 0) == 0 checks that the output starts with this text; the free count that
    // follows is not checked.
    EXPECT_EQ(layout.out.rfind("kind 187\nmedia 5\nstatus 73\nfree ", 0), 0u) << layout.out;
    EXPECT_NE(layout.out.find("tracks 1\ntrack 1 session 1 mode 69 start 0 length 0"),
              std::string::npos)
        << layout.out;

    const ProgramRun insert =
        runProgram("vexa", {"vdrive", "insert", "E", "--image", audioImage(root_.path()).string()});
    ASSERT_EQ(insert.exitCode, 0) << insert.out;
    // Naming the unit by drive letter with a colon and by index 0 must give the same layout.
    for (const char* unit : {"E:", "0"}) {
        layout = runProgram("xvcd", {"layout", unit});
        ASSERT_EQ(layout.exitCode, 0) << layout.out;
        EXPECT_EQ(layout.out,
                  "kind 161\nmedia 4\nstatus 74\nfree 0\ntracks 2\n"
                  "track 1 session 1 mode 0 start 0 length 450 pregap 150\n"
                  "track 2 session 1 mode 0 start 450 length 200 pregap 0\n");
    }
}

TEST_F(XvcdReading, ExtractWritesTheTrackAndReportsFailuresWithTheEngineCode) {
    const std::filesystem::path cue = audioImage(root_.path());
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--image", cue.string()}).exitCode, 0);
    const std::filesystem::path wav = root_.path() / "two.wav", bin = root_.path() / "two.bin";
    // Track 2 goes to a WAV file: a 44-byte header followed by 200 blocks that must equal the bin
    // from block 450 on.
    ProgramRun run = runProgram("xvcd", {"extract", "E", "2", wav.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "");  // no progress bar on a pipe
    const std::string file = testing::readFile(wav);
    ASSERT_EQ(file.size(), 44 + 200 * kBlock);
    const std::string image = testing::readFile(root_.path() / "audio.bin");
    EXPECT_EQ(file.substr(44), image.substr(450 * kBlock, 200 * kBlock));

    // With --raw, track 1 is blocks 0 to 449, so it includes the 150 blocks the cue lists as track
    // 2's INDEX 00.
    run = runProgram("xvcd", {"extract", "E", "1", "--raw", bin.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(testing::readFile(bin), image.substr(0, 450 * kBlock));

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } failures[] = {
        {{"extract", "E", "3", wav.string()}, "-14 XV_ERR_BAD_TRACK"},
        {{"extract", "E", "100", wav.string()}, "-14 XV_ERR_BAD_TRACK"},
        {{"extract", "Q", "1", wav.string()}, "-6 XV_ERR_BAD_UNIT"},
        {{"extract", "E", "1", (root_.path() / "none" / "x.wav").string()}, "-22 XV_ERR_OUTPUT"},
        {{"layout", "7"}, "-6 XV_ERR_BAD_UNIT"},
    };
    // Each failure must exit non-zero and print the engine's code and name, for example -14
    // XV_ERR_BAD_TRACK for a track number past the last.
    for (const Case& c : failures) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        run = runProgram("xvcd", c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    // The failed extract into a missing folder must not create that folder.
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "none"));

    ASSERT_EQ(runProgram("vexa", {"vdrive", "eject", "E"}).exitCode, 0);
    run = runProgram("xvcd", {"layout", "E"});
    EXPECT_NE(run.exitCode, 0);
    // After the eject, layout reports 70 XV_NOT_READY, a positive code unlike the negative error
    // codes above.
    EXPECT_NE(run.out.find("70 XV_NOT_READY"), std::string::npos) << run.out;
}

TEST_F(XvcdReading, FaultsAndOptionsSetWithVexaReachTheEngine) {
    const std::filesystem::path cue = audioImage(root_.path());
    // A C2 fault fails a plain read of its block: the extraction fails and leaves no file.
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--image", cue.string()}).exitCode, 0);
    // A C2 fault at block 40 lies inside track 1, so the plain extract of track 1 below reads it.
    ProgramRun run = runProgram(
        "vexa", {"vdrive", "fault", "E", "--at", "40", "--kind", "c2", "--c2-bits", "0x5A"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // vexa must refuse --c2-bits when the fault kind is timeout.
    EXPECT_NE(runProgram("vexa", {"vdrive", "fault", "E", "--at", "40", "--kind", "timeout",
                                  "--c2-bits", "1"})
                  .exitCode,
              0);
    const std::filesystem::path wav = root_.path() / "one.wav";
    run = runProgram("xvcd", {"extract", "E", "1", wav.string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("-10 XV_ERR_COMMAND"), std::string::npos) << run.out;
    // The failed extraction must not leave a partial WAV file.
    EXPECT_FALSE(std::filesystem::exists(wav));

    // A SCSI reader reading audio with READ(10) that refuses MODE SENSE(10).
    run = runProgram("vexa", {"vdrive", "add", "F", "--vendor", "TOSHIBA", "--product",
                              "CD-ROM XM-6", "--bus", "scsi", "--no-capabilities-page",
                              "--no-mode-sense-10", "--run-out-read10", "--ready-delay-ms", "0"});
    // Drive F is a second reader with its own options. The same track must still come out at 44 +
    // 200 * 2352 bytes.
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "F", "--image", cue.string()}).exitCode, 0);
    run = runProgram("xvcd", {"extract", "F", "2", wav.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(testing::readFile(wav).size(), 44 + 200 * kBlock);
}

}  // namespace
}  // namespace vexa
