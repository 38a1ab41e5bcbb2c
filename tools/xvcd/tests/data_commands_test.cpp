// Data discs from xvcd: an image made by `xvcd iso` recorded with `xvcd write-iso` (disc at
// once and track at once), and a folder recorded with `xvcd data`, read back through other
// programs as the folder they were made from; two sessions of `xvcd data --multisession`,
// the second listing the first one's files where they were recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "tools/xvcd/tests/program_run.h"

namespace vexa {
namespace {

using testing::ProgramRun;
using testing::runProgram;

namespace fsys = std::filesystem;

class XvcdData : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(runProgram("vexa", {"init"}).exitCode, 0);
        fsys::create_directories(source() / "sub");
        std::ofstream(source() / "a.txt") << "hello";
        std::string big(300000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 / 7);
        std::ofstream(source() / "sub" / "b.bin", std::ios::binary) << big;
    }
    fsys::path source() const { return root_.path() / "src"; }

    // The disc's user data extracted by bsdtar equals the source folder.
    void expectDiscHoldsTheFolder(const std::string& unit = "E") {
        const fsys::path iso = root_.path() / "disc.iso";
        ASSERT_EQ(runProgram("vexa", {"vdrive", "export", unit, iso.string(), "--data"}).exitCode,
                  0);
        const fsys::path out = root_.path() / "out";
        fsys::remove_all(out);
        fsys::create_directories(out);
        ProgramRun tar = runProgram("/usr/bin/bsdtar", {"-xf", iso.string(), "-C", out.string()});
        ASSERT_EQ(tar.exitCode, 0) << tar.out;
        EXPECT_EQ(testing::readFile(out / "a.txt"), "hello");
        EXPECT_EQ(testing::readFile(out / "sub" / "b.bin"),
                  testing::readFile(source() / "sub" / "b.bin"));
    }

    testing::TempRoot root_;
};

TEST_F(XvcdData, WriteIsoRecordsAnImageDiscAtOnceAndTrackAtOnce) {
    if (!fsys::exists("/usr/bin/bsdtar")) GTEST_SKIP() << "bsdtar is missing";
    const fsys::path image = root_.path() / "x.iso";
    ASSERT_EQ(runProgram("xvcd", {"iso", "--joliet", source().string(), image.string()}).exitCode,
              0);
    for (const char* mode : {"--tao", ""}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdr80"}).exitCode, 0);
        std::vector<std::string> args = {"write-iso", "E", image.string()};
        if (*mode) args.insert(args.begin() + 2, mode);
        ProgramRun run = runProgram("xvcd", args);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("E: recorded"), std::string::npos) << run.out;
        expectDiscHoldsTheFolder();
    }
    ProgramRun missing =
        runProgram("xvcd", {"write-iso", "E", (root_.path() / "none.iso").string()});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.out.find("XV_ERR_OPEN_SOURCE"), std::string::npos) << missing.out;
}

// A disc written track at once copies track at once: its run-out blocks come along, and the
// copy exports as the source does.
TEST_F(XvcdData, TrackAtOnceDiscCopiesTrackAtOnce) {
    const fsys::path image = root_.path() / "x.iso";
    ASSERT_EQ(runProgram("xvcd", {"iso", source().string(), image.string()}).exitCode, 0);
    ASSERT_EQ(runProgram("xvcd", {"write-iso", "E", "--tao", image.string()}).exitCode, 0);
    ASSERT_EQ(runProgram("vexa", {"vdrive", "add", "G"}).exitCode, 0);
    ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "G", "--blank", "cdr80"}).exitCode, 0);
    ProgramRun copied = runProgram("xvcd", {"copy", "E", "G"});
    ASSERT_EQ(copied.exitCode, 0) << copied.out;
    const ProgramRun layout = runProgram("xvcd", {"layout", "G"});
    EXPECT_EQ(layout.out.rfind("kind 211\n", 0), 0u) << layout.out;  // mode 1, track at once
    for (const char* unit : {"E", "G"}) {
        ASSERT_EQ(runProgram("vexa", {"vdrive", "export", unit,
                                      (root_.path() / (std::string(unit) + ".cue")).string()})
                      .exitCode,
                  0);
    }
    EXPECT_TRUE(testing::readFile(root_.path() / "E.bin") ==
                testing::readFile(root_.path() / "G.bin"));
    std::string cueE = testing::readFile(root_.path() / "E.cue"),
                cueG = testing::readFile(root_.path() / "G.cue");
    EXPECT_EQ(cueE.substr(cueE.find("TRACK")), cueG.substr(cueG.find("TRACK")));
}

