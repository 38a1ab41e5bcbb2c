// Whole images through the exports, checked by outside readers (isoinfo, xorriso, bsdtar) and
// by reading their blocks back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/names.h"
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
// The numbers in the ISO names follow each entry's place in its folder after the case-blind sort.
// In the root, a, Docs and exact.2k come first and the three non-ASCII names take 4, 5 and 6. Long
// File.txt is first in Docs, which makes it 0001. Adding or renaming an entry can shift these.
const TreeFile kTree[] = {
    {"\\Docs\\sub\\big.dat", 300000, "DOCS/SUB/BIG.DAT", "Docs/sub/big.dat"},
    {"\\Docs\\readme.txt", 1000, "DOCS/README.TXT", "Docs/readme.txt"},
    {"\\exact.2k", 2048, "EXACT.2K", "exact.2k"},
    {"\\Docs\\Long File.txt", 2049, "DOCS/LON_0001.TXT", "Docs/Long File.txt"},
    {"\\na\xc3\xafve caf\xc3\xa9.txt", 5000, "NA__0004.TXT", "na\xc3\xafve caf\xc3\xa9.txt"},
    {"\\Docs\\sub\\empty.bin", 0, "DOCS/SUB/EMPTY.BIN", "Docs/sub/empty.bin"},
    {"\\a\\b\\c\\d\\e\\f\\g\\deep.txt", 10, "A/B/C/D/E/F/G/DEEP.TXT", "a/b/c/d/e/f/g/deep.txt"},
    // Names whose characters the OEM code page lacks still get distinct ISO names.
    {"\\\xe4\xb8\xad.txt", 3, "__0005.TXT", "\xe4\xb8\xad.txt"},
    {"\\\xe6\x96\x87.txt", 4, "__0006.TXT", "\xe6\x96\x87.txt"},
};
// Declared folders; those of the deep chain are left for fix-up to add.
const char* const kFolders[] = {"\\Docs\\sub\\", "\\", "\\Docs\\"};

// A cacheLimit of -1 copies sources into the cache at fix-up, and that copy is the only time
// fix-up reads a file; 0 leaves every read to block generation. A longMode2 of 0 asks for
// 2332-byte XA blocks.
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
    // Matches Master::fixUp: 2048 without XA, otherwise 2336 in long mode 2 and 2332 in short.
    return !(config.flags & XVMAS_XA) ? 2048 : config.longMode2 ? 2336 : 2332;
}

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // POSIX TZ strings reverse the sign, so UTC-2 is two hours east of GMT. tzset applies the
        // change to this process, and image dates then carry the 8 quarter hours that
        // AddressesAndDatesFollowTheStartBlockAndTimeZone checks.
        setenv("TZ", "UTC-2", 1);
        tzset();
        work = root.path() / "work";
        source = root.path() / "source";
    }
    void TearDown() override {
        // Unset and reapplied so that later tests do not run two hours east.
        unsetenv("TZ");
        tzset();
    }
    // Builds the tree on disk and declares it.
    void declareTree(Master& master) {
        // Host files are named by their 1-based position in kTree; expectedData relies on this
        // when it reads index + 1.
        uint32_t seed = 1;
        for (const TreeFile& file : kTree) {
            stdfs::path host = source / std::to_string(seed);
            writeFile(host, file.size, seed++);
            ASSERT_EQ(master.file(file.imagePath, host), XVMAS_OK) << file.imagePath;
        }
        // The folders are declared after the files inside them and out of order, so fix-up has to
        // sort them and add the undeclared chain from a down to g.
        for (const char* folder : kFolders) ASSERT_EQ(master.folder(folder), XVMAS_OK);
    }
    std::vector<uint8_t> expectedData(size_t index) {
        return readFile(source / std::to_string(index + 1));
    }

    testing::TempRoot root;
    stdfs::path work, source;
};

void expectReadersAccept(const stdfs::path& iso, bool joliet) {
    // isoinfo has to read the descriptors, find the label upper-cased to TESTVOL (callers pass
    // TestVol or TESTVOL), and report Joliet exactly when the flag was set.
    auto info = runCommand({"isoinfo", "-d", "-i", iso.string()});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Volume id: TESTVOL"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Joliet with UCS level 1 found") != std::string::npos, joliet)
        << info.output;
    for (bool inJoliet : {false, true}) {
        if (!joliet && inJoliet) continue;
        auto list = runCommand(inJoliet ? std::vector<std::string>{"isoinfo", "-J", "-l", "-i", iso}
                                        : std::vector<std::string>{"isoinfo", "-l", "-i", iso});
        EXPECT_EQ(list.status, 0) << list.output;
        // Matches both Error and error in the listing.
        EXPECT_EQ(list.output.find("rror"), std::string::npos) << list.output;
    }
    // With these options xorriso loads the image, lists every file, and exits non-zero on any
    // problem of SORRY severity or worse.
    auto xorriso = runCommand({"xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32",
                               "-indev", iso.string(), "-find", "/", "-type", "f"});
    EXPECT_EQ(xorriso.status, 0) << xorriso.output;
}

