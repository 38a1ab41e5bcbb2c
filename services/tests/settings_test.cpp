/*
 * Tests of the hlvacc library's exported calls: registry values and blocks, drive settings for
 * both platforms, the restart command, printing to a port file, the recorder table scan, window
 * lookup and messaging, and the export list. Each test runs inside a testing::TempRoot, which
 * starts on the NT platform, and seeds the registry and files it needs before calling the library.
 * Results are checked against the library's return codes: 1 for success, 0 for "nothing done", -1
 * for bad input or a missing item, except where a test says otherwise. The window tests share one
 * root through BusTest, because a process's message bus stays in the root where its first window
 * appeared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/testing/testing.h"
#include "platform/winmsg/winmsg.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/tests/support.h"

namespace vexa::hlvacc {
namespace {

namespace stdfs = std::filesystem;
using test::writeFile;

// Reads a string value and records a nonfatal failure naming the key and value, so the test goes
// on and compares whatever the value holds.
std::string readString(reg::Key root, const std::string& key, const std::string& name) {
    std::string value;
    EXPECT_EQ(reg::readString(root, key, name, &value), reg::kSuccess) << key << " " << name;
    return value;
}

// ExtensionReg returns 0 on success and writes four default values: the extension names the class,
// the class holds the description, Shell\Open\Command holds the command line and DefaultIcon holds
// the icon.
TEST(FileTypes, ExtensionRegWritesTheFourKeys) {
    testing::TempRoot root;
    EXPECT_EQ(ExtensionReg(".mp3", "Lumetra.mp3", "MP3 audio", "\"C:\\L\\Lumetra.exe\" \"%1\"",
                           "C:\\L\\Lumetra.exe,1"),
              0);
    EXPECT_EQ(readString(reg::kClassesRoot, ".mp3", ""), "Lumetra.mp3");
    EXPECT_EQ(readString(reg::kClassesRoot, "Lumetra.mp3", ""), "MP3 audio");
    EXPECT_EQ(readString(reg::kClassesRoot, "Lumetra.mp3\\Shell\\Open\\Command", ""),
              "\"C:\\L\\Lumetra.exe\" \"%1\"");
    EXPECT_EQ(readString(reg::kClassesRoot, "Lumetra.mp3\\DefaultIcon", ""),
              "C:\\L\\Lumetra.exe,1");
    // An empty extension or a null class name is refused with the registry's invalid-parameter
    // code, returned as an int.
    EXPECT_EQ(ExtensionReg("", "Lumetra.mp3", "x", "y", "z"), int(reg::kErrorInvalidParameter));
    EXPECT_EQ(ExtensionReg(".wav", nullptr, "x", "y", "z"), int(reg::kErrorInvalidParameter));
}

// Reading a block needs the exact stored size: 1 on a match, 0 on a size mismatch, -1 for a
// missing value or a null buffer.
TEST(RegistryBlocks, SizesDecide) {
    testing::TempRoot root;
    const char* key = "Software\\Vexa\\Lumetra";
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(WriteRegBlock(key, "EQ", twelve, sizeof twelve), 1);
    uint8_t out[12] = {};
    EXPECT_EQ(ReadRegBlock(key, "EQ", out, 12), 1);
    EXPECT_EQ(std::memcmp(out, twelve, 12), 0);
    uint8_t untouched[12];
    std::memset(untouched, 0xEE, sizeof untouched);
    // Asking for 8 of the 12 stored bytes returns 0 and writes nothing, so all 12 bytes stay 0xEE.
    EXPECT_EQ(ReadRegBlock(key, "EQ", untouched, 8), 0);
    EXPECT_EQ(std::count(untouched, untouched + 12, 0xEE), 12);
    EXPECT_EQ(ReadRegBlock(key, "Missing", out, 12), -1);
    EXPECT_EQ(ReadRegBlock(key, "EQ", nullptr, 12), -1);
    // The key is created when missing, so reading from a new key finds no value.
    EXPECT_EQ(ReadRegBlock("Software\\Vexa\\New", "EQ", out, 12), -1);
    // openKey succeeds here only because the failed read above created the key.
    reg::Key created = 0;
    EXPECT_EQ(reg::openKey(reg::kCurrentUser, "Software\\Vexa\\New", &created), reg::kSuccess);
    reg::closeKey(created);

    // At HLVACC_REG_BLOCK_MAX the block round-trips; one byte more is still written (1) but can no
    // longer be read back (-1).
    std::vector<uint8_t> limit(HLVACC_REG_BLOCK_MAX, 7), over(HLVACC_REG_BLOCK_MAX + 1, 7);
    std::vector<uint8_t> back(HLVACC_REG_BLOCK_MAX + 1);
    EXPECT_EQ(WriteRegBlock(key, "Limit", limit.data(), int(limit.size())), 1);
    EXPECT_EQ(ReadRegBlock(key, "Limit", back.data(), int(limit.size())), 1);
    EXPECT_EQ(WriteRegBlock(key, "Over", over.data(), int(over.size())), 1);
    EXPECT_EQ(ReadRegBlock(key, "Over", back.data(), int(over.size())), -1);
    // A null buffer with a positive size or a negative size is refused; a null buffer of size 0 is
    // an empty block, written and read back with 1.
    EXPECT_EQ(WriteRegBlock(key, "Bad", nullptr, 4), -1);
    EXPECT_EQ(WriteRegBlock(key, "Bad", twelve, -1), -1);
    EXPECT_EQ(WriteRegBlock(key, "Empty", nullptr, 0), 1);
    EXPECT_EQ(ReadRegBlock(key, "Empty", out, 0), 1);
}

// The 95/98 device-node layout of two SCSI nodes and one other.
void writeDeviceNodes() {
    // Each node is a DynData key under Config Manager\Enum whose HardwareKey names the device's
    // key under HKLM\Enum.
    auto node = [](const std::string& name, const std::string& hardwareKey) {
        reg::writeString(reg::kDynData, "Config Manager\\Enum\\" + name, "HardwareKey",
                         hardwareKey);
    };
    // An IDE disk that also gets letter E, so the lookup has to pass over non-SCSI nodes.
    node("C1000000", "ESDI\\GENERIC_IDE__DISK_TYPE47_\\MF&CHILD0000&PCI&VEN_8086");
    node("C1010000", "SCSI\\VEXA____VIRTUAL_CD-R_____\\MF&CHILD0000&PCI&VEN_104B");
    node("C1020000", "SCSI\\VEXA____VIRTUAL_CD-RW____\\MF&CHILD0001&PCI&VEN_104B");
    // The letter is stored as CurrentDriveLetterAssignment under HKLM\Enum\<HardwareKey>.
    auto drive = [](const std::string& hardwareKey, const char* letter) {
        reg::writeString(reg::kLocalMachine, "Enum\\" + hardwareKey, "CurrentDriveLetterAssignment",
                         letter);
    };
    drive("ESDI\\GENERIC_IDE__DISK_TYPE47_\\MF&CHILD0000&PCI&VEN_8086", "E");
    drive("SCSI\\VEXA____VIRTUAL_CD-R_____\\MF&CHILD0000&PCI&VEN_104B", "D");
    drive("SCSI\\VEXA____VIRTUAL_CD-RW____\\MF&CHILD0001&PCI&VEN_104B", "E");
    // Only the CD-RW node gets SyncDataXfer and AutoInsertNotification, both 1; no node gets a
    // Disconnect value.
    const uint8_t one = 1;
    reg::Key key = 0;
    reg::createKey(reg::kLocalMachine,
                   "Enum\\SCSI\\VEXA____VIRTUAL_CD-RW____\\MF&CHILD0001&PCI&VEN_104B", &key);
    reg::setValue(key, "SyncDataXfer", reg::kRegBinary, &one, 1);
    reg::setValue(key, "AutoInsertNotification", reg::kRegBinary, &one, 1);
    reg::closeKey(key);
}

TEST(DriveSettings, Windows9598ReadsAndWritesTheDriveOfThatLetter) {
    testing::TempRoot root;
    int disconnect = 7, sync = 7, ain = 7;
    // On the default NT platform the call is refused with -1 before any lookup.
    EXPECT_EQ(DriveSetting9598("E", 0, &disconnect, &sync, &ain), -1);  // NT by default
    system::setPlatform(system::Platform::kWin9x);
    // On 9x with no device nodes, no drive is found and the result is 0.
    EXPECT_EQ(DriveSetting9598("E", 0, &disconnect, &sync, &ain), 0);  // no configuration data
    writeDeviceNodes();
    // E: is a SCSI drive (the IDE disk with the same letter is passed over); its "Disconnect"
    // is missing and keeps the preset 1.
    EXPECT_EQ(DriveSetting9598("E", 0, &disconnect, &sync, &ain), 1);
    EXPECT_EQ(std::vector<int>({disconnect, sync, ain}), std::vector<int>({1, 1, 1}));
    disconnect = 0x100, sync = 0, ain = 0x200;  // only the low bytes are written
    EXPECT_EQ(DriveSetting9598("E", 1, &disconnect, &sync, &ain), 1);
    // Reading back after the write gives 0 for all three: 0x100 and 0x200 both have a low byte of
    // 0.
    EXPECT_EQ(DriveSetting9598("E", 0, &disconnect, &sync, &ain), 1);
    EXPECT_EQ(std::vector<int>({disconnect, sync, ain}), std::vector<int>({0, 0, 0}));
    // D: is the CD-R node, which has none of the three values; Disconnect comes back as 1 while
    // the other two end at 0.
    EXPECT_EQ(DriveSetting9598("D", 0, &disconnect, &sync, &ain), 1);
    EXPECT_EQ(std::vector<int>({disconnect, sync, ain}), std::vector<int>({1, 0, 0}));
    // The letter comparison is case-sensitive, and an unknown or null letter finds no drive (0).
    EXPECT_EQ(DriveSetting9598("e", 0, &disconnect, &sync, &ain), 0);  // exact byte comparison
    EXPECT_EQ(DriveSetting9598("F", 0, &disconnect, &sync, &ain), 0);
    EXPECT_EQ(DriveSetting9598(nullptr, 0, &disconnect, &sync, &ain), 0);
    // Null output pointers are accepted, and the drive is still found.
    EXPECT_EQ(DriveSetting9598("D", 0, nullptr, nullptr, nullptr), 1);
}

TEST(DriveSettings, NTAutorunByte) {
    testing::TempRoot root;
    unsigned char autorun[HLVACC_AUTORUN_SIZE] = {9, 9, 9, 9};
    // Without the Cdrom service key the result is 0.
    EXPECT_EQ(DriveSettingNT(0, autorun), 0);  // no Cdrom key
    reg::Key key = 0;
    reg::createKey(reg::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom", &key);
    reg::closeKey(key);
    // With the key but no Autorun value the result is 1 and the buffer keeps its 9s.
    EXPECT_EQ(DriveSettingNT(0, autorun), 1);  // no value: buffer untouched
    EXPECT_EQ(std::vector<int>(autorun, autorun + 4), std::vector<int>({9, 9, 9, 9}));
    autorun[0] = 0;
    EXPECT_EQ(DriveSettingNT(1, autorun), 1);
    // Set to 5 so the read that follows visibly replaces it with the stored 0.
    autorun[0] = 5;
    EXPECT_EQ(DriveSettingNT(0, autorun), 1);
    EXPECT_EQ(autorun[0], 0);
    reg::writeDword(reg::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom", "Autorun",
                    0x01020304);
    EXPECT_EQ(DriveSettingNT(0, autorun), 1);
    // The DWORD 0x01020304 comes back as its bytes in little-endian order: 4, 3, 2, 1.
    EXPECT_EQ(std::vector<int>(autorun, autorun + 4), std::vector<int>({4, 3, 2, 1}));
    system::setPlatform(system::Platform::kWin9x);
    // On 9x the NT call is refused with -1.
    EXPECT_EQ(DriveSettingNT(0, autorun), -1);
}

TEST(System, PlatformAndRestart) {
    testing::TempRoot root;
    EXPECT_EQ(ItsNT(), 1);
    // With no RestartCommand the call returns 0 and the log records "refused".
    EXPECT_EQ(NTRestart(), 0);  // no restart command: refused
    reg::writeString(reg::kLocalMachine, system::kSettingsKey, "RestartCommand", "true");
    // With "true" the call returns 1 and with "false" 0; the log gains a "started" and a "failed"
    // entry, each tab-separated after the library name.
    EXPECT_EQ(NTRestart(), 1);
    reg::writeString(reg::kLocalMachine, system::kSettingsKey, "RestartCommand", "false");
    EXPECT_EQ(NTRestart(), 0);
    std::string log = testing::readFile(root.path() / "restart.log");
    EXPECT_NE(log.find("HlvAcc\trefused"), std::string::npos);
    EXPECT_NE(log.find("HlvAcc\tstarted"), std::string::npos);
    EXPECT_NE(log.find("HlvAcc\tfailed"), std::string::npos);
    system::setPlatform(system::Platform::kWin9x);
    EXPECT_EQ(ItsNT(), 0);
}

TEST(Printing, CopiesTheFileToThePortDevice) {
    // The initialised root maps drive C: to its drive_c folder, so C:\job.prn is the file written
    // below.
    testing::TempRoot root(testing::TempRoot::kInitialised);
    std::string job;
    // Builds a job of at least 70000 bytes of CRLF-ended lines.
    for (int i = 0; job.size() < 70000; ++i) job += "line " + std::to_string(i) + "\r\n";
    stdfs::path source = root.path() / "drive_c" / "job.prn";
    stdfs::path port = root.path() / "lpt1.out";
    writeFile(source, job);
    // The old port contents are longer than the job, so the equality check below shows the port
    // file is replaced, not overwritten in place.
    writeFile(port, std::string(100000, '#'));  // what was there before is replaced
    // The port file for LPT1: comes from the "LPT1:" value under the printing key.
    reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Printing", "LPT1:", port.string());
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 1), 1);
    EXPECT_EQ(testing::readFile(port), job);

    // A missing source, port 0, or a port path in a folder that does not exist each fail with 0.
    EXPECT_EQ(DumpFileToPrinter("C:\\missing.prn", 1), 0);
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 0), 0);  // there is no LPT0:
    reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Printing",
                     "LPT2:", (root.path() / "absent" / "lp1").string());
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 2), 0);
    // A device that takes no data: the failed write fails the job.
    reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Printing", "LPT3:", "/dev/full");
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 3), 0);
    // A file in use elsewhere is not printed.
    int holder = ::open(source.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 1), 0);
    ::close(holder);
}

TEST(Printing, DefaultPortIsTheLinuxPrinterDevice) {
    testing::TempRoot root(testing::TempRoot::kInitialised);
    writeFile(root.path() / "drive_c" / "job.prn", "x");
    // LPT9: is /dev/lp8, which no test machine has.
    ASSERT_FALSE(stdfs::exists("/dev/lp8"));
    EXPECT_EQ(DumpFileToPrinter("C:\\job.prn", 9), 0);
}

// Splits on CRLF and drops any text after the last CRLF; for example "a\r\nb" gives {"a"}, and an
// empty string gives no rows.
std::vector<std::string> lines(const std::string& list) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2) {
        out.push_back(list.substr(at, end - at));
    }
    return out;
}

// The engine library's host path, turned by fs::toHostDrive into the drive form GetXvDrives takes.
std::string engineZPath() {
    return fs::toHostDrive(test::libDir() / "libxv.so");
}

TEST(Recorders, ListsTheEnginesTable) {
    testing::TempRoot root;
    // Filled with '?' so that a missing terminator would show up in the string read below.
    std::vector<char> buffer(HLVACC_XV_DRIVES_SIZE, '?');
    ASSERT_EQ(GetXvDrives(buffer.data(), engineZPath().c_str()), 0);
    std::string list(buffer.data());
    ASSERT_TRUE(list.ends_with("\r\n"));
    std::vector<std::string> rows = lines(list);
    // The rows plus two bytes each for CRLF add up to the whole list, so no text follows the last
    // CRLF.
    EXPECT_EQ(list.size(), [&] {
        size_t n = 0;
        for (auto& r : rows) n += r.size() + 2;
        return n;
    }());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LE(rows.size(), 100u);
    EXPECT_TRUE(rows.front().starts_with("MATSHITA,")) << rows.front();
    const std::set<int> families = {1000, 1010, 1050, 1100, 1400, 1401, 1402, 1500, 1700,
                                    1900, 2100, 2101, 2102, 2200, 2300, 2400, 2701, 3200};
    // Each row is vendor (1 to 8 non-comma chars), product (1 to 16), a decimal family from the
    // set above and a bus letter S or A in parentheses.
    const std::regex row(R"(([^,]{1,8}),([^,]{1,16}),(\d+) \(([SA])\))");
    for (const auto& r : rows) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r, m, row)) << r;
        EXPECT_TRUE(families.count(std::stoi(m[3]))) << r;
    }
    // The engine's Windows name finds the same file beside this library.
    std::vector<char> again(HLVACC_XV_DRIVES_SIZE);
    EXPECT_EQ(GetXvDrives(again.data(), "XV.DLL"), 0);
    EXPECT_EQ(std::string(again.data()), list);
}

// A table of our own: rows of the engine's layout, after some other bytes.
std::string row(int32_t family, const std::string& vendor, const std::string& product,
                uint8_t bus) {
    // One row is 131 zero bytes: the family int32 in host byte order at 0, the vendor at 4 cut to
    // 8 bytes, the product at 13 cut to 16, the bus byte at 118. Bytes 12 and 29 stay zero, so
    // both names are always NUL-terminated.
    std::string r(131, '\0');
    std::memcpy(r.data(), &family, 4);
    std::memcpy(r.data() + 4, vendor.data(), std::min<size_t>(vendor.size(), 8));
    std::memcpy(r.data() + 13, product.data(), std::min<size_t>(product.size(), 16));
    r[118] = char(bus);
    return r;
}

TEST(Recorders, StopsCleanlyOnOtherFiles) {
    testing::TempRoot root;
    stdfs::path folder = root.path() / "drive_c";
    // A well-formed row before the expected first vendor row, which the expected output below
    // leaves out.
    std::string before = row(1000, "EARLIER", "NOT LISTED", 26);
    writeFile(folder / "table.dll", "MZ" + before + row(1000, "MATSHITA", "CR-X1", 26) +
                                        row(2400, "OTHER", "PROD 2", 25) + row(0, "", "", 0) +
                                        row(1900, "AFTER", "END", 26));
    // The vendor text with its last letter missing, after 5000 bytes of text: not a table, result
    // 1.
    writeFile(folder / "text.dll", std::string(5000, 'x') + "MATSHIT");
    // The vendor text sits at offset 2, with too few bytes before it for the 4-byte family; the
    // test expects result 1.
    writeFile(folder / "early.dll", std::string("\0\0MATSHITA\0", 11) + std::string(300, '\0'));
    std::string engine = testing::readFile(test::libDir() / "libxv.so");
    // The real first row starts 4 bytes before its vendor text, where the family is.
    size_t start = engine.find(std::string("MATSHITA\0", 9)) - 4;
    // Keeps three whole rows and 50 bytes of a fourth; only the three whole rows are listed.
    writeFile(folder / "cut.dll", engine.substr(0, start + 3 * 131 + 50));

    std::vector<char> buffer(HLVACC_XV_DRIVES_SIZE, '?');
    EXPECT_EQ(GetXvDrives(buffer.data(), "C:\\table.dll"), 0);
    // The list starts at the expected first vendor row and ends at the zero row, so the later row
    // is not listed; bus byte 26 shows as (S) and 25 as (A).
    EXPECT_STREQ(buffer.data(), "MATSHITA,CR-X1,1000 (S)\r\nOTHER,PROD 2,2400 (A)\r\n");
    EXPECT_EQ(GetXvDrives(buffer.data(), "C:\\cut.dll"), 0);
    EXPECT_EQ(lines(buffer.data()).size(), 3u);
    struct Case {
        const char* path;
        int result;
    } cases[] = {{"C:\\text.dll", 1},   {"C:\\early.dll", 1}, {"C:\\missing.dll", -1},
                 {"Q:\\other.dll", -1}, {"C:\\", -1},         {nullptr, -1}};
    for (const Case& c : cases) {
        // Refilled each time, so the empty-string check shows each call writes a terminator at the
        // start, whether it returns 1 or -1.
        buffer.assign(buffer.size(), '?');
        EXPECT_EQ(GetXvDrives(buffer.data(), c.path), c.result) << (c.path ? c.path : "(null)");
        EXPECT_STREQ(buffer.data(), "");
    }
}

// The message bus of a process listens in the root where its first window appeared, so the
// window tests share one root.
class BusTest : public ::testing::Test {
  protected:
    // One root for the whole suite, created before the first window and removed after the last
    // test.
    static void SetUpTestSuite() { root_ = new testing::TempRoot(); }
    static void TearDownTestSuite() { delete std::exchange(root_, nullptr); }
    // Removes the WindowClass override written by the EnableRwpak test, so it does not leak into
    // later tests.
    void TearDown() override { reg::deleteKey(reg::kLocalMachine, "Software\\Vexa\\Rwpak"); }
    static testing::TempRoot* root_;
};
testing::TempRoot* BusTest::root_ = nullptr;

TEST_F(BusTest, FindThisMDIWindowByClassAndCaptionPrefix) {
    auto handler = [](winmsg::WindowId, const winmsg::Message&) { return 0; };
    winmsg::WindowId other =
        winmsg::registerWindow("OtherClass", "Vexa Lumetra Play & Record", handler);
    winmsg::WindowId main =
        winmsg::registerWindow(HLVACC_MDI_WINDOW_CLASS, "Vexa Lumetra Play & Record", handler);
    ASSERT_TRUE(other && main);
    // A match needs HLVACC_MDI_WINDOW_CLASS and a case-sensitive caption prefix; the empty prefix
    // matches any caption. A prefix longer than the caption, a wrong case or no such window gives
    // 0. The window of another class with the same caption is never returned.
    EXPECT_EQ(FindThisMDIWindow("Vexa Lumetra"), main);
    EXPECT_EQ(FindThisMDIWindow("Vexa Lumetra Play & Record"), main);
    EXPECT_EQ(FindThisMDIWindow(""), main);
    EXPECT_EQ(FindThisMDIWindow("vexa lumetra"), 0u);
    EXPECT_EQ(FindThisMDIWindow("Vexa Lumetra Play & Record!"), 0u);
    winmsg::destroyWindow(main);
    EXPECT_EQ(FindThisMDIWindow("Vexa"), 0u);
    winmsg::destroyWindow(other);
}

TEST_F(BusTest, EnableRwpakTalksToTheConfiguredClass) {
    // With no window of the class the result is -1.
    EXPECT_EQ(EnableRwpak(2), -1);
    std::vector<int> commands;
    // Answers -9 to any other message and records the wParam of each kWmUser command.
    auto rwpak = [&](winmsg::WindowId, const winmsg::Message& m) {
        if (m.msg != winmsg::kWmUser) return -9;
        commands.push_back(m.wParam);
        return 1;
    };
    winmsg::WindowId window = winmsg::registerWindow(HLVACC_RWPAK_WINDOW_CLASS, "Rwpak", rwpak);
    EXPECT_EQ(EnableRwpak(2), 1);
    EXPECT_EQ(EnableRwpak(0), 1);
    EXPECT_EQ(commands, std::vector<int>({2, 0}));
    // The WindowClass value redirects the call to another class; with no window of that class the
    // result is -1, even though the default-class window is still there.
    reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Rwpak", "WindowClass", "PacketWriter");
    EXPECT_EQ(EnableRwpak(1), -1);
    winmsg::WindowId other = winmsg::registerWindow(
        "PacketWriter", "", [](auto, const auto& m) { return m.wParam + 40; });
    // The handler's return value is passed back: 2 + 40 gives 42.
    EXPECT_EQ(EnableRwpak(2), 42);
    winmsg::destroyWindow(other);
    winmsg::destroyWindow(window);
}

// Kept in byte-sorted order so it can be compared directly with the sorted nm names.
const std::vector<std::string> kExports = {"AllineaConExplorer",
                                           "CheckFileName",
                                           "DriveSetting9598",
                                           "DriveSettingNT",
                                           "DumpFileToPrinter",
                                           "EnableRwpak",
                                           "ExtensionReg",
                                           "FEnd",
                                           "FFirst",
                                           "FNext",
                                           "FindThisMDIWindow",
                                           "GetFilenameForOpenOrSave",
                                           "GetHDrop",
                                           "GetLVItemText",
                                           "GetProgamFilesFolder",
                                           "GetWinTempPath",
                                           "GetXvDrives",
                                           "GoEvents",
                                           "InStrBackS",
                                           "InStrDot",
                                           "InvokeShellProperties",
                                           "IsFileExisting",
                                           "IsFileReadable",
                                           "IsLastBackS",
                                           "ItsNT",
                                           "MatchFiles",
                                           "MySleep",
                                           "NTRestart",
                                           "ReadFileInfo",
                                           "ReadRegBlock",
                                           "RemoveLVFocus",
                                           "SetLVItemText",
                                           "ShellGetFolder",
                                           "SoundATune",
                                           "VolumeFreeKB",
                                           "WriteRegBlock"};

TEST(Exports, ExactlyTheThirtySixByName) {
    ASSERT_EQ(kExports.size(), 36u);
    process::Options capture;
    capture.out = process::Output::kCapture;
    // Only global symbols are exports: a sanitizer build leaves some local ones in the table.
    auto nm = process::run(
        {"nm", "-D", "-g", "--defined-only", (test::libDir() / "libhlvacc.so").string()}, capture);
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::vector<std::string> names;
    std::istringstream in(nm.out);
    // Each line of nm's defined-only output has three fields: address, type and name.
    for (std::string address, type, name; in >> address >> type >> name;) names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kExports);
    // Loads the library under its Windows name and resolves every export by name.
    module::Handle library = module::load("HlvAcc.dll");
    ASSERT_TRUE(library);
    for (const auto& name : kExports) EXPECT_TRUE(module::byName(library, name.c_str())) << name;
    module::unload(library);
}

}  // namespace
}  // namespace vexa::hlvacc
