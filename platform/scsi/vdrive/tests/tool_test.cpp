// `vexa vdrive` and `vexa init` end to end, through the built program on a temporary root.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/process/process.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/testing/testing.h"

namespace vexa::vdrive::testing {
namespace {

struct ToolRun {
    int code = -1;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VdriveTool : public ::testing::Test {
  protected:
    ToolRun vexa(std::vector<std::string> args) {
        // Runs the built vexa binary as a child process with stdout and stderr captured, so each
        // call is one full program run.
        args.insert(args.begin(), (vexa::testing::binDir() / "vexa").string());
        process::Options capture;
        capture.out = capture.err = process::Output::kCapture;
        process::Result run = process::run(args, capture);
        // A negative exit code from process::run becomes -1, so it can never match the 0 or 1 the
        // tests expect.
        return {run.exitCode < 0 ? -1 : run.exitCode, run.out, run.err};
    }

    vexa::testing::TempRoot root_;
};

bool hasLineStarting(const std::string& text, const std::string& start) {
    // rfind(start, 0) matches only at position 0, which is a prefix test. Otherwise start must
    // follow a newline somewhere in the text.
    return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

TEST_F(VdriveTool, InitAddsTheDefaultRecorderOnce) {
    // init runs twice, and the list must still hold exactly one line, the default unit E with its
    // blank disc.
    ASSERT_EQ(vexa({"init"}).code, 0);
    ASSERT_EQ(vexa({"init"}).code, 0);
    ToolRun list = vexa({"vdrive", "list"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(hasLineStarting(list.out, "E letter E vendor \"VEXA\" product \"VIRTUAL CD-RW\""))
        << list.out;
    EXPECT_NE(list.out.find("disc cdr80 blank"), std::string::npos);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);
}

TEST_F(VdriveTool, DriveListMarksTheRecordersLetters) {
    setenv("VEXA_REAL_DRIVES", "0", 1);  // only the virtual recorders are CD units here
    ASSERT_EQ(vexa({"init"}).code, 0);
    ASSERT_EQ(vexa({"vdrive", "add", "G", "--bus", "scsi"}).code, 0);
    ASSERT_EQ(vexa({"vdrive", "add", "--unlettered"}).code, 0);
    ToolRun list = vexa({"drive", "list"});
    // Unset right after the last run so later tests in this process do not see it.
    unsetenv("VEXA_REAL_DRIVES");
    ASSERT_EQ(list.code, 0) << list.err;
    // Z: maps to / and C: to the root's drive_c. The unlettered unit gets no entry.
    EXPECT_EQ(list.out,
              "C: " + (root_.path() / "drive_c").string() + "\nE: (CD unit)\nG: (CD unit)\nZ: /\n");
}

TEST_F(VdriveTool, PressTocExportFaultAndRemove) {
    ASSERT_EQ(vexa({"init"}).code, 0);
    Bytes audio = audioBlocks(675, 3);
    std::ofstream(root_.path() / "in.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size()));
    // The 675-block image holds track 1 from 0. Track 2 has INDEX 00 at 00:04:00 (4 × 75 = 300)
    // and INDEX 01 at 00:05:00 (375). The toc must therefore show start 375, a 75-block pregap,
    // length 300 and the lead-out at 675.
    std::ofstream(root_.path() / "in.cue")
        << "FILE \"in.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 00:04:00\n    INDEX 01 00:05:00\n";
    // The image is given as a Windows path on drive Z: with backslashes, so insert must map it
    // back to the file under the root.
    std::string windowsCue = "Z:" + (root_.path() / "in.cue").string();
    std::replace(windowsCue.begin(), windowsCue.end(), '/', '\\');
    ToolRun insert = vexa({"vdrive", "insert", "E:", "--image", windowsCue});
    ASSERT_EQ(insert.code, 0) << insert.err;

    ToolRun toc = vexa({"vdrive", "toc", "E"});
    ASSERT_EQ(toc.code, 0) << toc.err;
    EXPECT_TRUE(hasLineStarting(toc.out, "disc pressed status closed sessions 1 tracks 2"))
        << toc.out;
    EXPECT_TRUE(hasLineStarting(toc.out, "track 2 session 1 audio start 375 length 300 pregap 75"));
    EXPECT_TRUE(hasLineStarting(toc.out, "session 1 leadout 675"));

    // Export writes out.bin beside out.cue. Its bytes must equal the input audio, and the DCP flag
    // must survive into the sheet.
    ToolRun exported = vexa({"vdrive", "export", "E", (root_.path() / "out.cue").string()});
    ASSERT_EQ(exported.code, 0) << exported.err;
    std::string bin = slurp(root_.path() / "out.bin");
    ASSERT_EQ(bin.size(), audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bin.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    EXPECT_NE(slurp(root_.path() / "out.cue").find("FLAGS DCP"), std::string::npos);

    ToolRun added = vexa({"vdrive", "add", "--unlettered", "--discard", "--bus", "scsi",
                          "--personality", "e1write"});
    ASSERT_EQ(added.code, 0) << added.err;
    // The first unlettered unit is named vd1, and that name is the command's only output.
    EXPECT_EQ(added.out, "vd1\n");
    ASSERT_EQ(vexa({"vdrive", "insert", "vd1", "--blank", "cdrw-hs"}).code, 0);
    EXPECT_TRUE(hasLineStarting(vexa({"vdrive", "list"}).out, "vd1 letter - "));
    ASSERT_EQ(vexa({"vdrive", "fault", "vd1", "--at", "300", "--kind", "underrun"}).code, 0);
    // The fault is stored in the unit's unit.conf as "fault <block> <kind>".
    EXPECT_NE(slurp(root_.path() / "vdrive" / "vd1" / "unit.conf").find("fault 300 underrun"),
              std::string::npos);
    ASSERT_EQ(vexa({"vdrive", "fault", "vd1", "--clear"}).code, 0);

    ASSERT_EQ(vexa({"vdrive", "eject", "E"}).code, 0);
    // With no disc after the eject, toc must fail.
    EXPECT_NE(vexa({"vdrive", "toc", "E"}).code, 0);
    ASSERT_EQ(vexa({"vdrive", "remove", "vd1"}).code, 0);
    EXPECT_FALSE(hasLineStarting(vexa({"vdrive", "list"}).out, "vd1"));
}

TEST_F(VdriveTool, MistakesAreReportedWithTheirCode) {
    ASSERT_EQ(vexa({"init"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"vdrive", "toc", "Q"}, "2 ERROR_FILE_NOT_FOUND"},
        {{"vdrive", "add", "E"}, "183 ERROR_ALREADY_EXISTS"},
        {{"vdrive", "add", "F", "--speeds-write", "4,2"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "add", "F", "--personality", "nonsense"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "add", "C"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "insert", "E", "--blank", "dvd"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "insert", "E", "--image", "/nonexistent/x.cue"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "insert", "E", "--image", "/etc/hostname"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "fault", "E", "--at", "10", "--kind", "melt"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "export", "E", "/tmp/never.cue"}, "87 ERROR_INVALID_PARAMETER"},
        {{"vdrive", "frobnicate"}, "87 ERROR_INVALID_PARAMETER"},
    };
    // Each mistake must exit with 1, and stderr must begin with the error's number and name.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ToolRun r = vexa(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    }
    // The failed insert left the blank disc in place.
    EXPECT_NE(vexa({"vdrive", "list"}).out.find("disc cdr80 blank"), std::string::npos);
}

// While a program records on a unit, `vexa vdrive` refuses to change its disc or remove it,
// and says why; once the recording has ended it goes ahead.
TEST_F(VdriveTool, DiscChangesAreRefusedWhileAnotherProgramRecords) {
    ASSERT_EQ(vexa({"init"}).code, 0);
    // This Recorder lives in the test process on unit E, while the tool runs as separate processes
    // on the same root.
    Drive recorder(testConfig());
    recorder.settle();
    recorder.setWriteParameters(1, 0, false, false);  // track at once
    // Sixteen blocks of a track at once leave a recording open, because nothing ends it until
    // SYNCHRONIZE CACHE below.
    ASSERT_TRUE(isGood(recorder.write(0, 16, audioBlocks(16, 1))));
    const std::vector<std::string> changes[] = {
        {"vdrive", "insert", "E", "--blank", "cdr74"},
        {"vdrive", "eject", "E"},
        {"vdrive", "remove", "E"},
    };
    for (const auto& args : changes) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ToolRun refused = vexa(args);
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.err.rfind("170 ERROR_BUSY: a recording is in progress on E", 0), 0u)
            << refused.err;
    }
    // SYNCHRONIZE CACHE ends the track. The disc then lists one track and appendable, and the
    // eject goes ahead.
    ASSERT_TRUE(isGood(recorder.run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_NE(vexa({"vdrive", "list"}).out.find("appendable tracks 1"), std::string::npos);
    EXPECT_EQ(vexa({"vdrive", "eject", "E"}).code, 0);
}

}  // namespace
}  // namespace vexa::vdrive::testing