TEST_F(ImageTest, OutsideReadersGiveBackEveryFile) {
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        Master master(config.flags, config.cacheLimit, work / config.name);
        declareTree(master);
        ASSERT_EQ(master.fixUp("TestVol", 0, config.longMode2), XVMAS_OK);
        int result = 0;
        // Pulls 7 blocks at a time; the answer after the last block must be XVMAS_LAST, and the
        // bytes must make exactly total() blocks of the configured size.
        std::vector<uint8_t> raw = master.pull(7, &result);
        EXPECT_EQ(result, XVMAS_LAST);
        ASSERT_EQ(raw.size(), size_t(master.total()) * blockBytes(config));
        // The readers take 2048-byte blocks, so XA images lose their subheaders and trailers
        // first.
        std::vector<uint8_t> image =
            config.flags & XVMAS_XA ? userData(raw, blockBytes(config)) : raw;
        stdfs::path iso = work / (std::string(config.name) + ".iso");
        saveImage(iso, image);
        bool joliet = config.flags & XVMAS_JOLIET;
        expectReadersAccept(iso, joliet);

        stdfs::path out = work / (std::string(config.name) + "_out");
        stdfs::create_directories(out);
        auto tar = runCommand({"bsdtar", "-xf", iso.string(), "-C", out.string()});
        EXPECT_EQ(tar.status, 0) << tar.output;
        for (size_t i = 0; i < std::size(kTree); ++i) {
            // bsdtar extracts from the Joliet tree when there is one, so the expected path depends
            // on the flag.
            stdfs::path extracted = out / (joliet ? kTree[i].jolietPath : kTree[i].isoPath);
            EXPECT_TRUE(stdfs::exists(extracted)) << extracted;
            EXPECT_EQ(readFile(extracted), expectedData(i)) << extracted;
        }
        // No source failed to read in any configuration.
        EXPECT_EQ(master.errors(), "");
    }
}

// Makes a host file of `size` bytes once per test and names it for the image.
class SmallTree : public ImageTest {
  protected:
    stdfs::path hostFile(size_t size) {
        // Named by its size and seeded with it, so every file of one size has the same bytes and
        // is written once per test, whichever master uses it.
        stdfs::path path = source / ("size" + std::to_string(size));
        if (!stdfs::exists(path)) writeFile(path, size, uint32_t(size));
        return path;
    }
    std::string pattern(const char* format, int n) {
        char name[64];
        // The format must take one int and fit in 63 characters.
        std::snprintf(name, sizeof name, format, n);
        return name;
    }
};

TEST_F(SmallTree, EmptyRootMakesTheSmallestImage) {
    struct Case {
        int flags;
        bool declareRoot;  // else fix-up adds it
        int total;
    };
    // 16 system blocks, the descriptors, two path-table blocks and one directory block per tree.
    const Case cases[] = {
        {0, true, 21}, {XVMAS_XA, true, 21}, {XVMAS_JOLIET, true, 25}, {0, false, 21}};
    // Joliet adds its descriptor, two path-table blocks and a directory block, so 21 + 4 = 25. XA
    // keeps the count at 21 and only makes the blocks larger.
    for (const Case& c : cases) {
        // flags + declareRoot keeps the work folders of the cases apart: 1, XA + 1, Joliet + 1 and
        // 0.
        Master master(c.flags, -1, work / std::to_string(c.flags + c.declareRoot));
        if (c.declareRoot) {
            ASSERT_EQ(master.folder("\\"), XVMAS_OK);
        }
        ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
        EXPECT_EQ(master.total(), c.total);
        int result = 0;
        std::vector<uint8_t> raw = master.pull(1000, &result);
        EXPECT_EQ(result, XVMAS_LAST);
        // longMode2 defaults to 1, so XA blocks stay at 2336 bytes.
        uint32_t bytes = c.flags & XVMAS_XA ? 2336 : 2048;
        ASSERT_EQ(raw.size(), size_t(c.total) * bytes);
        // Nothing is left once the last block is out.
        std::vector<uint8_t> buffer(bytes);
        int delivered = -1;
        EXPECT_EQ(XvMas_GimmiBlock(master.handle(), 1, buffer.data(), &delivered), XVMAS_ERR_END);
        EXPECT_EQ(delivered, 0);
        stdfs::path iso = work / ("empty" + std::to_string(c.flags + c.declareRoot) + ".iso");
        // saveImage writes the 2048-byte data form so the outside readers can check it.
        saveImage(iso, c.flags & XVMAS_XA ? userData(raw, bytes) : raw);
        expectReadersAccept(iso, c.flags & XVMAS_JOLIET);
    }
}

TEST_F(SmallTree, DirectoryOfExactly2048BytesTakesOneBlock) {
    // "." and ".." take 68 bytes; 42 records of 46 bytes and one of 48 fill the block exactly.
    for (int extra : {0, 1}) {
        Master master(XVMAS_UPPER_CASE, -1, work / std::to_string(extra));
        // Each F name is 11 characters plus a 2-byte version: 33 + 13 = 46, with no pad. The G
        // name is one byte longer: 47, padded to 48. Then 68 + 42 * 46 + 48 = 2048. Empty files
        // take no data blocks.
        for (int i = 0; i < 42; ++i) master.file(pattern("\\F%06d.TXT", i), hostFile(0));
        master.file("\\G0000000.TXT", hostFile(0));
        // The H record no longer fits and opens a second block, so both the root's length and the
        // image total grow by one block.
        if (extra) master.file("\\H0000000.TXT", hostFile(0));
        ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
        ImageReader image(master.pull(16));
        DirRecord root = image.root(1);
        EXPECT_EQ(root.length, 2048u * (1 + extra));
        EXPECT_EQ(master.total(), 21 + extra);
        // The count includes '.' and '..'.
        EXPECT_EQ(image.directory(root).size(), size_t(2 + 43 + extra));
    }
}

