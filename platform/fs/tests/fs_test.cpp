/*
 * Exercises the path layer against a temporary system root. Before each test, FsTest builds a
 * drive_c tree and maps D: to a separate cd folder, and the cases expect toHost and toWindows to
 * use that root. The tests cover conversion both ways, the drive map, wildcards, Finder order and
 * errors, file-time arithmetic under a fixed time zone, last-write times, version-block scanning
 * across chunk boundaries and free space. LocalTimeTest sets TZ and restores it afterwards,
 * because the local-time functions read the process zone.
 */
#include "platform/fs/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/fs/version_block.h"
#include "platform/testing/testing.h"

namespace vexa::fs {
namespace {

namespace stdfs = std::filesystem;

// Creates missing parent folders first. The whole string is written, including any zero bytes.
void writeFile(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FsTest : public ::testing::Test {
  protected:
    // The expectations treat root.path() as the system root, so C: resolves under driveC.
    testing::TempRoot root;
    stdfs::path driveC = root.path() / "drive_c";
    stdfs::path cdFolder = root.path() / "cd";

    void SetUp() override {
        stdfs::create_directories(driveC / "Windows" / "System");
        writeFile(driveC / "Program Files" / "Vexa" / "Foo.INI", "x");
        stdfs::create_directories(cdFolder / "Audio");
        // The lower-case letter checks that mapDrive folds it to D:. DriveMapKeepsCAndZFixed
        // expects this to be the only registry drive.
        ASSERT_TRUE(mapDrive('d', cdFolder));
    }
};

TEST_F(FsTest, WindowsPathsBecomeHostPaths) {
    struct Case {
        const char* windows;
        stdfs::path host;  // empty: refused with `error`
        uint32_t error;
    };
    // In the third case "." and ".." are resolved first, leaving WINDOWS, New and Deep.txt. The
    // first of these finds Windows without case, and the missing rest is appended as written.
    const std::vector<Case> cases = {
        {"C:\\windows\\SYSTEM", driveC / "Windows" / "System", kErrorSuccess},
        {"c:/program files/vexa/foo.ini", driveC / "Program Files" / "Vexa" / "Foo.INI",
         kErrorSuccess},
        {"C:\\Windows\\.\\..\\WINDOWS\\New\\Deep.txt", driveC / "Windows" / "New" / "Deep.txt",
         kErrorSuccess},
        {"C:\\", driveC, kErrorSuccess},
        {"C:", driveC, kErrorSuccess},
        {"D:\\audio\\t1.wav", cdFolder / "Audio" / "t1.wav", kErrorSuccess},
        {"Z:\\", "/", kErrorSuccess},
        {"C:\\..", {}, kErrorBadPathname},
        {"C:\\Windows\\..\\..\\etc", {}, kErrorBadPathname},
        {"\\\\server\\share\\x", {}, kErrorBadPathname},
        {"Q:\\x", {}, kErrorInvalidDrive},
        {"1:\\x", {}, kErrorInvalidDrive},
    };
    for (const Case& c : cases) {
        // No case expects this value, so each case proves toHost writes error, kErrorSuccess
        // included.
        uint32_t error = 12345;
        std::optional<stdfs::path> host = toHost(c.windows, &error);
        EXPECT_EQ(error, c.error) << c.windows;
        if (c.host.empty()) {
            EXPECT_FALSE(host) << c.windows;
        } else {
            EXPECT_EQ(host.value_or("<none>"), c.host) << c.windows;
        }
    }
}

TEST_F(FsTest, HostPathsBecomeWindowsPaths) {
    struct Case {
        stdfs::path host;
        std::string windows;
    };
    // driveC / "" ends in a separator that normalAbsolute strips. The cdx case shares only a text
    // prefix with the cd folder, so it stays on Z:.
    const std::vector<Case> cases = {
        {driveC / "Windows" / "System", "C:\\Windows\\System"},
        {driveC, "C:\\"},
        {driveC / "", "C:\\"},
        {cdFolder / "Audio" / "x.wav", "D:\\Audio\\x.wav"},
        {"/usr/share/doc", "Z:\\usr\\share\\doc"},
        {"/", "Z:\\"},
        {root.path() / "cdx", "Z:" + (root.path() / "cdx").string()},  // a prefix, not inside
    };
    for (Case c : cases) {
        // Expected strings built from host paths still hold forward slashes, which become
        // backslashes here.
        std::replace(c.windows.begin(), c.windows.end(), '/', '\\');
        EXPECT_EQ(toWindows(c.host), c.windows) << c.host;
    }
}

TEST_F(FsTest, HandedOverPathsTakeTheirZForm) {
    // Even inside a mapped drive's folder, a path the user hands over stays on Z:.
    std::string expected = "Z:" + (driveC / "Windows").string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(toHostDrive(driveC / "Windows"), expected);
    EXPECT_EQ(toHostDrive("/usr/./share/../lib"), "Z:\\usr\\lib");
    // The Z: form maps back through Z: to the same host folder, since every component exists in
    // its exact case.
    EXPECT_EQ(toHost(toHostDrive(driveC / "Windows")).value_or(""), driveC / "Windows");
}

TEST_F(FsTest, DriveMapKeepsCAndZFixed) {
    std::vector<DriveMapping> map = driveMap();
    // Three entries in letter order: the fixed C: and Z: plus the D: from SetUp.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].letter, 'C');
    EXPECT_EQ(map[0].hostPath, driveC);
    EXPECT_EQ(map[1].letter, 'D');
    EXPECT_EQ(map[1].hostPath, cdFolder);
    EXPECT_EQ(map[2].letter, 'Z');
    EXPECT_EQ(map[2].hostPath, "/");

    EXPECT_FALSE(mapDrive('C', "/tmp"));
    EXPECT_FALSE(mapDrive('z', "/tmp"));
    // '#' is outside A to Z after upper-casing, so it is refused like the fixed letters.
    EXPECT_FALSE(mapDrive('#', "/tmp"));
    // An empty path unmaps D:. After that, D: paths fail as an unknown drive and the map shrinks
    // to the two fixed letters.
    ASSERT_TRUE(mapDrive('D', ""));
    uint32_t error = 0;
    EXPECT_FALSE(toHost("D:\\x", &error));
    EXPECT_EQ(error, kErrorInvalidDrive);
    EXPECT_EQ(driveMap().size(), 2u);
}

TEST(Wildcards, MatchAsTheSystemDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" matches README only through the special case in wildcardMatch. "*" matches the empty
    // name because trailing stars are skipped.
    for (const Case& c : std::vector<Case>{{"*.mp3", "Song.MP3", true},
                                           {"*.mp3", "song.mp3.wav", false},
                                           {"*.*", "README", true},
                                           {"*", "", true},
                                           {"t?.wav", "T1.wav", true},
                                           {"t?.wav", "T12.wav", false},
                                           {"*a*b", "xaxxb", true},
                                           {"*a*b", "xaxxbc", false},
                                           {"exact.txt", "EXACT.TXT", true},
                                           {"exact.txt", "exact.tx", false}}) {
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

TEST_F(FsTest, FinderListsMatchesInOrder) {
    // b.INI differs in size and in case from its neighbours, so this checks both the reported size
    // and the order without case.
    writeFile(driveC / "Windows" / "b.INI", std::string(1500, 'b'));
    writeFile(driveC / "Windows" / "A.ini", "a");
    writeFile(driveC / "Windows" / "c.txt", "c");

    Finder ini("c:\\WINDOWS\\*.ini");
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini.current().name, "A.ini");
    EXPECT_EQ(ini.current().shortName, "A.ini");
    EXPECT_EQ(ini.current().size, 1u);
    EXPECT_FALSE(ini.current().isDirectory);
    ASSERT_TRUE(ini.next());
    EXPECT_EQ(ini.current().name, "b.INI");
    EXPECT_EQ(ini.current().size, 1500u);
    EXPECT_EQ(ini.current().lastWrite, lastWriteTime("C:\\Windows\\b.ini"));
    EXPECT_FALSE(ini.next());
    EXPECT_EQ(ini.error(), kErrorNoMoreFiles);

    std::vector<std::string> all;
    Finder any("C:\\Windows\\*");
    for (bool more = any.ok(); more; more = any.next()) all.push_back(any.current().name);
    // A byte-order sort would put System before b.INI and c.txt. The case-insensitive sort puts it
    // last, with . and .. kept in front.
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "A.ini", "b.INI", "c.txt", "System"}));

