// `xvcd scan` on the root `vexa init` makes: its recorder E: is found through either transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace vexa {
namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs a built program of the suite with its standard error joined to its output.
ProgramRun runProgram(const std::string& program, std::vector<std::string> args) {
    reg::closeDatabase();  // the program opens the root's registry itself
    args.insert(args.begin(), (testing::binDir() / program).string());
    process::Options joined;
    joined.out = process::Output::kCapture;
    joined.err = process::Output::kJoin;
    process::Result run = process::run(args, joined);
    return {run.exitCode < 0 ? -1 : run.exitCode, std::move(run.out)};
}

TEST(XvcdScan, ListsTheDefaultRecorderOnBothTransports) {
    testing::TempRoot root;
    const ProgramRun init = runProgram("vexa", {"init"});
    ASSERT_EQ(init.exitCode, 0) << init.out;
    struct Case {
        std::vector<std::string> args;
        const char* line;  // the line of E:; on ASPI the adapter entry comes first
    } cases[] = {
        {{"scan"},
         "unit 0 letter E type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-RW "
         "1.00\"\n"},
        {{"scan", "--aspi"},
         "unit 1 letter E type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL "
         "CD-RW 1.00\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramRun scan = runProgram("xvcd", c.args);
        EXPECT_EQ(scan.exitCode, 0) << scan.out;
        EXPECT_NE(scan.out.find(c.line), std::string::npos) << scan.out;
    }
}

}  // namespace
}  // namespace vexa