TEST_F(SmallTree, PathTableOfExactly2048BytesTakesOneBlockInEachForm) {
    // The root's record takes 10 bytes, 123 folders of 8 characters 16 each and 5 of 6
    // characters 14 each: 2048 bytes.
    for (int extra : {0, 1}) {
        Master master(XVMAS_UPPER_CASE, -1, work / std::to_string(extra));
        // All folders sit directly under the root. The D folders sort first and the 6-character E
        // folders last, so the extra E folder's 14 bytes spill into a second block.
        for (int i = 0; i < 123; ++i) master.folder(pattern("\\D%07d\\", i));
        for (int i = 0; i < 5 + extra; ++i) master.folder(pattern("\\E%05d\\", i));
        ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
        ImageReader image(master.pull(16));
        const uint8_t* primary = image.descriptor(1);
        ASSERT_TRUE(primary);
        // Byte 132 holds the path-table size, byte 140 the block of the little-endian table, and
        // byte 148 the block of the big-endian table as a big-endian number.
        uint32_t size = le32(primary + 132);
        EXPECT_EQ(size, 2048u + 14 * extra);
        uint32_t pathL = le32(primary + 140);
        uint32_t pathM = be32(primary + 148);
        // Block 18 follows the 16 system blocks, the primary descriptor and the terminator. Each
        // table takes 1 + extra blocks, and the root directory follows the big-endian table.
        EXPECT_EQ(pathL, 18u);
        EXPECT_EQ(pathM, pathL + 1 + extra);
        EXPECT_EQ(image.root(1).extent, pathM + 1 + extra);
        // Both forms list the same folders, each a child of the root, with numbers in their
        // own byte order.
        const uint8_t* little = image.block(pathL);
        const uint8_t* big = image.block(pathM);
        uint32_t records = 0;
        // A path-table record is 8 bytes plus the name, plus a pad byte when the name length is
        // odd, so the root's 1-byte name gives 10. The parent's number is at offset 6 and is 1 for
        // the root.
        for (uint32_t at = 0; at < 2048 && little[at]; at += 8 + little[at] + little[at] % 2) {
            EXPECT_EQ(le16(little + at + 6), 1u);
            EXPECT_EQ(big[at], little[at]);
            EXPECT_EQ(be32(big + at + 2), le32(little + at + 2));
            EXPECT_EQ(std::memcmp(big + at + 8, little + at + 8, little[at]), 0);
            ++records;
        }
        // 1 + 123 + 5 = 129 in both cases; the extra folder's record lies in the second block,
        // past where the loop stops.
        EXPECT_EQ(records, 129u);  // the first block's records
    }
}

TEST_F(SmallTree, XaBlocksCarryTheirSubmodes) {
    for (int longMode2 : {1, 0}) {
        uint32_t bytes = longMode2 ? 2336 : 2332;
        Master master(XVMAS_UPPER_CASE | XVMAS_XA, 2048, work / std::to_string(longMode2));
        // These sizes give 0, 1, 1, 2 and 5 data blocks.
        for (size_t size : {size_t(0), size_t(1), size_t(2048), size_t(2049), size_t(9000)}) {
            master.file("\\SUB\\F" + std::to_string(size), hostFile(size));
        }
        ASSERT_EQ(master.fixUp("TESTVOL", 0, longMode2), XVMAS_OK);
        std::vector<uint8_t> raw = master.pull(5);
        ASSERT_EQ(raw.size(), size_t(master.total()) * bytes);
        ImageReader image(userData(raw, bytes));
        // Blocks start out expected as 0x09. The 16 system blocks and the data blocks of every
        // file are 0x08, and the last block of each file and of the image is 0x89.
        std::vector<uint8_t> expected(master.total(), 0x09);
        std::fill(expected.begin(), expected.begin() + 16, 0x08);
        for (const DirRecord& file : image.list(1, {"SUB"})) {
            // Rounds up to whole blocks, and extents index the vector directly because the image
            // starts at block 0. 9000 bytes give 5 blocks, the last at extent + 4.
            uint32_t blocks = (file.length + 2047) / 2048;
            std::fill(expected.begin() + file.extent, expected.begin() + file.extent + blocks,
                      0x08);
            // An empty file has no blocks and marks nothing.
            if (blocks) expected[file.extent + blocks - 1] = 0x89;
            // The XA system-use field closes every record.
            EXPECT_EQ(file.recordLength, 33 + file.name.size() + (file.name.size() % 2 == 0) + 14);
        }
        expected.back() = 0x89;
        for (uint32_t b = 0; b < uint32_t(master.total()); ++b) {
            const uint8_t* block = raw.data() + size_t(b) * bytes;
            // The submode appears at bytes 2 and 6 of the 8-byte subheader. The other subheader
            // bytes and every byte after the 2048 data bytes must be zero.
            const uint8_t subheader[8] = {0, 0, expected[b], 0, 0, 0, expected[b], 0};
            EXPECT_EQ(std::memcmp(block, subheader, 8), 0) << "block " << b;
            EXPECT_TRUE(std::all_of(block + 8 + 2048, block + bytes, [](uint8_t v) { return !v; }));
        }
    }
}

