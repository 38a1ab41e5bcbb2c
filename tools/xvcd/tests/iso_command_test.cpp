// `xvcd iso` end to end: images outside readers accept, and failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mastering/tests/image_support.h"
#include "platform/testing/testing.h"

namespace {

namespace stdfs = std::filesystem;

using vexa::xvmas::test::readFile;
using vexa::xvmas::test::runCommand;

std::string xvcd() {
    return (vexa::testing::binDir() / "xvcd").string();
}

void write(const stdfs::path& path, const std::string& text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class XvcdIso : public ::testing::Test {
  protected:
    void SetUp() override {
        source = root.path() / "src";
        out = root.path() / "out";
        stdfs::create_directories(out);
        write(source / "Music" / "Track One.mp3", std::string(70000, 'm'));
        write(source / "notes.txt", "notes\n");
        write(source / "Music" / "Live" / "empty", "");
    }
    // Files left in the output folder.
    size_t leftovers() {
        return size_t(std::distance(stdfs::directory_iterator(out), stdfs::directory_iterator()));
    }

    vexa::testing::TempRoot root;
    stdfs::path source, out;
};

TEST_F(XvcdIso, JolietImageGivesBackTheTree) {
    stdfs::path iso = out / "tree.iso";
    auto made = runCommand({xvcd(), "iso", "--joliet", "--label", "Backup", source, iso});
    ASSERT_EQ(made.status, 0) << made.output;
    auto info = runCommand({"isoinfo", "-d", "-i", iso});
    EXPECT_NE(info.output.find("Volume id: BACKUP"), std::string::npos) << info.output;
    stdfs::path extracted = root.path() / "x";
    stdfs::create_directories(extracted);
    ASSERT_EQ(runCommand({"bsdtar", "-xf", iso, "-C", extracted}).status, 0);
    for (const char* file : {"Music/Track One.mp3", "notes.txt", "Music/Live/empty"}) {
        EXPECT_EQ(readFile(extracted / file), readFile(source / file)) << file;
    }
    EXPECT_EQ(leftovers(), 1u);
}

TEST_F(XvcdIso, XaImageHoldsWholeMode2Blocks) {
    stdfs::path iso = out / "xa.iso";
    auto made = runCommand({xvcd(), "iso", "--xa", source, iso});
    ASSERT_EQ(made.status, 0) << made.output;
    int blocks = std::stoi(made.output);
    EXPECT_EQ(stdfs::file_size(iso), uintmax_t(blocks) * 2336);
}

TEST_F(XvcdIso, FailuresLeaveNoImage) {
    write(source / "bad\\name", "x");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"name that cannot be stored", {source, out / "a.iso"}},
        {"missing source", {root.path() / "nothing", out / "b.iso"}},
        {"missing output folder", {root.path() / "src" / "Music", root.path() / "none" / "c.iso"}},
        {"no output", {source}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{xvcd(), "iso"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        auto made = runCommand(argv);
        EXPECT_NE(made.status, 0) << c.what;
        EXPECT_EQ(leftovers(), 0u) << c.what;
    }
}

TEST_F(XvcdIso, UnreadableFileStopsTheImage) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    stdfs::path locked = source / "Music" / "locked.bin";
    write(locked, std::string(5000, 'l'));
    chmod(locked.c_str(), 0);
    auto made = runCommand({xvcd(), "iso", source, out / "d.iso"});
    EXPECT_NE(made.status, 0);
    EXPECT_NE(made.output.find("-1008 XVMAS_ERR_SOURCE"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("locked.bin"), std::string::npos) << made.output;
    EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
