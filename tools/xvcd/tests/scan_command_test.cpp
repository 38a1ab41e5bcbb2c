// `xvcd scan` on the root `vexa init` makes: its recorder E: is found through either transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "tools/xvcd/tests/program_run.h"

namespace vexa {
namespace {

using testing::ProgramRun;
using testing::runProgram;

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
