// `xvcd cdtext` and `xvcd image` on a disc pressed with CD-TEXT, `xvcd audio --cdtext` writing
// it into the lead-in, and the line form xvcd reads and prints.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/src/cd_text.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"
#include "tools/xvcd/tests/program_run.h"
#include "tools/xvcd/cd_text_lines.h"

namespace vexa {
namespace {

using testing::ProgramRun;
using testing::runProgram;

// Two audio tracks with the CD-TEXT of `lists` in a .cdt beside the cue sheet.
std::filesystem::path audioImage(const std::filesystem::path& dir, const tools::CdTextLists& l) {
    // 500 raw CD blocks of 2352 zero bytes.
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string(size_t(500) * 2352, '\0');
    const auto block = xv::cdtext::buildBlock(l.titles, l.performers, l.third);
    std::ofstream(dir / "a.cdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    // INDEX 01 at 00:03:00 is 3 s × 75 = 225 blocks. That gives track 1 blocks 0–224 and track 2
    // the remaining 275 of the 500.
    std::ofstream(dir / "a.cue") << "CDTEXTFILE \"a.cdt\"\nFILE \"a.bin\" BINARY\n"
                                    "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                    "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n";
    return dir / "a.cue";
}

TEST(CdTextLines, LinesAndListsConvertBothWays) {
    // Each line is split on '|' into title, performer and third field. Every list gets one
    // CRLF-ended entry per line, with a missing field becoming an empty entry, and CRLF in the
    // input is accepted too.
    const tools::CdTextLists l = tools::listsFromLines("Disc|Band\r\nOne|Band|x\nTwo\n");
    EXPECT_EQ(l.titles, "Disc\r\nOne\r\nTwo\r\n");
    EXPECT_EQ(l.performers, "Band\r\nBand\r\n\r\n");
    EXPECT_EQ(l.third, "\r\nx\r\n\r\n");
    // Going back, every line gets both separators, even where its fields are empty.
    EXPECT_EQ(tools::linesFromLists(l), "Disc|Band|\nOne|Band|x\nTwo||\n");
    // A list that no line fills stays empty rather than holding empty entries.
    EXPECT_EQ(tools::listsFromLines("a\nb\n").performers, "");
    EXPECT_EQ(tools::linesFromLists({}), "");
}

TEST(XvcdCdText, PrintsTheDiscsLinesAndNothingWithoutCdText) {
    testing::TempRoot root;
    ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
    // After init, E holds a blank disc.
    ProgramRun none = runProgram("xvcd", {"cdtext", "E"});
    EXPECT_EQ(none.exitCode, 0) << none.out;
    EXPECT_EQ(none.out, "");  // a blank disc has no CD-TEXT
    const auto lists = tools::listsFromLines("Caf\xC3\xA9|Gr\xC3\xBCn|\nEins|A|\nZwei|B|c\n");
    ProgramRun insert = runProgram(
        "vexa", {"vdrive", "insert", "E", "--image", audioImage(root.path(), lists).string()});
    ASSERT_EQ(insert.exitCode, 0) << insert.out;
    ProgramRun run = runProgram("xvcd", {"cdtext", "E"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "Caf\xC3\xA9|Gr\xC3\xBCn|\nEins|A|\nZwei|B|c\n");
}

TEST(XvcdCdText, ExportedCdTextReadsInOtherPrograms) {
    const std::filesystem::path cdInfo = "/usr/bin/cd-info";
    // This test checks the export with an outside reader, so it is skipped where that reader is
    // not installed.
    if (!std::filesystem::exists(cdInfo)) GTEST_SKIP() << "cd-info (libcdio-utils) is missing";
    testing::TempRoot root;
    ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
    const auto lists = tools::listsFromLines("Caf\xC3\xA9|Gr\xC3\xBCn|\nEins|A|\nZwei|B|c\n");
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--image",
                                  audioImage(root.path(), lists).string()})
                  .exitCode,
              0);
    // cd-info finds the BIN by the cue sheet's name.
    const auto cue = root.path() / "out.cue";
    ASSERT_EQ(runProgram("vexa", {"vdrive", "export", "E", cue.string()}).exitCode, 0);
    process::Options joined;
    joined.out = process::Output::kCapture;
    joined.err = process::Output::kJoin;
    const auto run = process::run(
        {cdInfo.string(), "--no-header", "--no-device-info", "--cue-file", cue.string()}, joined);
    // The disc entry comes from the first line, giving its title and performer.
    EXPECT_NE(run.out.find("CD-TEXT for Disc:\n\tTITLE: Caf\xC3\xA9\n\tPERFORMER: Gr\xC3\xBCn"),
              std::string::npos)
        << run.out;
    // Track 2 comes from the third line. The third field is not checked here.
    EXPECT_NE(run.out.find("CD-TEXT for Track  2:\n\tTITLE: Zwei\n\tPERFORMER: B"),
              std::string::npos)
        << run.out;
}

// A WAV file of `blocks` CD audio blocks of a pattern.
void writeWave(const std::filesystem::path& file, uint32_t blocks, uint8_t seed) {
    // 2352 bytes per block. For example, 300 blocks make 705600 bytes of PCM.
    const uint32_t bytes = blocks * 2352;
    std::string pcm(bytes, '\0');
    // The byte values wrap around, and each seed gives a different stream, so the two tracks
    // differ.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + seed);
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The RIFF size counts the 36 header bytes that follow the size field plus the data: 705636
    // for 300 blocks. The byte rate is 44100 samples of 4 bytes each.
    std::ofstream(file, std::ios::binary)
        << "RIFF" << le32(bytes + 36) << "WAVEfmt " << le32(16) << std::string("\x01\0\x02\0", 4)
        << le32(44100) << le32(44100 * 4) << std::string("\x04\0\x10\0", 4) << "data" << le32(bytes)
        << pcm;
}

TEST(XvcdAudio, CdTextRecordedInTheLeadInReadsBackTheSame) {
    testing::TempRoot root;
    ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
    writeWave(root.path() / "a.wav", 300, 1);
    writeWave(root.path() / "b.wav", 310, 2);
    const std::string lines = "Caf\xC3\xA9 \xE2\x82\xAC|Gr\xC3\xBCn|\nEins|A|x\nZwei|B|y\n";
    std::ofstream(root.path() / "text.txt") << lines;
    ProgramRun recorded =
        runProgram("xvcd", {"audio", "E", "--cdtext", (root.path() / "text.txt").string(),
                            (root.path() / "a.wav").string(), (root.path() / "b.wav").string()});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    // The euro sign is outside ISO 8859-1.
    ProgramRun read = runProgram("xvcd", {"cdtext", "E"});
    ASSERT_EQ(read.exitCode, 0) << read.out;
    // Only the first title changes on the way back; every other field reads back unchanged.
    EXPECT_EQ(read.out, "Caf\xC3\xA9 ?|Gr\xC3\xBCn|\nEins|A|x\nZwei|B|y\n");
    // The packs on the disc pass their CRC.
    const auto cue = root.path() / "out.cue";
    ASSERT_EQ(runProgram("vexa", {"vdrive", "export", "E", cue.string()}).exitCode, 0);
    const std::string packs = testing::readFile(root.path() / "out.cdt");
    ASSERT_FALSE(packs.empty());
    // CD-TEXT packs are 18 bytes each, 16 of data and 2 of CRC, so the file must split evenly into
    // packs.
    ASSERT_EQ(packs.size() % 18, 0u);
    for (size_t at = 0; at < packs.size(); at += 18) {
        std::array<uint8_t, 18> pack;
        std::memcpy(pack.data(), packs.data() + at, 18);
        EXPECT_TRUE(xv::cdtext::packCrcHolds(pack)) << at / 18;
    }
    // A missing CD-TEXT file must fail the recording.
    ProgramRun noFile =
        runProgram("xvcd", {"audio", "E", "--cdtext", (root.path() / "none.txt").string(),
                            (root.path() / "a.wav").string()});
    EXPECT_NE(noFile.exitCode, 0);
}

// A root with an audio disc of two tracks and CD-TEXT in E, recorded disc at once unless
// `mode` asks otherwise.
void recordTwoTracksWithCdText(const std::filesystem::path& root, uint8_t seed,
                               const std::string& mode = "") {
    ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
    writeWave(root / "a.wav", 300, seed);
    // Both the length and the pattern of track 2 depend on the seed, so calls with different seeds
    // give different discs.
    writeWave(root / "b.wav", 310 + seed, uint8_t(seed + 1));
    std::ofstream(root / "text.txt") << "Disc|Band|\nOne||\nTwo||\n";
    std::vector<std::string> args = {"audio",
                                     "E",
                                     "--cdtext",
                                     (root / "text.txt").string(),
                                     (root / "a.wav").string(),
                                     (root / "b.wav").string()};
    // The mode goes right after the unit, as in audio E --tao --cdtext ….
    if (!mode.empty()) args.insert(args.begin() + 2, mode);
    ProgramRun run = runProgram("xvcd", args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

// The discs in units `a` and `b` export the same BIN, CUE and CD-TEXT files.
void expectSameExports(const std::filesystem::path& root, const char* a, const char* b) {
    for (const char* unit : {a, b}) {
        const auto dir = root / unit;
        std::filesystem::create_directories(dir);
        ASSERT_EQ(runProgram("vexa", {"vdrive", "export", unit, (dir / "o.cue").string()}).exitCode,
                  0);
    }
    // All three files are compared, so the CD-TEXT must match as well as the audio and the cue
    // sheet.
    for (const char* file : {"o.cue", "o.bin", "o.cdt"}) {
        EXPECT_TRUE(testing::readFile(root / a / file) == testing::readFile(root / b / file))
            << file;
    }
}

// Disc to image file to a blank disc on another recorder: the exported BIN/CUE and CD-TEXT
// equal the source's.
TEST(XvcdImage, ImageFileRecordsTheSameDisc) {
    testing::TempRoot root;
    ASSERT_NO_FATAL_FAILURE(recordTwoTracksWithCdText(root.path(), 1));
    const auto image = root.path() / "disc.xvi";
    ASSERT_EQ(runProgram("xvcd", {"image", "E", image.string()}).exitCode, 0);
    // The target recorder is added with CD-TEXT support so the lead-in can be written.
    ASSERT_EQ(runProgram("vexa", {"vdrive", "add", "G", "--cdtext"}).exitCode, 0);
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "G", "--blank", "cdr80"}).exitCode, 0);
    ProgramRun written = runProgram("xvcd", {"write-image", "G", image.string()});
    ASSERT_EQ(written.exitCode, 0) << written.out;
    EXPECT_NE(written.out.find("G: recorded"), std::string::npos) << written.out;
    ASSERT_NO_FATAL_FAILURE(expectSameExports(root.path(), "E", "G"));
    EXPECT_FALSE(testing::readFile(root.path() / "G" / "o.cdt").empty());
    // A file that is not an image must be refused as a source.
    ProgramRun bad = runProgram("xvcd", {"write-image", "G", (root.path() / "text.txt").string()});
    EXPECT_NE(bad.out.find("XV_ERR_SOURCE"), std::string::npos) << bad.out;
}

