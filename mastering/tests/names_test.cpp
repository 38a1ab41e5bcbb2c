// Names and orders of entries: the identifiers an image gets and the record format the list
// file keeps.
#include <gtest/gtest.h>

#include <string>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/list_file.h"
#include "mastering/src/names.h"

namespace vexa::xvmas {
namespace {

struct IsoCase {
    const char* component;
    uint32_t number;
    bool file;
    uint32_t flags;
    const char* expected;
};

TEST(IsoNames, FollowTheNamingRules) {
    const IsoCase cases[] = {
        {"readme.txt", 1, true, XVMAS_UPPER_CASE, "README.TXT;1"},
        {"readme.txt", 1, true, 0, "r00_0001.000;1"},
        {"Long File.txt", 2, true, XVMAS_UPPER_CASE, "LON_0002.TXT;1"},
        {"Docs", 3, false, XVMAS_UPPER_CASE, "DOCS"},
        {"archive.tar.gz", 10, true, XVMAS_UPPER_CASE, "ARC_000A.GZ;1"},
        {"eight888.abcd", 1, true, XVMAS_UPPER_CASE, "EIG_0001.ABC;1"},
        {"NOEXT", 1, true, XVMAS_UPPER_CASE, "NOEXT;1"},
        {"verylongfoldername", 0x1ABC, false, XVMAS_UPPER_CASE, "VER_1ABC"},
        {"a-b.txt", 4, true, XVMAS_UPPER_CASE, "A0B_0004.TXT;1"},
        {"_x_.__", 1, true, XVMAS_UPPER_CASE, "_X_.__;1"},
        {"\xc3\xa9t\xc3\xa9.txt", 5, true, XVMAS_UPPER_CASE, "\x90T0_0005.TXT;1"},
        // A character the OEM code page lacks cannot stay: the name is shortened so that it
        // stays unique within its directory.
        {"\xe4\xb8\xad.txt", 6, true, XVMAS_UPPER_CASE, "__0006.TXT;1"},
        {"Long File.txt", 2, true, XVMAS_LONG_NAMES | XVMAS_UPPER_CASE, "LONG FILE.TXT;1"},
        {"Long File.txt", 2, true, XVMAS_LONG_NAMES, "Long File.txt;1"},
        {"\xe4\xb8\xad.txt", 2, true, XVMAS_LONG_NAMES, "_.txt;1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoName(c.component, c.number, c.file, c.flags, maxIsoIdentifier(0)), c.expected)
            << c.component;
    }
}

TEST(IsoNames, LongNamesStayWithinARecord) {
    std::string component(300, 'A');
    for (uint32_t systemUse : {0u, 14u}) {
        std::string name =
            isoName(component, 1, true, XVMAS_LONG_NAMES, maxIsoIdentifier(systemUse));
        size_t record = 33 + name.size() + (name.size() % 2 == 0) + systemUse;
        EXPECT_LE(record, 255u);
        EXPECT_EQ(name.substr(name.size() - 2), ";1");
    }
}

TEST(JolietNames, AreBigEndianUcs2WithVersion) {
    EXPECT_EQ(jolietName("Ab", true, maxJolietIdentifier(0)), std::string("\0A\0b\0;\0"
                                                                          "1",
                                                                          8));
    EXPECT_EQ(jolietName("\xc3\xa9", false, maxJolietIdentifier(0)), std::string("\0\xe9", 2));
    // Joliet keeps case and length up to 110 characters, and never overflows a record.
    for (uint32_t systemUse : {0u, 14u}) {
        for (bool file : {false, true}) {
            std::string name =
                jolietName(std::string(200, 'x'), file, maxJolietIdentifier(systemUse));
            EXPECT_LE(name.size(), 220u);
            EXPECT_LE(33 + name.size() + 1 + systemUse, 255u);
            EXPECT_EQ(name.size() % 2, 0u);
        }
    }
    EXPECT_EQ(jolietName(std::string(110, 'x'), false, maxJolietIdentifier(0)).size(), 220u);
    // A surrogate pair is never cut in half.
    std::string emoji;
    for (int i = 0; i < 60; ++i) emoji += "\xf0\x9f\x98\x80";
    std::string name = jolietName(emoji, false, maxJolietIdentifier(0));
    EXPECT_EQ(name.size(), 220u);
    EXPECT_EQ(uint8_t(name[name.size() - 2]) & 0xFC, 0xDC);
}

TEST(PathOrder, FoldersComeDirectlyBeforeTheirContents) {
    auto stored = [](std::string p) {
        for (char& c : p) c = c == '\\' ? kSeparator : c;
        return p;
    };
    EXPECT_LT(comparePaths(stored("\\A\\"), stored("\\A\\z")), 0);
    EXPECT_LT(comparePaths(stored("\\A\\z"), stored("\\A.B")), 0);
    EXPECT_LT(comparePaths(stored("\\A\\"), stored("\\A B")), 0);
    EXPECT_EQ(comparePaths(stored("\\a\\X"), stored("\\A\\x")), 0);
    EXPECT_EQ(comparePaths("\xc3\xa9", "\xc3\x89"), 0);
    EXPECT_NE(comparePaths("\xff", "\xfe"), 0);
    EXPECT_EQ(lastComponent(stored("\\A\\B\\")), "B");
    EXPECT_EQ(lastComponent(stored("\\A\\f.txt")), "f.txt");
    EXPECT_EQ(lastComponent(stored("\\")), "");
}

TEST(ListRecords, KeepTheirFixedLayout) {
    std::string path = std::string(1, kSeparator) + "A" + kSeparator + "b.txt";
    auto record = formatRecord(4096, 0x89ABCDEF, 0x01D2, 0x80000020, path, "Z:\\src\\b.txt");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, "0000004096|89ABCDEF|000001D2|0020|" + path + "|Z:\\src\\b.txt\r\n");
    auto parsed = parseRecord(*record);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size, 4096u);
    EXPECT_EQ(parsed->fileTime(), 0x000001D289ABCDEFull);
    EXPECT_EQ(parsed->path, path);
    EXPECT_EQ(parsed->source, "Z:\\src\\b.txt");
    // Sizes up to 4 GB - 1 keep their ten digits.
    EXPECT_EQ(parseRecord(*formatRecord(0xFFFFFFFFu, 0, 0, 0, path, "x"))->size, 0xFFFFFFFFull);
}

TEST(ListRecords, RefuseWhatWouldBreakARecord) {
    std::string path = std::string(1, kSeparator) + "a";
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, path + "|b", "s"));
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, path + "\n", "s"));
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, path, "s|t"));
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, path, "s\r\n"));
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, "", "s"));
    // 34 head bytes, the path, a bar and CR LF: the longest path that fits is 1023 - 38 bytes.
    EXPECT_TRUE(formatRecord(0, 0, 0, 0, path + std::string(1023 - 38 - 2, 'x'), "s"));
    EXPECT_FALSE(formatRecord(0, 0, 0, 0, path + std::string(1023 - 38 - 1, 'x'), "s"));
    for (const char* broken :
         {"", "0000000001|0|0|0|x|y", "000000000x|00000000|00000000|0000|\x07|s\r\n",
          "0000000001|zz|00000000|0000|\x07|s\r\n"}) {
        EXPECT_FALSE(parseRecord(broken)) << broken;
    }
}

}  // namespace
}  // namespace vexa::xvmas