TEST_F(XvcdData, DataDiscExtractsAsItsFolder) {
    if (!fsys::exists("/usr/bin/bsdtar")) GTEST_SKIP() << "bsdtar is missing";
    ProgramRun run = runProgram("xvcd", {"data", "E", "--joliet", source().string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    expectDiscHoldsTheFolder();
    // The disc is closed: another session is refused and the disc keeps what it holds.
    run = runProgram("xvcd", {"data", "E", source().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("-20 XV_ERR_SOURCE: the disc is neither blank nor open for another "
                           "session"),
              std::string::npos)
        << run.out;
    expectDiscHoldsTheFolder();
}

TEST_F(XvcdData, VerifyPassesOnAGoodDiscAndFailsOnADamagedBlock) {
    for (const char* mode : {"--joliet", "--multisession"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdr80"}).exitCode, 0);
        ProgramRun run = runProgram("xvcd", {"data", "E", mode, "--verify", source().string()});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, "E: recorded\nE: matches its source\n");
        if (mode == std::string("--multisession")) {  // a second session, read back where it lies
            run = runProgram("xvcd", {"data", "E", mode, "--verify", source().string()});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(run.out, "E: recorded\nE: matches its source\n");
        }
        // The recorder keeps block 30 (inside the image) damaged and reports its write as good.
        ASSERT_EQ(
            runProgram("vexa", {"vdrive", "fault", "E", "--at", "30", "--kind", "corrupt"}).exitCode,
            0);
        ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "E", "--blank", "cdr80"}).exitCode, 0);
        run = runProgram("xvcd", {"data", "E", mode, "--verify", source().string()});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.out, "E: recorded\nE: failed: -18 XV_ERR_VERIFY\n");
        runProgram("vexa", {"vdrive", "fault", "E", "--clear"});
    }
}

// Recorders that give the next writable address of a blank disc as the pregap's start, as
// the track's start (a family that subtracts 150), or only through their table of contents.
TEST_F(XvcdData, FolderIsRecordedReadablyOnEachKindOfRecorder) {
    if (!fsys::exists("/usr/bin/bsdtar")) GTEST_SKIP() << "bsdtar is missing";
    const std::vector<std::string> recorders[] = {
        {},
        {"--vendor", "ISOTRON", "--product", "IS-CDR1", "--nwa", "start"},
        {"--vendor", "RIVALTA", "--product", "RV-R2", "--personality", "v2300"},
    };
    for (const auto& options : recorders) {
        SCOPED_TRACE(options.empty() ? "standard" : options[1]);
        runProgram("vexa", {"vdrive", "remove", "G"});  // the previous case's recorder
        std::vector<std::string> add = {"vdrive", "add", "G"};
        add.insert(add.end(), options.begin(), options.end());
        ASSERT_EQ(runProgram("vexa", add).exitCode, 0);
        ASSERT_EQ(runProgram("vexa", {"vdrive", "insert", "G", "--blank", "cdr80"}).exitCode, 0);
        ProgramRun run = runProgram("xvcd", {"data", "G", "--joliet", source().string()});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(runProgram("xvcd", {"layout", "G"}).out.find("track 1 session 1 mode 1 start 0 "),
                  std::string::npos);
        expectDiscHoldsTheFolder("G");
    }
}

// The start block of the second track of `xvcd layout`.
int32_t secondTrackStart(const std::string& layout) {
    const size_t at = layout.find("track 2 session 2 mode 1 start ");
    return at == std::string::npos ? -1 : std::stoi(layout.substr(at + 31));
}

TEST_F(XvcdData, SecondSessionListsTheFirstSessionsFilesAtTheirAddresses) {
    if (!fsys::exists("/usr/bin/isoinfo") || !fsys::exists("/usr/bin/xorriso"))
        GTEST_SKIP() << "isoinfo or xorriso is missing";
    const fsys::path second = root_.path() / "second";
    fsys::create_directories(second);
    std::ofstream(second / "two.txt") << "second session";
    for (const fsys::path& folder : {source(), second}) {
        ProgramRun run =
            runProgram("xvcd", {"data", "E", "--joliet", "--multisession", folder.string()});
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    const ProgramRun layout = runProgram("xvcd", {"layout", "E"});
    const int32_t start = secondTrackStart(layout.out);
    ASSERT_GT(start, 300) << layout.out;
    const fsys::path iso = root_.path() / "disc.iso";
    ASSERT_EQ(runProgram("vexa", {"vdrive", "export", "E", iso.string(), "--data"}).exitCode, 0);

    const ProgramRun first = runProgram("/usr/bin/isoinfo", {"-i", iso.string(), "-J", "-l"});
    const ProgramRun both = runProgram(
        "/usr/bin/isoinfo", {"-i", iso.string(), "-J", "-l", "-T", std::to_string(start)});
    ASSERT_EQ(both.exitCode, 0) << both.out;
    // Each file of the first session keeps its extent ("[ block 00]") in the second.
    for (const char* name : {"a.txt", "b.bin"}) {
        const size_t at = first.out.find(std::string("]  ") + name);
        ASSERT_NE(at, std::string::npos) << first.out;
        const std::string extent =
            first.out.substr(first.out.rfind('[', at), at - first.out.rfind('[', at) + 1);
        EXPECT_NE(both.out.find(extent + "  " + name), std::string::npos) << extent << "\n"
                                                                          << both.out;
    }
    EXPECT_NE(both.out.find("two.txt"), std::string::npos) << both.out;
    const ProgramRun xorriso = runProgram(
        "/usr/bin/xorriso",
        {"-indev", iso.string(), "-load", "sbsector", std::to_string(start), "-find", "/"});
    EXPECT_NE(xorriso.out.find("'/sub/b.bin'"), std::string::npos) << xorriso.out;
    EXPECT_NE(xorriso.out.find("'/two.txt'"), std::string::npos) << xorriso.out;
}

}  // namespace
}  // namespace vexa