TEST_F(SmallTree, AddressesAndDatesFollowTheStartBlockAndTimeZone) {
    Master master(XVMAS_UPPER_CASE | XVMAS_JOLIET, -1, work);
    master.file("\\A.TXT", hostFile(3000));
    ASSERT_EQ(master.fixUp("TESTVOL", 1000), XVMAS_OK);
    // 16 system blocks, 3 descriptors (primary, Joliet, terminator), 2 ISO path tables, the ISO
    // root, 2 Joliet path tables, the Joliet root, and 2 blocks for 3000 bytes: 27.
    EXPECT_EQ(master.total(), 16 + 3 + 2 + 1 + 2 + 1 + 2);
    // Told that the image starts at block 1000, the reader maps absolute extents onto the buffer.
    ImageReader image(master.pull(16), 1000);
    const uint8_t* primary = image.descriptor(1);
    ASSERT_TRUE(primary);
    // The volume size at byte 80 counts the image's own blocks, not the start block.
    EXPECT_EQ(le32(primary + 80), uint32_t(master.total()));
    // 1000 + 16 + 3 = 1019. The ISO root follows the two path tables at 1021, the Joliet tables
    // take 1022 and 1023, the Joliet root 1024, and the file 1025.
    EXPECT_EQ(le32(primary + 140), 1019u);
    EXPECT_EQ(image.root(1).extent, 1021u);
    EXPECT_EQ(image.root(2).extent, 1024u);
    auto files = image.list(1, {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extent, 1025u);
    EXPECT_EQ(files[0].length, 3000u);
    // Two hours east of GMT: 8 quarter hours, in descriptor and record dates alike.
    EXPECT_EQ(files[0].offset, 8);
    // The 17-byte creation date starts at byte 813, and its last byte is the offset.
    EXPECT_EQ(primary[813 + 16], 8);
    // Byte 88 of the Joliet descriptor starts the escape sequence that marks it as Joliet.
    EXPECT_EQ(image.descriptor(2)[88], 0x25);
}

TEST_F(SmallTree, DuplicatePathsKeepOneByTheRules) {
    constexpr uint64_t kOlder = 130000000000000000ull;
    constexpr uint64_t kNewer = kOlder + 36000000000ull;
    struct Case {
        bool byDate;
        bool firstOnDisc;
        bool firstOlder;
        bool firstKept;
    };
    // Read across these cases: without the date flag, a file on the disc gives way to the later
    // declaration, and of two host files the first stays. With the flag, a file on the disc stays
    // only when it is newer, and of two host files the older stays.
    const Case cases[] = {
        {false, true, true, false}, {false, false, true, true}, {false, false, false, true},
        {true, true, true, false},  {true, false, true, true},  {true, false, false, false},
        {true, true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Master master(XVMAS_UPPER_CASE | (c.byDate ? XVMAS_DUPLICATES_BY_DATE : 0), -1,
                      work / std::to_string(n++));
        uint64_t firstTime = c.firstOlder ? kOlder : kNewer;
        uint64_t secondTime = c.firstOlder ? kNewer : kOlder;
        int onDisc = c.firstOnDisc ? XVMAS_ON_DISC : 0;
        // For a file on the disc the source is its block number as text, which the record's extent
        // must show when that file is kept; the declared size is 100 either way.
        std::string source = c.firstOnDisc ? "12345" : fs::toWindows(hostFile(100));
        ASSERT_EQ(XvMas_File(master.handle(), "\\A\\X", source.c_str(), onDisc | 0x20, 100,
                             int(uint32_t(firstTime)), int(firstTime >> 32)),
                  XVMAS_OK);
        // A file on the disc is also replaced by a new one whose name differs only in case.
        master.file(c.firstOnDisc ? "\\A\\x" : "\\A\\X", hostFile(200), secondTime);
        ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
        ImageReader image(master.pull(16));
        auto files = image.list(1, {"A"});
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].length, c.firstKept ? 100u : 200u);
        if (c.firstKept && c.firstOnDisc) {
            EXPECT_EQ(files[0].extent, 12345u);
        }
    }
}

TEST_F(SmallTree, UnreadableSourcesGiveZerosOrStop) {
    struct Case {
        int cacheLimit;
        bool stop;
        bool vanishAfterFixUp;  // readable at fix-up, gone when its blocks are due
        int fixUpResult;
        int lastResult;
    };
    // With -1 the source is read at fix-up, so a file that is already gone is found there:
    // XVMAS_STOP_ON_ERROR fails the fix-up, and without it the fix-up goes on. With 0 the loss
    // shows only while blocks are generated, and stopping ends the pull with XVMAS_ERR_SOURCE
    // instead of XVMAS_LAST.
    const Case cases[] = {
        {-1, false, false, XVMAS_OK, XVMAS_LAST},     {0, false, false, XVMAS_OK, XVMAS_LAST},
        {0, false, true, XVMAS_OK, XVMAS_LAST},       {-1, true, false, XVMAS_ERR_SOURCE, 0},
        {0, true, false, XVMAS_OK, XVMAS_ERR_SOURCE}, {0, true, true, XVMAS_OK, XVMAS_ERR_SOURCE},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets its own doomed file and work folder, both numbered by n.
        stdfs::path doomed = source / ("doomed" + std::to_string(n));
        writeFile(doomed, 5000, 7);
        Master master(XVMAS_UPPER_CASE | (c.stop ? XVMAS_STOP_ON_ERROR : 0), c.cacheLimit,
                      work / std::to_string(n++));
        master.file("\\GONE.BIN", doomed);
        master.file("\\KEPT.BIN", hostFile(3000));
        // Removed before fix-up, unless the case wants it to vanish only afterwards.
        if (!c.vanishAfterFixUp) stdfs::remove(doomed);
        ASSERT_EQ(master.fixUp("TESTVOL"), c.fixUpResult);
        // The error text lists each source that failed as its Windows-form path followed by CR LF.
        std::string line = fs::toWindows(doomed) + "\r\n";
        // Only the copy into the cache reads a file at fix-up.
        bool readAtFixUp = c.cacheLimit < 0 && !c.vanishAfterFixUp;
        EXPECT_EQ(master.errors(), readAtFixUp ? line : "");
        // A fix-up that failed leaves nothing to pull.
        if (c.fixUpResult != XVMAS_OK) continue;
        if (c.vanishAfterFixUp) stdfs::remove(doomed);
        int result = 0;
        std::vector<uint8_t> raw = master.pull(4, &result);
        EXPECT_EQ(result, c.lastResult);
        EXPECT_EQ(master.errors(), line);
        if (c.stop) {
            // Once it has stopped, the handle keeps answering XVMAS_ERR_SOURCE.
            std::vector<uint8_t> buffer(2048);
            EXPECT_EQ(XvMas_GimmiBlock(master.handle(), 1, buffer.data(), nullptr),
                      XVMAS_ERR_SOURCE);
            continue;
        }
        ImageReader image(raw);
        auto files = image.list(1, {});
        ASSERT_EQ(files.size(), 2u);
        // GONE.BIN sorts before KEPT.BIN, so the first record is the missing file; its 5000 bytes
        // take 3 blocks, all of them zeros.
        const uint8_t* data = image.block(files[0].extent);
        EXPECT_TRUE(std::all_of(data, data + 3 * 2048, [](uint8_t v) { return !v; }));
        EXPECT_EQ(std::memcmp(image.block(files[1].extent), readFile(hostFile(3000)).data(), 3000),
                  0);
        // Producing the image again names the file once only.
        XvMas_FakeFixUp(master.handle(), "TESTVOL", "", "", "", nullptr);
        master.pull(4);
        EXPECT_EQ(master.errors(), line);
    }
}

