// Names and orders of entries: the identifiers an image gets and the record format the list
// file keeps.
#include <gtest/gtest.h>

#include <string>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/list_file.h"
#include "mastering/src/names.h"

namespace vexa::xvmas {
namespace {

// One row of the ISO naming table: the path component, its Naming (a number, plus a second field
// that, when true, asks for the numbered form even where the plain name would fit), whether it
// names a file, the flags and the identifier expected back.
struct IsoCase {
    const char* component;
    Naming naming;
    bool file;
    uint32_t flags;
    const char* expected;
};

// The numbered form keeps the first characters of the name, then "_" and the number in upper-case
// hex, and cuts the extension to three characters: "Long File.txt" with number 2 becomes "LON" +
// "_0002" + ".TXT;1". Without XVMAS_UPPER_CASE, lower-case letters are not d-characters, so each
// becomes "0". Folders get no ";1" version.
TEST(IsoNames, FollowTheNamingRules) {
    const IsoCase cases[] = {
        {"readme.txt", {1}, true, XVMAS_UPPER_CASE, "README.TXT;1"},
        // Every character that is not a d-character is mapped, the first one too.
        {"readme.txt", {1}, true, 0, "000_0001.000;1"},
        {"Long File.txt", {2}, true, XVMAS_UPPER_CASE, "LON_0002.TXT;1"},
        {"Docs", {3}, false, XVMAS_UPPER_CASE, "DOCS"},
        {"archive.tar.gz", {10}, true, XVMAS_UPPER_CASE, "ARC_000A.GZ;1"},
        {"eight888.abcd", {1}, true, XVMAS_UPPER_CASE, "EIG_0001.ABC;1"},
        {"NOEXT", {1}, true, XVMAS_UPPER_CASE, "NOEXT;1"},
        {"verylongfoldername", {0x1ABC}, false, XVMAS_UPPER_CASE, "VER_1ABC"},
        // Numbers beyond four digits take characters of the name, never the length.
        {"verylongfoldername", {0x12345}, false, XVMAS_UPPER_CASE, "VE_12345"},
        {"a-b.txt", {4}, true, XVMAS_UPPER_CASE, "A0B_0004.TXT;1"},
        {"_x_.__", {1}, true, XVMAS_UPPER_CASE, "_X_.__;1"},
        {"\xc3\xa9t\xc3\xa9.txt", {5}, true, XVMAS_UPPER_CASE, "0T0_0005.TXT;1"},
        // A leading dot is mapped too: one separator only.
        {".config.old", {7}, true, XVMAS_UPPER_CASE, "0CO_0007.OLD;1"},
        {".profile", {8}, true, XVMAS_UPPER_CASE, "_0008.PRO;1"},
        // A character the OEM code page lacks cannot stay: the name is shortened so that it
        // stays unique within its directory.
        {"\xe4\xb8\xad.txt", {6}, true, XVMAS_UPPER_CASE, "__0006.TXT;1"},
        // The numbered form where the name alone would do (a twin of another name).
        {"Makefile", {2, true}, true, XVMAS_UPPER_CASE, "MAK_0002;1"},
        {"Long File.txt", {2}, true, XVMAS_LONG_NAMES | XVMAS_UPPER_CASE, "LONG FILE.TXT;1"},
        {"Long File.txt",
         {3, true},
         true,
         XVMAS_LONG_NAMES | XVMAS_UPPER_CASE,
         "LONG FILE_0003.TXT;1"},
        {"Long File.txt", {2}, true, XVMAS_LONG_NAMES, "Long File.txt;1"},
        {"\xe4\xb8\xad.txt", {2}, true, XVMAS_LONG_NAMES, "_.txt;1"},
    };
    // maxIsoIdentifier(0) is the identifier limit when a record carries no system-use bytes.
    for (const auto& c : cases) {
        bool numbered = false;
        EXPECT_EQ(isoName(c.component, c.file, c.flags, maxIsoIdentifier(0), c.naming, &numbered),
                  c.expected)
            << c.component;
        // A row counts as numbered when its result has a "_" the component lacks, unless that "_"
        // is a whole name replaced before the dot ("_.txt;1"). For example "_X_.__;1" is not
        // numbered because its "_" comes from the input, while "__0006.TXT;1" is.
        EXPECT_EQ(numbered, std::string(c.expected).find('_') != std::string::npos &&
                                std::string(c.component).find('_') == std::string::npos &&
                                std::string(c.expected).find("_.") == std::string::npos)
            << c.component;
    }
}

// A directory record is 33 fixed bytes, the identifier, one pad byte when the identifier length is
// even, and the system-use bytes, and it must fit in 255. With 14 system-use bytes, identifier
// plus pad may take at most 208 bytes. A 300-character name must be cut, yet it keeps ";1", and
// the numbered form keeps "_ABCD" before the extension.
TEST(IsoNames, LongNamesStayWithinARecord) {
    std::string component(300, 'A');
    for (uint32_t systemUse : {0u, 14u}) {
        for (bool numbered : {false, true}) {
            std::string name = isoName(component + ".txt", true, XVMAS_LONG_NAMES,
                                       maxIsoIdentifier(systemUse), Naming{0xABCD, numbered});
            size_t record = 33 + name.size() + (name.size() % 2 == 0) + systemUse;
            EXPECT_LE(record, 255u);
            EXPECT_EQ(name.substr(name.size() - 2), ";1");
            EXPECT_EQ(name.find("_ABCD.txt;1") != std::string::npos, numbered) << name;
        }
    }
}

// Writes each UTF-16 unit high byte first, so u"A" (0x0041) becomes the bytes 0x00, 0x41. This is
// the byte form jolietName returns.
std::string ucs2(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// Files get ";1" and folders do not, and no case folding takes place. Each character takes two
// bytes, so 110 characters are 220 bytes and the size is always even. The record check always
// counts one pad byte.
TEST(JolietNames, AreBigEndianUcs2WithVersion) {
    EXPECT_EQ(jolietName("Ab", true, maxJolietIdentifier(0)), ucs2(u"Ab;1"));
    EXPECT_EQ(jolietName("\xc3\xa9", false, maxJolietIdentifier(0)), ucs2(u"\u00e9"));
    // Joliet keeps case and length up to 110 characters, and never overflows a record.
    for (uint32_t systemUse : {0u, 14u}) {
        for (bool file : {false, true}) {
            for (bool numbered : {false, true}) {
                std::string name =
                    jolietName(std::string(200, 'x') + ".txt", file, maxJolietIdentifier(systemUse),
                               Naming{0x1A, numbered});
                EXPECT_LE(name.size(), 220u);
                EXPECT_LE(33 + name.size() + 1 + systemUse, 255u);
                EXPECT_EQ(name.size() % 2, 0u);
                std::string tail = ucs2(file ? u"_001A.txt;1" : u"_001A.txt");
                EXPECT_EQ(name.size() > tail.size() &&
                              name.compare(name.size() - tail.size(), tail.size(), tail) == 0,
                          numbered);
            }
        }
    }
    // A name of exactly 110 characters is kept whole.
    EXPECT_EQ(jolietName(std::string(110, 'x'), false, maxJolietIdentifier(0)).size(), 220u);
}

// The four-byte UTF-8 emoji has no UCS-2 form and becomes a single "_". "*", ":", ";", "?" and
// "\\" are forbidden and each becomes "_", while the digit stays. A folder name gets no version,
// so the ";1" in the input is not taken as one.
TEST(JolietNames, ReplaceWhatReadersChokeOn) {
    // Characters beyond UCS-2 (emoji) and those Joliet forbids become "_".
    EXPECT_EQ(jolietName("a\xf0\x9f\x98\x80"
                         "b",
                         true, maxJolietIdentifier(0)),
              ucs2(u"a_b;1"));
    EXPECT_EQ(jolietName("x*y:z;1?\\", false, maxJolietIdentifier(0)), ucs2(u"x_y_z_1__"));
    EXPECT_EQ(toUcs2BigEndian("\xf0\x9f\x98\x80!", 64), ucs2(u"_!"));
}

// ISO identities ignore the version, a trailing dot and case. Joliet identities ignore the version
// but keep case.
TEST(Identities, TellIdentifiersApartAsReadersDo) {
    EXPECT_EQ(isoIdentity("FOO;1"), isoIdentity("FOO"));
    EXPECT_EQ(isoIdentity("FOO.;1"), isoIdentity("foo"));
    EXPECT_NE(isoIdentity("FOO.TXT;1"), isoIdentity("FOO"));
    EXPECT_EQ(jolietIdentity(ucs2(u"Foo;1")), jolietIdentity(ucs2(u"Foo")));
    EXPECT_NE(jolietIdentity(ucs2(u"Foo;1")), jolietIdentity(ucs2(u"foo;1")));
}

// stored turns readable backslash paths into the separator the list keeps. The contents of a
// folder come before any sibling that extends the folder's name, such as "A.B" or "A B". All of
// "\Docs"'s contents come before its case twin "\docs", and "\docs" with its contents come before
// "\DOCS2".
TEST(PathOrder, FoldersComeDirectlyBeforeTheirContents) {
    auto stored = [](std::string p) {
        for (char& c : p) c = c == '\\' ? kSeparator : c;
        return p;
    };
    EXPECT_LT(comparePaths(stored("\\A\\"), stored("\\A\\z")), 0);
    EXPECT_LT(comparePaths(stored("\\A\\z"), stored("\\A.B")), 0);
    EXPECT_LT(comparePaths(stored("\\A\\"), stored("\\A B")), 0);
    // Names equal but for case are different paths; a folder's contents never mix with those
    // of its case twin.
    EXPECT_NE(comparePaths(stored("\\a\\X"), stored("\\A\\x")), 0);
    EXPECT_EQ(comparePathsIgnoringCase(stored("\\a\\X"), stored("\\A\\x")), 0);
    EXPECT_LT(comparePaths(stored("\\Docs\\"), stored("\\docs\\")), 0);
    EXPECT_LT(comparePaths(stored("\\Docs\\z"), stored("\\docs\\")), 0);
    EXPECT_LT(comparePaths(stored("\\Docs\\z"), stored("\\docs\\a")), 0);
    EXPECT_GT(comparePaths(stored("\\docs"), stored("\\Docs\\z")), 0);
    EXPECT_LT(comparePaths(stored("\\docs\\z"), stored("\\DOCS2")), 0);
    // Case folding also applies beyond ASCII: UTF-8 é and É differ but compare equal when case is
    // ignored.
    EXPECT_NE(comparePaths("\xc3\xa9", "\xc3\x89"), 0);
    EXPECT_EQ(comparePathsIgnoringCase("\xc3\xa9", "\xc3\x89"), 0);
    // Index 2 picks "bc". For a path that ends at the folder, index 2 gives an empty string.
    EXPECT_EQ(pathComponent(stored("\\A\\bc\\d"), 2), "bc");
    EXPECT_EQ(pathComponent(stored("\\A\\"), 2), "");
    // Bytes that are not valid UTF-8 still compare unequal.
    EXPECT_NE(comparePaths("\xff", "\xfe"), 0);
    // A trailing separator is skipped, and the root alone has no last component.
    EXPECT_EQ(lastComponent(stored("\\A\\B\\")), "B");
    EXPECT_EQ(lastComponent(stored("\\A\\f.txt")), "f.txt");
    EXPECT_EQ(lastComponent(stored("\\")), "");
}

// Layout: the size as ten decimal digits, the low and then the high half of the file time as eight
// hex digits each, the attributes cut to four hex digits (0x80000020 becomes "0020"), the path,
// the source, and CR LF. fileTime() rejoins the halves as 0x000001D2 << 32 | 0x89ABCDEF.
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

// A "|" or a line break in either text field would split the record, so both are refused, and so
// is an empty path.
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
    // The broken records are: empty; fields not padded to width and no CR LF; a non-digit in the
    // size; and non-hex digits in the time.
    for (const char* broken :
         {"", "0000000001|0|0|0|x|y", "000000000x|00000000|00000000|0000|\x07|s\r\n",
          "0000000001|zz|00000000|0000|\x07|s\r\n"}) {
        EXPECT_FALSE(parseRecord(broken)) << broken;
    }
}

}  // namespace
}  // namespace vexa::xvmas