    std::vector<std::string> rootNames;
    // A drive root lists no dot entries, so only the two folders from SetUp appear.
    Finder atRoot("C:\\*");
    for (bool more = atRoot.ok(); more; more = atRoot.next()) {
        rootNames.push_back(atRoot.current().name);
        EXPECT_TRUE(atRoot.current().isDirectory);
    }
    EXPECT_EQ(rootNames, (std::vector<std::string>{"Program Files", "Windows"}));

    struct Failure {
        const char* pattern;
        uint32_t error;
    };
    // One case per stage that can fail: no matching entry, a missing folder, an unmapped drive,
    // and a path that climbs out of its drive.
    for (const Failure& f : std::vector<Failure>{{"C:\\Windows\\*.mp3", kErrorFileNotFound},
                                                 {"C:\\Nowhere\\*", kErrorPathNotFound},
                                                 {"Q:\\*", kErrorInvalidDrive},
                                                 {"C:\\..\\*", kErrorBadPathname}}) {
        Finder finder(f.pattern);
        EXPECT_FALSE(finder.ok()) << f.pattern;
        EXPECT_EQ(finder.error(), f.error) << f.pattern;
    }
}

TEST(FileTimes, UnixAndWindowsEpochs) {
    // Unix 0 is 11,644,473,600 s after 1601, times 10^7 ticks. In the next line, 999 ns truncates
    // to 9 ticks.
    EXPECT_EQ(unixToFileTime(0), 116444736000000000ull);
    EXPECT_EQ(unixToFileTime(1, 999), 116444736010000009ull);
    EXPECT_EQ(fileTimeToUnix(116444736000000000ull), 0);
    // Sub-second ticks are dropped on the way back.
    EXPECT_EQ(fileTimeToUnix(unixToFileTime(1700000000, 123456789)), 1700000000);
}

// Runs a body with TZ set to a zone with daylight saving (given by rule, no zone files needed).
class LocalTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // Standard time is one hour east of UTC and summer time two, which matches the expected
        // offsets below.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, LocalConversionUsesTheZoneAndTwoSecondSteps) {
    constexpr uint64_t kHour = 3600ull * 10'000'000;
    struct Case {
        int64_t utcSeconds;
        uint32_t nanos;
        int64_t localSeconds;  // expected, already on a 2-second step
    };
    const std::vector<Case> cases = {
        {1704067200, 0, 1704067200 + 3600},              // 2024-01-01 00:00:00, winter
        {1719792001, 500000000, 1719792000 + 2 * 3600},  // 2024-07-01 00:00:01.5, summer
        {1704067203, 0, 1704067202 + 3600},              // odd second drops to the step
    };
    // Third case: 1704067203 plus 3600 is odd and floors to 1704070802, and converting back gives
    // 1704067202, the UTC second floored to even. The 1.5 s summer case floors to 1719792000 the
    // same way.
    for (const Case& c : cases) {
        uint64_t utc = unixToFileTime(c.utcSeconds, c.nanos);
        uint64_t local = fileTimeToLocal(utc);
        EXPECT_EQ(local, unixToFileTime(c.localSeconds)) << c.utcSeconds;
        uint64_t back = localToFileTime(local);
        EXPECT_EQ(back, unixToFileTime(c.utcSeconds - c.utcSeconds % 2)) << c.utcSeconds;
    }
    EXPECT_EQ(fileTimeToLocal(unixToFileTime(1704067200)) - unixToFileTime(1704067200), kHour);
}

