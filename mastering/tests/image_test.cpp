// Whole images through the exports, checked by outside readers (isoinfo, xorriso, bsdtar) and
// by reading their blocks back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/tests/image_support.h"
#include "platform/fs/fs.h"
#include "platform/testing/testing.h"

namespace vexa::xvmas::test {
namespace {

namespace stdfs = std::filesystem;

// A tree with nested, undeclared and non-ASCII folders and files of awkward sizes; each file
// with the path bsdtar gives it from the ISO tree (upper-cased names) and from the Joliet tree.
struct TreeFile {
    const char* imagePath;
    size_t size;
    const char* isoPath;
    const char* jolietPath;
};
const TreeFile kTree[] = {
    {"\\Docs\\sub\\big.dat", 300000, "DOCS/SUB/BIG.DAT", "Docs/sub/big.dat"},
    {"\\Docs\\readme.txt", 1000, "DOCS/README.TXT", "Docs/readme.txt"},
    {"\\exact.2k", 2048, "EXACT.2K", "exact.2k"},
    {"\\Docs\\Long File.txt", 2049, "DOCS/LON_0001.TXT", "Docs/Long File.txt"},
    {"\\na\xc3\xafve caf\xc3\xa9.txt", 5000, "NA__0004.TXT", "na\xc3\xafve caf\xc3\xa9.txt"},
    {"\\Docs\\sub\\empty.bin", 0, "DOCS/SUB/EMPTY.BIN", "Docs/sub/empty.bin"},
    {"\\a\\b\\c\\d\\e\\f\\g\\deep.txt", 10, "A/B/C/D/E/F/G/DEEP.TXT", "a/b/c/d/e/f/g/deep.txt"},
};
// Declared folders; those of the deep chain are left for fix-up to add.
const char* const kFolders[] = {"\\Docs\\sub\\", "\\", "\\Docs\\"};

struct Config {
    const char* name;
    int flags;
    int cacheLimit;
    int longMode2;
};
const Config kConfigs[] = {
    {"iso", XVMAS_UPPER_CASE, -1, 1},
    {"joliet", XVMAS_UPPER_CASE | XVMAS_JOLIET, 4096, 1},
    {"xa", XVMAS_UPPER_CASE | XVMAS_XA, 0, 1},
    {"joliet_xa_short_blocks", XVMAS_JOLIET | XVMAS_XA, 4096, 0},
    {"long_names", XVMAS_LONG_NAMES | XVMAS_UPPER_CASE | XVMAS_JOLIET, -1, 1},
};

uint32_t blockBytes(const Config& config) {
    return !(config.flags & XVMAS_XA) ? 2048 : config.longMode2 ? 2336 : 2332;
}

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC-2", 1);
        tzset();
        work = root.path() / "work";
        source = root.path() / "source";
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    // Builds the tree on disk and declares it.
    void declareTree(Master& master) {
        uint32_t seed = 1;
        for (const TreeFile& file : kTree) {
            stdfs::path host = source / std::to_string(seed);
            writeFile(host, file.size, seed++);
            ASSERT_EQ(master.file(file.imagePath, host), XVMAS_OK) << file.imagePath;
        }
        for (const char* folder : kFolders) ASSERT_EQ(master.folder(folder), XVMAS_OK);
    }
    std::vector<uint8_t> expectedData(size_t index) {
        return readFile(source / std::to_string(index + 1));
    }

    testing::TempRoot root;
    stdfs::path work, source;
};

void expectReadersAccept(const stdfs::path& iso, bool joliet) {
    auto info = runCommand("isoinfo -d -i " + iso.string());
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Volume id: TESTVOL"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Joliet with UCS level 1 found") != std::string::npos, joliet)
        << info.output;
    for (const char* listing : {"isoinfo -l -i ", "isoinfo -J -l -i "}) {
        if (!joliet && std::strstr(listing, "-J")) continue;
        auto list = runCommand(listing + iso.string());
        EXPECT_EQ(list.status, 0) << list.output;
        EXPECT_EQ(list.output.find("rror"), std::string::npos) << list.output;
    }
    auto xorriso = runCommand("xorriso -abort_on FAILURE -return_with SORRY 32 -indev " +
                              iso.string() + " -find / -type f");
    EXPECT_EQ(xorriso.status, 0) << xorriso.output;
}

TEST_F(ImageTest, OutsideReadersGiveBackEveryFile) {
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        Master master(config.flags, config.cacheLimit, work / config.name);
        declareTree(master);
        ASSERT_EQ(master.fixUp("TestVol", 0, config.longMode2), XVMAS_OK);
        int result = 0;
        std::vector<uint8_t> raw = master.pull(7, &result);
        EXPECT_EQ(result, XVMAS_LAST);
        ASSERT_EQ(raw.size(), size_t(master.total()) * blockBytes(config));
        std::vector<uint8_t> image =
            config.flags & XVMAS_XA ? userData(raw, blockBytes(config)) : raw;
        stdfs::path iso = work / (std::string(config.name) + ".iso");
        saveImage(iso, image);
        bool joliet = config.flags & XVMAS_JOLIET;
        expectReadersAccept(iso, joliet);

        stdfs::path out = work / (std::string(config.name) + "_out");
        stdfs::create_directories(out);
        auto tar = runCommand("bsdtar -xf " + iso.string() + " -C " + out.string());
        EXPECT_EQ(tar.status, 0) << tar.output;
        for (size_t i = 0; i < std::size(kTree); ++i) {
            stdfs::path extracted = out / (joliet ? kTree[i].jolietPath : kTree[i].isoPath);
            EXPECT_TRUE(stdfs::exists(extracted)) << extracted;
            EXPECT_EQ(readFile(extracted), expectedData(i)) << extracted;
        }
        EXPECT_EQ(master.errors(), "");
    }
}

}  // namespace
}  // namespace vexa::xvmas::test