TEST_F(SmallTree, BadEntriesAreRefused) {
    Master master(XVMAS_UPPER_CASE, -1, work);
    // 34 head bytes, the path, a bar, one blank as source and CR LF: at most 1023 bytes.
    std::string longest = "\\" + std::string(983, 'a') + "\\";
    struct Case {
        std::string path;
        bool folder;
        int result;
    };
    // Refused: an empty path, no leading backslash, a folder without its trailing backslash, a
    // file with one, an empty component, a '..' component, the bar that separates a list line's
    // fields, and a control character.
    const Case cases[] = {
        {"", true, XVMAS_ERR_WRITE},
        {"A\\", true, XVMAS_ERR_WRITE},
        {"\\A", true, XVMAS_ERR_WRITE},
        {"\\A\\", false, XVMAS_ERR_WRITE},
        {"\\A\\\\B\\", true, XVMAS_ERR_WRITE},
        {"\\A\\..\\B", false, XVMAS_ERR_WRITE},
        {"\\A|B", false, XVMAS_ERR_WRITE},
        {"\\A\x01", false, XVMAS_ERR_WRITE},
        {longest, true, XVMAS_OK},
        {"\\" + std::string(984, 'a') + "\\", true, XVMAS_ERR_WRITE},
    };
    for (const Case& c : cases) {
        int result = c.folder ? master.folder(c.path) : master.file(c.path, hostFile(1));
        EXPECT_EQ(result, c.result) << c.path;
    }
    // A file on the disc needs a block number as its source, so text that is not one is refused.
    EXPECT_EQ(XvMas_File(master.handle(), "\\D", "not a block", XVMAS_ON_DISC, 1, 0, 0),
              XVMAS_ERR_WRITE);
    ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
    // The longest accepted path survives into the arranged tree.
    EXPECT_EQ(XvMas_Exist(master.handle(), longest.c_str()), XVMAS_EXISTS);
}

TEST_F(SmallTree, DeepTreesStayReadable) {
    Master master(XVMAS_UPPER_CASE | XVMAS_JOLIET, 0, work);
    std::string path = "\\";
    // 100 nested folders, each named d, with the file at the bottom.
    for (int depth = 0; depth < 100; ++depth) path += "d\\";
    ASSERT_EQ(master.file(path + "bottom.txt", hostFile(700)), XVMAS_OK);
    ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
    stdfs::path iso = work / "deep.iso";
    saveImage(iso, master.pull(16));
    stdfs::path out = work / "deep";
    stdfs::create_directories(out);
    auto tar = runCommand({"bsdtar", "-xf", iso.string(), "-C", out.string()});
    EXPECT_EQ(tar.status, 0) << tar.output;
    // The host path is the image path without its leading backslash and with slashes, as extracted
    // from the Joliet tree, which keeps the lower-case names.
    std::string host = path.substr(1) + "bottom.txt";
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ(readFile(out / host), readFile(hostFile(700)));
}

TEST_F(SmallTree, ExistFindsPathsWithoutRegardToCase) {
    Master master(XVMAS_UPPER_CASE, -1, work);
    master.file("\\Docs\\readme.txt", hostFile(1));
    master.folder("\\Docs\\");
    master.file("\\zeta", hostFile(1));
    // A case twin of the folder, with contents of its own.
    master.file("\\docs\\other.txt", hostFile(1));
    master.file("\\docs\\z", hostFile(1));
    ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
    struct Case {
        const char* path;
        int result;
    };
    // Folders are found only with their trailing backslash, so \Docs is not found. Either twin's
    // spelling finds the contents of both, as \Docs\Z finds \docs\z.
    const Case cases[] = {
        {"\\Docs\\readme.txt", XVMAS_EXISTS}, {"\\DOCS\\README.TXT", XVMAS_EXISTS},
        {"\\docs\\", XVMAS_EXISTS},           {"\\", XVMAS_EXISTS},
        {"\\Docs", XVMAS_NOT_FOUND},          {"\\zeta", XVMAS_EXISTS},
        {"\\readme.txt", XVMAS_NOT_FOUND},    {"\\DOCS\\OTHER.TXT", XVMAS_EXISTS},
        {"\\Docs\\Z", XVMAS_EXISTS},          {"\\docs\\readme.TXT", XVMAS_EXISTS},
        {"\\docs\\y", XVMAS_NOT_FOUND}};
    for (const Case& c : cases) EXPECT_EQ(XvMas_Exist(master.handle(), c.path), c.result) << c.path;
}

