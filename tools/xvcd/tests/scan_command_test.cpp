// `xvcd scan` on the root `vexa init` makes: its recorder E: is found through either transport.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace vexa {
namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs a built program of the suite with its standard error joined to its output.
ProgramRun runProgram(const std::string& program, const std::string& args) {
    reg::closeDatabase();  // the program opens the root's registry itself
    const std::string command = (testing::binDir() / program).string() + " " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(XvcdScan, ListsTheDefaultRecorderOnBothTransports) {
    testing::TempRoot root;
    const ProgramRun init = runProgram("vexa", "init");
    ASSERT_EQ(init.exitCode, 0) << init.out;
    struct Case {
        const char* args;
        const char* line;  // the line of E:; on ASPI the adapter entry comes first
    } cases[] = {
        {"scan",
         "unit 0 letter E type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-RW "
         "1.00\"\n"},
        {"scan --aspi",
         "unit 1 letter E type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL "
         "CD-RW 1.00\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun scan = runProgram("xvcd", c.args);
        EXPECT_EQ(scan.exitCode, 0) << scan.out;
        EXPECT_NE(scan.out.find(c.line), std::string::npos) << scan.out;
    }
}

}  // namespace
}  // namespace vexa