// Disc to disc on one recorder and on two at once: every copy exports as the source does.
TEST(XvcdCopy, CopiesOnOneAndTwoRecordersEqualTheSource) {
    testing::TempRoot root;
    ASSERT_NO_FATAL_FAILURE(recordTwoTracksWithCdText(root.path(), 3));
    for (const char* unit : {"G", "H"})
        ASSERT_EQ(runProgram("vexa", {"vdrive", "add", unit, "--cdtext"}).exitCode, 0);
    const auto exported = [&](const std::string& unit) {
        const auto dir = root.path() / ("x" + unit);
        std::filesystem::create_directories(dir);
        EXPECT_EQ(runProgram("vexa", {"vdrive", "export", unit, (dir / "o.cue").string()}).exitCode,
                  0);
        return testing::readFile(dir / "o.cue") + testing::readFile(dir / "o.bin") +
               testing::readFile(dir / "o.cdt");
    };
    const std::string source = exported("E");
    // First a copy onto G alone, then onto G and H at once. Both get fresh blanks before each
    // copy.
    for (const std::string units : {"G", "G,H"}) {
        for (const char* unit : {"G", "H"})
            ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", unit, "--blank", "cdr80"}).exitCode,
                      0);
        ProgramRun copied = runProgram("xvcd", {"copy", "E", units});
        ASSERT_EQ(copied.exitCode, 0) << copied.out;
        // The source E only reads, so followAndReport gives it no line.
        EXPECT_EQ(copied.out.find("E:"), std::string::npos) << copied.out;
        EXPECT_TRUE(exported("G") == source) << units;
        if (units == "G,H") EXPECT_TRUE(exported("H") == source);
    }
}

