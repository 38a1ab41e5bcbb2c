/*
 * Starts the built RegRun as a separate process inside a temporary root and checks three cases: no
 * tool, a working tool, and a file that cannot run. Every case expects exit code 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"

namespace vexa {
namespace {

namespace stdfs = std::filesystem;

process::Result runRegRun() {
    return process::run({(testing::binDir() / "RegRun").string()});
}

TEST(RegRunTest, WithoutTheToolItStartsNothingAndExitsZero) {
    testing::TempRoot root(testing::TempRoot::kInitialised);
    EXPECT_EQ(runRegRun().exitCode, 0);
}

TEST(RegRunTest, RunsTheToolWithTheSevenPackagesAndWaitsForIt) {
    testing::TempRoot root(testing::TempRoot::kInitialised);
    auto system = fs::toHost(fs::systemFolder());
    ASSERT_TRUE(system);
    const stdfs::path record = root.path() / "record.txt";
    const stdfs::path tool = *system / "MMREGOCX.EXE";
    // The script pauses one second before writing its arguments and then exits with 3, so a
    // complete record shows that RegRun waited, and RegRun's own 0 shows that the tool's code is
    // ignored.
    std::ofstream(tool) << "#!/bin/sh\nsleep 1\necho \"$@\" > '" << record.string()
                        << "'\nexit 3\n";
    // Without execute permission the script could not run and no record would be written.
    stdfs::permissions(tool, stdfs::perms::owner_all);
    EXPECT_EQ(runRegRun().exitCode, 0);
    // The tool had ended (its record written after its pause) before RegRun returned.
    EXPECT_EQ(testing::readFile(record),
              "/s MMTOOLSX MMCDDAX MMAUDIOX MMPCXX MMDSOUNDX MMENGINX MMMIXERX\n");
}

TEST(RegRunTest, AToolThatCannotStartIsNotReported) {
    testing::TempRoot root(testing::TempRoot::kInitialised);
    auto system = fs::toHost(fs::systemFolder());
    // Plain text with no interpreter line and no execute permission, so the tool fails to start.
    std::ofstream(*system / "MMREGOCX.EXE") << "not a program";
    EXPECT_EQ(runRegRun().exitCode, 0);
}

}  // namespace
}  // namespace vexa