TEST_F(SmallTree, FakeFixUpProducesTheSameImageAgain) {
    Master master(XVMAS_UPPER_CASE | XVMAS_JOLIET | XVMAS_XA, 4096, work);
    for (size_t size : {size_t(10), size_t(5000), size_t(70000)}) {
        master.file("\\F" + std::to_string(size), hostFile(size));
    }
    ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
    // The first full pass is the reference for every later one.
    std::vector<uint8_t> first = master.pull(7);
    // Abandon a second pass half way, then produce it again block by block.
    std::vector<uint8_t> buffer(2336 * 5);
    // A fake fix-up rewinds to the start and answers the same total as the real fix-up.
    int total = 0;
    EXPECT_EQ(
        XvMas_FakeFixUp(master.handle(), "TESTVOL", "PUBLISHER", "PREPARER", "APPLICATION", &total),
        XVMAS_OK);
    EXPECT_EQ(total, master.total());
    // With five blocks out, another fake fix-up abandons the pass; pulling one block per call must
    // then give the same bytes.
    EXPECT_EQ(XvMas_GimmiBlock(master.handle(), 5, buffer.data(), nullptr), XVMAS_OK);
    XvMas_FakeFixUp(master.handle(), "TESTVOL", "PUBLISHER", "PREPARER", "APPLICATION", nullptr);
    EXPECT_EQ(master.pull(1), first);
    // New texts change the descriptors only.
    XvMas_FakeFixUp(master.handle(), "OTHER", "PUBLISHER", "PREPARER", "APPLICATION", nullptr);
    std::vector<uint8_t> relabelled = master.pull(64);
    ASSERT_EQ(relabelled.size(), first.size());
    // Blocks 16 and 17 are the primary and Joliet descriptors, which carry the label. Every other
    // 2336-byte block, subheader included, must stay the same.
    for (size_t b = 0; b < first.size() / 2336; ++b) {
        bool same = std::equal(first.begin() + b * 2336, first.begin() + (b + 1) * 2336,
                               relabelled.begin() + b * 2336);
        EXPECT_EQ(same, b != 16 && b != 17) << "block " << b;
    }
}

TEST_F(SmallTree, BadHandlesAndFilesAreReported) {
    // A number that XvMas_Open never returned is not a handle.
    EXPECT_EQ(XvMas_Close(987654), XVMAS_ERR_HANDLE);
    int handle = XvMas_Open(0, -1, fs::toWindows(work / "missing" / "list").c_str(),
                            fs::toWindows(work / "missing" / "cache").c_str());
    // Opening succeeds even though neither file's folder exists; the failure shows on first use.
    ASSERT_GT(handle, 0);
    // The list file could not be created: nothing can be added.
    EXPECT_EQ(XvMas_Folder(handle, "\\", 0x10, 0, 0), XVMAS_ERR_WRITE);
    std::vector<uint8_t> buffer(2048);
    // Nothing has been fixed up, so there are no blocks: XVMAS_ERR_END.
    EXPECT_EQ(XvMas_GimmiBlock(handle, 1, buffer.data(), nullptr), XVMAS_ERR_END);
    // A null buffer is answered as XVMAS_ERR_HANDLE.
    EXPECT_EQ(XvMas_GimmiBlock(handle, 1, nullptr, nullptr), XVMAS_ERR_HANDLE);
    EXPECT_EQ(XvMas_Close(handle), XVMAS_OK);
    // A closed handle is gone: closing it again and reading from it both answer XVMAS_ERR_HANDLE.
    EXPECT_EQ(XvMas_Close(handle), XVMAS_ERR_HANDLE);
    EXPECT_EQ(XvMas_GimmiBlock(handle, 1, buffer.data(), nullptr), XVMAS_ERR_HANDLE);

    // A cache file that cannot be written stops the fix-up.
    stdfs::create_directories(work / "ok");
    // The list file can be created now, so XvMas_File succeeds; only the cache path is missing,
    // and -1 makes the fix-up copy into the cache.
    handle = XvMas_Open(0, -1, fs::toWindows(work / "ok" / "list").c_str(),
                        fs::toWindows(work / "missing" / "cache").c_str());
    EXPECT_EQ(XvMas_File(handle, "\\A", fs::toWindows(hostFile(10)).c_str(), 0x20, 10, 0, 0),
              XVMAS_OK);
    int total = -1;
    EXPECT_EQ(XvMas_FixUp(handle, "", "", "", "", 0, 1, &total), XVMAS_ERR_WRITE);
    EXPECT_EQ(XvMas_Close(handle), XVMAS_OK);
    // Closing removes the list file.
    EXPECT_FALSE(stdfs::exists(work / "ok" / "list"));
}

