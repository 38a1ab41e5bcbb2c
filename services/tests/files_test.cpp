/*
 * Checks the library's file entry points — free space, wildcard search, temporary and
 * program-files folders, readability, byte comparison, name rules, string positions and version
 * reading — through drive-form paths, as a caller would pass them. Each FilesTest gets its own
 * initialised temporary root, whose drive_c folder is what C: names, and the files it needs are
 * written there first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/version_block.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/tests/support.h"

namespace vexa::hlvacc {
namespace {

namespace stdfs = std::filesystem;
using test::writeFile;

class FilesTest : public ::testing::Test {
  protected:
    testing::TempRoot root{testing::TempRoot::kInitialised};
    // Declared after root, so the root already exists when this path is computed.
    stdfs::path driveC = root.path() / "drive_c";
};

TEST_F(FilesTest, VolumeFreeKB) {
    // A UNC path answers a fixed 1000000000 KB, and an unknown drive answers -69.
    EXPECT_EQ(VolumeFreeKB("\\\\server\\share\\x"), 1000000000);
    EXPECT_EQ(VolumeFreeKB("Q:\\music"), -69);
    auto space = fs::diskSpace("C:\\");
    ASSERT_TRUE(space);
    int kb = VolumeFreeKB("C:\\Windows\\anything.txt");
    // Other programs write to the same disk meanwhile: a margin of 64 MB.
    EXPECT_NEAR(double(kb), double(space->freeBytes / 1024), 65536.0);
    // A relative path and a null path still answer some positive amount of space.
    EXPECT_GT(VolumeFreeKB("relative\\name.txt"), 0);
    EXPECT_GT(VolumeFreeKB(nullptr), 0);
}

struct Match {
    std::string longName, shortName;
    // -7 is a sentinel, so the test can see that each output was written.
    int kind = -7, sizeKB = -7;
};

TEST_F(FilesTest, SearchListsNamesKindsAndSizes) {
    writeFile(driveC / "Data" / "a.txt", std::string(1025, 'a'));
    writeFile(driveC / "Data" / "b.txt", "");
    writeFile(driveC / "Data" / "c.txt", std::string(1024, 'c'));
    stdfs::create_directories(driveC / "Data" / "sub.txt");
    Match m;
    char longName[HLVACC_NAME_SIZE], shortName[HLVACC_NAME_SIZE];
    // The upper-case pattern matches lower-case names, and a directory whose name fits the pattern
    // is listed too.
    int search = FFirst("C:\\Data\\*.TXT", longName, shortName, &m.kind, &m.sizeKB);
    ASSERT_GT(search, 0);
    std::vector<std::tuple<std::string, std::string, int, int>> seen;
    do {
        seen.emplace_back(longName, shortName, m.kind, m.sizeKB);
    } while (FNext(search, longName, shortName, &m.kind, &m.sizeKB) == 1);
    // Kind 2 is a file and 1 a directory. Sizes are rounded up to whole KB: 1025 bytes give 2,
    // 1024 give 1, an empty file 0.
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, int, int>>{
                        {"a.txt", "a.txt", 2, 2},
                        {"b.txt", "b.txt", 2, 0},
                        {"c.txt", "c.txt", 2, 1},
                        {"sub.txt", "sub.txt", 1, 0}}));
    // The end empties the outputs.
    EXPECT_STREQ(longName, "");
    EXPECT_STREQ(shortName, "");
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.sizeKB, 0);
    // After FEnd the handle is gone, and FNext on it answers 0 even with a null size pointer.
    EXPECT_EQ(FEnd(search), 1);
    EXPECT_EQ(FNext(search, longName, shortName, &m.kind, nullptr), 0);
}

TEST_F(FilesTest, SearchWithoutMatchEmptiesOutputs) {
    char longName[HLVACC_NAME_SIZE] = "junk", shortName[HLVACC_NAME_SIZE] = "junk";
    int kind = 9, size = 9;
    // No match answers -1 and still empties every output.
    EXPECT_EQ(FFirst("C:\\Nothing\\*.mp3", longName, shortName, &kind, &size), -1);
    EXPECT_STREQ(longName, "");
    EXPECT_STREQ(shortName, "");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(FFirst("Q:\\*.*", longName, shortName, &kind, nullptr), -1);
    // A handle that was never issued answers 0.
    EXPECT_EQ(FNext(12345, longName, shortName, &kind, nullptr), 0);
}

TEST_F(FilesTest, TempPathEndsInBackslash) {
    char buffer[HLVACC_TEMP_PATH_SIZE];
    std::string expected = fs::tempFolder() + "\\";
    // The answer is the length of the path, including its final backslash.
    EXPECT_EQ(GetWinTempPath(buffer), int(expected.size()));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(GetWinTempPath(nullptr), 0);
}

TEST_F(FilesTest, ReadableAndExisting) {
    writeFile(driveC / "Data" / "song.mp3", "x");
    // Names match without regard to case, and a directory does not count as a readable file.
    EXPECT_EQ(IsFileReadable("C:\\Data\\SONG.mp3"), 1);
    EXPECT_EQ(IsFileReadable("C:\\Data\\none.mp3"), 0);
    EXPECT_EQ(IsFileReadable("C:\\Data"), 0);
    EXPECT_EQ(IsFileReadable(nullptr), 0);
    // Existence is tested against a wildcard pattern, so * and ? match as in a search.
    EXPECT_EQ(IsFileExisting("C:\\Data\\*.mp3"), 1);
    EXPECT_EQ(IsFileExisting("C:\\Data\\s?ng.MP3"), 1);
    EXPECT_EQ(IsFileExisting("C:\\Data\\*.wav"), 0);
    EXPECT_EQ(IsFileExisting(""), 0);
}

TEST_F(FilesTest, MatchFilesCodes) {
    std::string big(250000, 'x');
    std::string differs = big;
    differs[100000] = 'y';  // byte 100001
    writeFile(driveC / "m" / "big1", big);
    writeFile(driveC / "m" / "big2", big);
    writeFile(driveC / "m" / "big3", differs);
    writeFile(driveC / "m" / "first", "Xbcdefghij");
    writeFile(driveC / "m" / "ten", "abcdefghij");
    writeFile(driveC / "m" / "eleven", "abcdefghijk");
    writeFile(driveC / "m" / "empty1", "");
    writeFile(driveC / "m" / "empty2", "");
    // A file that opens but cannot be read: the kernel refuses reading our own memory at 0.
    const char* unreadable = "Z:\\proc\\self\\mem";
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"C:\\m\\big1", "C:\\m\\big2", 0},     {"C:\\m\\big1", "C:\\m\\big3", 100001},
        {"C:\\m\\ten", "C:\\m\\first", 1},     {"C:\\m\\ten", "C:\\m\\eleven", -3},
        {"C:\\m\\empty1", "C:\\m\\empty2", 0}, {"C:\\m\\none", "C:\\m\\ten", -4},
        {"C:\\m\\ten", "C:\\m\\none", -5},     {"C:\\m", "C:\\m\\ten", -4},
        {unreadable, "C:\\m\\empty1", -1},     {"C:\\m\\empty1", unreadable, -2},
        {nullptr, "C:\\m\\ten", -4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchFiles(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " " << (c.b ? c.b : "(null)");
    }
}

TEST(FileNames, CheckFileNameRules) {
    struct Case {
        int rule, attributes;
        std::string name;
        int expected;
    };
    // Rule 0 checks short names, with the 0x10 attribute making the name a directory's. Rules 1 to
    // 4 are length limits of 31, 220, 110 and 128. Rule 5 refuses 111 characters, rule 6 took
    // 5000, and rule -1 let through a name that rule 0 refused.
    const std::vector<Case> cases = {
        {0, 0, "README.TXT", 0},
        {0, 0, "readme.txt", 0},
        {0, 0, "LONGNAME1.TXT", -1},
        {0, 0, "LONGNAMEX.T", -3},
        {0, 0, "LONGNAMEX", -3},
        {0, 0, "A-B.TXT", -4},
        {0, 0, "\xc3\xa9t\xc3\xa9.txt", -4},  // "été": not in the short-name set
        {0, 0x10, "DIR.X", -2},
        {0, 0x10, "DIRECTORY", -1},
        {0, 0x10, "MY_DIR", 0},
        {0, 0x11, "dir", 0},
        {1, 0, std::string(31, 'a'), 0},
        {1, 0, std::string(32, 'a'), -1},
        {2, 0, std::string(220, 'a'), 0},
        {2, 0, std::string(221, 'a'), -1},
        {3, 0, std::string(110, 'a'), 0},
        {3, 0, std::string(111, 'a'), -1},
        // One character each in the OEM code page, though two bytes in ANSI.
        {3, 0,
         [] {
             std::string s;
             for (int i = 0; i < 110; ++i) s += "\xc3\xa9";
             return s;
         }(),
         0},
        {4, 0, std::string(128, 'a'), 0},
        {4, 0, std::string(129, 'a'), -1},
        {5, 0, std::string(111, 'a'), -1},
        {6, 0, std::string(5000, 'a'), 0},
        {-1, 0, "A-B", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckFileName(c.rule, c.attributes, c.name.c_str()), c.expected)
            << "rule " << c.rule << " " << c.name;
    }
    // A null name passes.
    EXPECT_EQ(CheckFileName(0, 0, nullptr), 0);
}

TEST(Strings, Positions) {
    // InStrDot gives the 1-based position of the last dot, and 0 when there is none.
    EXPECT_EQ(InStrDot("a.b.c"), 4);
    EXPECT_EQ(InStrDot("abc"), 0);
    EXPECT_EQ(InStrDot(nullptr), 0);
    // "C:\x\y" has backslashes at 3 and 5. The search starts at the given 1-based character, so
    // starting at 4 finds 5, at 6 finds nothing, and start 0 acts like 1.
    EXPECT_EQ(InStrBackS(4, "C:\\x\\y"), 5);
    EXPECT_EQ(InStrBackS(1, "C:\\x\\y"), 3);
    EXPECT_EQ(InStrBackS(6, "C:\\x\\y"), 0);
    EXPECT_EQ(InStrBackS(99, "C:\\x"), 0);
    EXPECT_EQ(InStrBackS(0, "a\\"), 2);
    EXPECT_EQ(InStrBackS(1, nullptr), 0);
    // "é" is one character of two bytes: the 3rd character is "a" at byte 4, past the
    // backslash at byte 3 that a count of bytes would find.
    EXPECT_EQ(InStrBackS(3, "\xc3\xa9\\a\\"), 5);
    // IsLastBackS answers 1 only when the text ends in a backslash.
    EXPECT_EQ(IsLastBackS("C:\\"), 1);
    EXPECT_EQ(IsLastBackS("C:"), 0);
    EXPECT_EQ(IsLastBackS(""), 0);
    EXPECT_EQ(IsLastBackS(nullptr), 0);
}

TEST_F(FilesTest, VersionInformation) {
    std::string bytes(300, 'z');
    // The version block sits after 300 bytes of filler and before 40 zero bytes, so it is found
    // wherever it lies in the file rather than at a fixed offset.
    auto block = fs::versionBlock({3, 14, 15, 92}, {6, 5, 3, 5});
    bytes.append(reinterpret_cast<const char*>(block.data()), sizeof block);
    bytes += std::string(40, 0);
    writeFile(driveC / "v" / "with.dll", bytes);
    writeFile(driveC / "v" / "without.dll", std::string(500, 'q'));
    int major = 0, minor = 0, third = 0, fourth = 0;
    EXPECT_EQ(ReadFileInfo("C:\\v\\with.dll", &major, &minor, &third, &fourth), 1);
    EXPECT_EQ(std::vector<int>({major, minor, third, fourth}), std::vector<int>({3, 14, 15, 92}));
    // Any output pointer may be null.
    EXPECT_EQ(ReadFileInfo("C:\\v\\with.dll", nullptr, &minor, nullptr, nullptr), 1);
    // A file without a block and a missing file both answer 0.
    EXPECT_EQ(ReadFileInfo("C:\\v\\without.dll", &major, &minor, &third, &fourth), 0);
    EXPECT_EQ(ReadFileInfo("C:\\v\\missing.dll", &major, &minor, &third, &fourth), 0);
    // The library carries the project's own version.
    std::string self = fs::toHostDrive(test::libDir() / "libhlvacc.so");
    EXPECT_EQ(ReadFileInfo(self.c_str(), &major, &minor, nullptr, nullptr), 1);
    EXPECT_EQ(major, VEXA_VERSION_MAJOR);
    EXPECT_EQ(minor, VEXA_VERSION_MINOR);
}

TEST(ProgramFiles, FromTheSettingOrJustABackslash) {
    char buffer[HLVACC_PROGRAM_FILES_SIZE];
    {
        testing::TempRoot root(testing::TempRoot::kInitialised);
        // The call answers 0 on every path shown here; only the buffer tells them apart. By
        // default it holds the platform's folder with a backslash added.
        EXPECT_EQ(GetProgamFilesFolder(buffer), 0);
        EXPECT_EQ(std::string(buffer), fs::programFilesFolder() + "\\");
        reg::writeString(reg::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                         "ProgramFilesDir", std::string(200, 'P'));
        // A 200-character setting gives just a backslash.
        EXPECT_EQ(GetProgamFilesFolder(buffer), 0);
        EXPECT_STREQ(buffer, "\\");
    }
    // An uninitialised root also gives just a backslash.
    testing::TempRoot empty;
    EXPECT_EQ(GetProgamFilesFolder(buffer), 0);
    EXPECT_STREQ(buffer, "\\");
}

}  // namespace
}  // namespace vexa::hlvacc