TEST_F(FsTest, LastWriteTimeRoundTrips) {
    writeFile(driveC / "t.txt", "t");
    // 123456700 ns is a whole number of 100 ns ticks, so the time survives the round trip exactly.
    uint64_t when = unixToFileTime(1600000000, 123456700);
    // Upper-case T.TXT finds t.txt through the case-insensitive lookup.
    ASSERT_TRUE(setLastWriteTime("C:\\T.TXT", when));
    EXPECT_EQ(lastWriteTime("c:\\t.txt"), when);
    EXPECT_FALSE(lastWriteTime("C:\\missing.txt"));
    EXPECT_FALSE(setLastWriteTime("Q:\\t.txt", when));
}

TEST_F(FsTest, VersionBlockFoundAnywhereInAFile) {
    auto words = versionBlock({1, 2, 3, 4}, {5, 6, 7, 8});
    std::string block(reinterpret_cast<const char*>(words.data()), sizeof(words));
    struct Case {
        size_t offset;  // where the block starts; the reader works in 64 KiB chunks
    };
    // The offsets are the file start, inside the first chunk, straddling the first 64 KiB boundary
    // by 7 bytes, exactly at that boundary, and inside the fourth chunk.
    for (Case c : std::vector<Case>{{0}, {100}, {65536 - 7}, {65536}, {200000}}) {
        stdfs::path file = root.path() / "v.bin";
        // Bytes before and after the block keep it away from both ends of the file.
        writeFile(file, std::string(c.offset, '\xFE') + block + std::string(50, '\0'));
        std::optional<VersionInfo> info = readVersionBlock(file);
        ASSERT_TRUE(info) << c.offset;
        EXPECT_EQ(info->file.major, 1);
        EXPECT_EQ(info->file.minor, 2);
        EXPECT_EQ(info->file.build, 3);
        EXPECT_EQ(info->file.revision, 4);
        EXPECT_EQ(info->product.major, 5);
        EXPECT_EQ(info->product.revision, 8);
        EXPECT_EQ(readFileVersion(file)->build, 3);
    }
    // Only the first 12 bytes of the block are present, fewer than the 20 a match needs.
    writeFile(root.path() / "plain.bin", std::string(70000, 'x') + block.substr(0, 12));
    EXPECT_FALSE(readVersionBlock(root.path() / "plain.bin")) << "a cut-off block is no block";
    EXPECT_FALSE(readFileVersion(root.path() / "missing.bin"));
}

TEST_F(FsTest, FoldersAndSpace) {
    EXPECT_EQ(windowsFolder(), "C:\\Windows");
    EXPECT_EQ(systemFolder(), "C:\\Windows\\System");
    EXPECT_EQ(programFilesFolder(), "C:\\Program Files");
    EXPECT_EQ(tempFolder(), "C:\\Windows\\Temp");
    EXPECT_EQ(shortPath("C:\\Program Files\\Vexa"), "C:\\Program Files\\Vexa");
    EXPECT_TRUE(programsMenuFolder().starts_with("C:\\"));

    // Neither the file nor its parent folders exist, so the space is measured on C:\Windows, the
    // nearest existing folder.
    std::optional<Space> space = diskSpace("C:\\Windows\\Not\\Yet\\There.txt");
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->freeBytes, space->totalBytes);
    // Q: is unmapped, so nothing is measured.
    EXPECT_FALSE(diskSpace("Q:\\"));
}

}  // namespace
}  // namespace vexa::fs