TEST_F(SmallTree, MemoryRunningShortIsAnAnswerNotACrash) {
#ifdef VEXA_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator ends the process when memory runs out";
#endif
    // In a child whose address space is nearly used up, every export answers with a code.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child uses up the memory so the test runner's own allocations are untouched. It leaves
    // through _exit so that no destructors or test machinery run inside it.
    if (child == 0) {
        Master master(XVMAS_UPPER_CASE | XVMAS_JOLIET, -1, work);
        master.folder("\\DECLARED\\");
        rlimit tight{};
        std::ifstream status("/proc/self/statm");
        size_t pages = 0;
        status >> pages;
        // The first field of /proc/self/statm is the process's total size in pages; the
        // address-space limit allows 64 MiB beyond that.
        tight.rlim_cur = tight.rlim_max = pages * size_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
        setrlimit(RLIMIT_AS, &tight);
        // Take every byte there is, in large pieces and then in small ones.
        static char path[256] = "\\";
        // Builds a 202-byte folder path in static storage, so making it needs no allocation once
        // memory is gone.
        std::memset(path + 1, 'n', 200);
        path[201] = '\\';
        // volatile keeps the allocations from being optimised away. The pieces are never freed, so
        // afterwards even 64-byte requests fail.
        void* volatile taken = nullptr;
        for (size_t piece : {size_t(1) << 16, size_t(64)}) {
            while ((taken = std::malloc(piece)) != nullptr) {
            }
        }
        int result = XvMas_Folder(master.handle(), path, 0x10, 0, 0);
        int fixUp = master.fixUp("TESTVOL");
        auto answer = [](int code) {
            return code == XVMAS_OK || code == XVMAS_ERR_MEMORY || code == XVMAS_ERR_WRITE;
        };
        // The run must show that memory did run short and that both calls answered with one of the
        // expected codes.
        bool ranShort = result == XVMAS_ERR_MEMORY || fixUp == XVMAS_ERR_MEMORY;
        _exit(answer(result) && answer(fixUp) && ranShort ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Dying by a signal fails here; exit status 3 means a wrong code, or that memory never ran
    // short.
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SmallTree, FullListFileNeverGivesAnImage) {
    // The list file may not pass 100,000 bytes: the batch of entries it takes back never
    // reaches an image.
    Master master(XVMAS_UPPER_CASE, -1, work);
    // Only the soft limit is lowered, and the saved limits are put back right after the loop.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100000;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // By the layout given in BadEntriesAreRefused, each folder line is 34 + 7 + 1 + 1 + 2 = 45
    // bytes, so about 2,200 fit and the loop fails long before 5000.
    int result = XVMAS_OK;
    for (int i = 0; i < 5000 && result == XVMAS_OK; ++i)
        result = master.folder(pattern("\\F%04d\\", i));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, XVMAS_ERR_WRITE);
    // What was written before stays; the rest must be declared again.
    ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
    size_t kept = ImageReader(master.pull(64)).list(1, {}).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 5000u);
}

// Names that would collide in one folder: case twins (files and folders), a name equal to
// another's numbered form, long twins that differ after the cut, characters beyond UCS-2, and a
// file beside a folder of the same name.
std::vector<std::string> collidingNames() {
    std::vector<std::string> names = {"\\Makefile",
                                      "\\makefile",
                                      "\\xt_connmark.h",
                                      "\\xt_CONNMARK.h",
                                      "\\Docs\\a.txt",
                                      "\\docs\\a.txt",
                                      "\\DOCS\\b.txt",
                                      "\\Foo bar.txt",
                                      "\\notes",
                                      "\\NOTES\\c",
                                      "\\\xf0\x9f\x98\x80.txt",
                                      "\\\xf0\x9f\x98\x81.txt",
                                      "\\.config.old",
                                      "\\.CONFIG.OLD",
                                      "\\" + std::string(120, 'x') + "1.txt",
                                      "\\" + std::string(120, 'x') + "2.txt",
                                      "\\" + std::string(120, 'X') + "1.txt"};
    // Literal names that equal the numbered forms the others could take.
    for (int i = 1; i <= 24; ++i) {
        char name[32];
        // %04X gives four upper-case hex digits, 0001 to 0018 for i up to 24.
        std::snprintf(name, sizeof name, "\\FOO_%04X.TXT", i);
        names.push_back(name);
        std::snprintf(name, sizeof name, "\\XT__%04X.H", i);
        names.push_back(name);
    }
    return names;
}

// Every folder of a tree (1 ISO, 2 Joliet) holds each identifier once, as readers tell them
// apart; answers the files seen.
size_t expectUniqueIdentifiers(const ImageReader& image, uint8_t type, const DirRecord& dir,
                               const std::string& where) {
    std::set<std::string> seen;
    size_t files = 0;
    auto records = image.directory(dir);
    // Records 0 and 1 are '.' and '..'.
    for (size_t i = 2; i < records.size(); ++i) {
        const DirRecord& record = records[i];
        // The identities come from isoIdentity or jolietIdentity according to the tree; a repeated
        // identity fails the insert and so the expectation.
        std::string identity = type == 1 ? isoIdentity(record.name) : jolietIdentity(record.name);
        EXPECT_TRUE(seen.insert(identity).second) << where << ": " << record.name;
        // Folders are descended and count their own files, so the root's answer is every file in
        // the tree.
        files += record.directory
                     ? expectUniqueIdentifiers(image, type, record, where + "/" + identity)
                     : 1;
    }
    return files;
}