// An audio disc written track at once copies track at once: its run-out blocks, formatted
// unlike silence, come along, so the copy exports as the source does.
TEST(XvcdCopy, AudioDiscWrittenTrackAtOnceCopiesTrackAtOnce) {
    testing::TempRoot root;
    ASSERT_NO_FATAL_FAILURE(recordTwoTracksWithCdText(root.path(), 5, "--tao"));
    const ProgramRun layout = runProgram("xvcd", {"layout", "E"});
    // Checks that the layout output starts with this kind line.
    EXPECT_EQ(layout.out.rfind("kind 161\n", 0), 0u) << layout.out;
    ASSERT_EQ(runProgram("vexa", {"vdrive", "add", "G", "--cdtext"}).exitCode, 0);
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "G", "--blank", "cdr80"}).exitCode, 0);
    ProgramRun copied = runProgram("xvcd", {"copy", "E", "G"});
    ASSERT_EQ(copied.exitCode, 0) << copied.out;
    ASSERT_NO_FATAL_FAILURE(expectSameExports(root.path(), "E", "G"));
}

TEST(XvcdImage, DiscIntoAnImageFileWithItsCdTextAndNoFileOnFailure) {
    testing::TempRoot root;
    ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
    const auto lists = tools::listsFromLines("Disc|Me|\nOne||\nTwo||\n");
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--image",
                                  audioImage(root.path(), lists).string()})
                  .exitCode,
              0);
    const auto out = root.path() / "disc.xvi";
    ProgramRun run = runProgram("xvcd", {"image", "E", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto packs = xv::cdtext::buildBlock(lists.titles, lists.performers, lists.third);
    // The expected size adds fixed amounts, the CD-TEXT block built from the same lists, and the
    // 500 raw blocks of the BIN.
    EXPECT_EQ(std::filesystem::file_size(out), 20 + 78 + 16 + packs.size() + 2 * 54 + 500 * 2352);
    // The output folder does not exist, so the write must fail with an output error.
    ProgramRun bad = runProgram("xvcd", {"image", "E", (root.path() / "no" / "x.xvi").string()});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.out.find("XV_ERR_OUTPUT"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace vexa