TEST_F(SmallTree, CollidingNamesAllLandWithUniqueIdentifiers) {
    std::vector<std::string> names = collidingNames();
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        Master master(config.flags, config.cacheLimit, work / config.name);
        uint32_t seed = 100;
        for (const std::string& name : names) {
            stdfs::path host = source / config.name / std::to_string(seed);
            // Each file differs in size (3000 + seed) and in pattern, so contents alone tell the
            // files apart.
            writeFile(host, 3000 + seed, seed);
            ++seed;
            ASSERT_EQ(master.file(name, host), XVMAS_OK) << name;
        }
        ASSERT_EQ(master.fixUp("TestVol", 0, config.longMode2), XVMAS_OK);
        std::vector<uint8_t> raw = master.pull(64);
        std::vector<uint8_t> data =
            config.flags & XVMAS_XA ? userData(raw, blockBytes(config)) : raw;
        ImageReader image(data);
        bool joliet = config.flags & XVMAS_JOLIET;
        for (uint8_t type : {1, 2}) {
            if (type == 2 && !joliet) continue;
            // Every declared name lands as one file in each tree: 17 + 48 = 65.
            EXPECT_EQ(expectUniqueIdentifiers(image, type, image.root(type), "/"), names.size());
        }
        stdfs::path iso = work / (std::string(config.name) + ".iso");
        saveImage(iso, data);
        expectReadersAccept(iso, joliet);
        stdfs::path out = work / (std::string(config.name) + "_out");
        stdfs::create_directories(out);
        auto tar = runCommand({"bsdtar", "-xf", iso.string(), "-C", out.string()});
        EXPECT_EQ(tar.status, 0) << tar.output;
        // Names change on the way, so the extracted tree and the source tree are compared by their
        // sorted contents.
        EXPECT_EQ(contentsBelow(out), contentsBelow(source / config.name));
        if (joliet) {
            // Joliet keeps the twins' names as they are.
            for (const char* kept : {"Makefile", "makefile", "Docs/a.txt", "docs/a.txt",
                                     "DOCS/b.txt", "xt_CONNMARK.h"}) {
                EXPECT_TRUE(stdfs::exists(out / kept)) << kept;
            }
        }
    }
}

TEST_F(SmallTree, MoreFoldersThanPathTablesHoldAreRefused) {
    // The root and 65,534 folders fit; one more does not.
    for (int folders : {65534, 65536}) {
        Master master(XVMAS_UPPER_CASE, -1, work / std::to_string(folders));
        for (int i = 0; i < folders; ++i)
            ASSERT_EQ(master.folder(pattern("\\D%05d\\", i)), XVMAS_OK);
        // Path-table parent numbers are 16 bits. The root and 65,534 folders make 65,535;
        // declaring 65,536 makes 65,537, which is refused.
        bool fits = folders < 65535;
        EXPECT_EQ(master.fixUp("TESTVOL"), fits ? XVMAS_OK : XVMAS_ERR_WRITE);
        EXPECT_EQ(master.errors(), fits ? ""
                                        : "The tree has 65537 folders; an ISO 9660 image holds at "
                                          "most 65535.\r\n");
    }
}

TEST_F(SmallTree, DescriptorsAreClosedHoweverTheImageEnds) {
    auto rewindFinishAndClose = [&](const stdfs::path& folder) {
        // Uncached files, the last one ending the image while it is being read.
        Master master(XVMAS_UPPER_CASE | XVMAS_JOLIET, 0, folder);
        // 300,000 bytes take 147 blocks. A starts at block 25, after the 16 system blocks, 3
        // descriptors, 2 ISO path tables, the ISO root, 2 Joliet path tables and the Joliet root,
        // so 40 blocks end inside A.
        master.file("\\A.BIN", hostFile(300000));
        master.file("\\B.BIN", hostFile(200000));
        ASSERT_EQ(master.fixUp("TESTVOL"), XVMAS_OK);
        std::vector<uint8_t> buffer(2048 * 40);
        for (int pass = 0; pass < 3; ++pass) {
            // Rewound in the middle of a file, then after the end, then closed in the middle.
            ASSERT_EQ(XvMas_GimmiBlock(master.handle(), 40, buffer.data(), nullptr), XVMAS_OK);
            // On the second pass the image is read to its end before the rewind.
            if (pass == 1) master.pull(40);
            XvMas_FakeFixUp(master.handle(), "TESTVOL", "", "", "", nullptr);
        }
        // The master is then destroyed with A half read, so closing has to release its descriptor.
        EXPECT_EQ(XvMas_GimmiBlock(master.handle(), 40, buffer.data(), nullptr), XVMAS_OK);
    };
    // The first run opens what the process keeps (the registry of drive letters).
    rewindFinishAndClose(work / "first");
    size_t before = openDescriptors();
    rewindFinishAndClose(work / "second");
    // Only descriptors that the second run left open can make the counts differ.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SmallTree, ImageIntoAFileEqualsTheImageInBuffers) {
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        Master master(config.flags, config.cacheLimit, work / config.name);
        for (size_t size : {size_t(10), size_t(2048), size_t(5000), size_t(700000)}) {
            master.file("\\F" + std::to_string(size), hostFile(size));
        }
        stdfs::path shrinking = source / (std::string(config.name) + "shrinking");
        writeFile(shrinking, 9000, 3);
        // Declared while it is 9000 bytes long; it shrinks only after fix-up.
        master.file("\\SHRINKS", shrinking);
        ASSERT_EQ(master.fixUp("TESTVOL", 0, config.longMode2), XVMAS_OK);
        // A file that shrank after fix-up gives zeros where its data is missing.
        stdfs::resize_file(shrinking, 3000);
        std::vector<uint8_t> inBuffers = master.pull(7);
        // Counts of 1, of 5, and one larger than the whole image. Each pass is rewound first and
        // must write exactly the bytes the buffered pull gave, the shrunk file's zeros included.
        for (int count : {1, 5, 100000}) {
            XvMas_FakeFixUp(master.handle(), "TESTVOL", "PUBLISHER", "PREPARER", "APPLICATION",
                            nullptr);
            stdfs::path file = work / (std::string(config.name) + std::to_string(count) + ".img");
            EXPECT_EQ(master.pullToFile(file, count), XVMAS_LAST);
            EXPECT_EQ(readFile(file), inBuffers) << count;
        }
        // Only a file read at generation sees it shrink.
        EXPECT_EQ(master.errors().empty(), config.cacheLimit < 0);
    }
}

}  // namespace
}  // namespace vexa::xvmas::test
