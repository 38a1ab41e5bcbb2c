/*
 * Exercises the platform setting, restart requests, delayed moves on both platforms and root
 * set-up. Each test uses its own TempRoot, so the registry and files start fresh. The
 * PendingMovesTest fixture schedules the usual replacement of a file in use and follows it through
 * pendingMoves and carryOutPendingMoves. The NT and 95/98 tests differ in which store they
 * inspect. Helpers read and write host files in binary and map Windows paths with toHost.
 */
#include "platform/system/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/system/root_setup.h"
#include "platform/testing/testing.h"

namespace vexa::system {
namespace {

namespace stdfs = std::filesystem;

std::string readFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const stdfs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

stdfs::path host(const std::string& windowsPath) {
    // value() throws when the path cannot be mapped, which fails the test instead of touching some
    // other place.
    return fs::toHost(windowsPath).value();
}

TEST(Platform, OneSettingDefaultNT) {
    testing::TempRoot root;
    // A fresh root has no Platform value, and that reads as NT.
    EXPECT_EQ(platform(), Platform::kNT);
    struct Case {
        const char* value;
        Platform expected;
    };
    // "" and "other" show that anything not starting with '9' falls back to NT.
    for (const Case& c : std::vector<Case>{{"NT", Platform::kNT},
                                           {"95", Platform::kWin9x},
                                           {"98", Platform::kWin9x},
                                           {"", Platform::kNT},
                                           {"other", Platform::kNT}}) {
        ASSERT_EQ(reg::writeString(reg::kLocalMachine, kSettingsKey, "Platform", c.value), 0u);
        EXPECT_EQ(platform(), c.expected) << c.value;
    }
    ASSERT_EQ(setPlatform(Platform::kWin9x), 0u);
    EXPECT_FALSE(isNT());
    ASSERT_EQ(setPlatform(Platform::kNT), 0u);
    EXPECT_TRUE(isNT());
}

TEST(Restart, RunsTheCommandOrIsRefusedAndAlwaysRecorded) {
    testing::TempRoot root;
    // The uninitialised root has no RestartCommand, so the request is refused without running
    // anything, yet it is still logged.
    EXPECT_EQ(requestRestart("Lumetra"), RestartOutcome::kRefused);

    stdfs::path marker = root.path() / "restarted";
    // The marker path is quoted for the shell. The file's content then shows the command ran
    // through /bin/sh.
    ASSERT_EQ(reg::writeString(reg::kLocalMachine, kSettingsKey, "RestartCommand",
                               "echo done > '" + marker.string() + "'"),
              0u);
    EXPECT_EQ(requestRestart("In"), RestartOutcome::kStarted);
    EXPECT_EQ(readFile(marker), "done\n");

    // The shell exits with 3, a nonzero code, so the outcome is failed.
    ASSERT_EQ(reg::writeString(reg::kLocalMachine, kSettingsKey, "RestartCommand", "exit 3"), 0u);
    EXPECT_EQ(requestRestart("In"), RestartOutcome::kFailed);

    std::ifstream log(root.path() / "restart.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // One line per request, in call order. Only the end of each line is compared, because each
    // line begins with a time stamp.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with("\tLumetra\trefused")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\tIn\tstarted")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("\tIn\tfailed")) << lines[2];
}

// The installer's replacement of a file in use: delete the destination, then move the
// temporary copy onto it, both at the next start.
class PendingMovesTest : public ::testing::Test {
  protected:
    // kInitialised runs initialiseRoot, which makes the Windows folders that SetUp writes into.
    testing::TempRoot root{testing::TempRoot::kInitialised};
    const std::string destination = "C:\\Windows\\System\\Xv.dll";
    const std::string temporary = "C:\\Windows\\System\\Xv.dl$";

    void SetUp() override {
        writeFile(host(destination), "old");
        writeFile(host(temporary), "new");
    }
    void scheduleReplacement() {
        // The delete is scheduled first. pendingMoves must return the moves in scheduling order,
        // which is also the order in which they are carried out.
        ASSERT_EQ(scheduleMove({destination, ""}), 0u);
        ASSERT_EQ(scheduleMove({temporary, destination}), 0u);
        std::vector<PendingMove> pending = pendingMoves();
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(pending[0].source, destination);
        EXPECT_EQ(pending[0].destination, "");
        EXPECT_EQ(pending[1].source, temporary);
        EXPECT_EQ(pending[1].destination, destination);
        EXPECT_EQ(readFile(host(destination)), "old") << "nothing happens before the start";
    }
    void expectReplacedAtStart() {
        // The old file is deleted first, then the temporary copy is renamed onto its name.
        std::vector<MoveResult> results = carryOutPendingMoves();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].error, 0u);
        EXPECT_EQ(results[1].error, 0u);
        EXPECT_EQ(readFile(host(destination)), "new");
        EXPECT_FALSE(stdfs::exists(host(temporary)));
        EXPECT_TRUE(pendingMoves().empty());
        // Both lists were cleared, so a second start finds nothing to do.
        EXPECT_TRUE(carryOutPendingMoves().empty());
    }
};

TEST_F(PendingMovesTest, NtKeepsPairsInTheSessionManagerValue) {
    scheduleReplacement();
    reg::Key key = 0;
    ASSERT_EQ(reg::openKey(reg::kLocalMachine,
                           "SYSTEM\\CurrentControlSet\\Control\\Session Manager", &key),
              0u);
    // size gives queryValue the buffer's capacity and comes back as the number of bytes read.
    uint32_t type = 0, size = 512;
    char data[512];
    ASSERT_EQ(reg::queryValue(key, "PendingFileRenameOperations", &type, data, &size), 0u);
    reg::closeKey(key);
    EXPECT_EQ(type, reg::kRegMultiSz);
    // Two pairs, each item ending in NUL. The delete's empty destination shows as a bare NUL, and
    // one more NUL follows the last item.
    const std::string expected = "\\??\\" + destination + '\0' + '\0' + "\\??\\" + temporary +
                                 '\0' + "\\??\\" + destination + '\0' + '\0';
    EXPECT_EQ(std::string(data, size), expected);
    expectReplacedAtStart();
}

TEST_F(PendingMovesTest, Win9xWritesTheRenameSectionOfWininit) {
    ASSERT_EQ(setPlatform(Platform::kWin9x), 0u);
    stdfs::path ini = host("C:\\Windows") / "WININIT.INI";
    // An existing section must survive, and the new [Rename] section is appended after it.
    writeFile(ini, "[Other]\r\nkeep=this\r\n");
    scheduleReplacement();
    // The delete appears as NUL=destination and the move as destination=temporary, in scheduling
    // order.
    EXPECT_EQ(readFile(ini), "[Other]\r\nkeep=this\r\n[Rename]\r\nNUL=" + destination + "\r\n" +
                                 destination + "=" + temporary + "\r\n");
    expectReplacedAtStart();
    // Clearing renames the file rather than deleting it.
    EXPECT_FALSE(stdfs::exists(ini));
    EXPECT_TRUE(stdfs::exists(host("C:\\Windows") / "WININIT.BAK"));
}

// Runs on NT, since the platform is not changed. Every move is scheduled, then all are carried out
// in order, and each reports its own code.
TEST_F(PendingMovesTest, FailedMovesAreReportedAndDropped) {
    stdfs::create_directories(host("C:\\Other"));
    writeFile(host("C:\\Other\\taken.txt"), "taken");
    struct Case {
        PendingMove move;
        uint32_t error;
    };
    const std::vector<Case> cases = {
        {{"C:\\Missing.txt", ""}, fs::kErrorFileNotFound},
        {{"C:\\Missing.txt", "C:\\There.txt"}, fs::kErrorFileNotFound},
        {{temporary, "C:\\Other\\taken.txt"}, 183},  // the destination exists
        {{"Q:\\x.txt", "C:\\x.txt"}, fs::kErrorInvalidDrive},
        {{temporary, "C:\\Other\\moved.txt", true}, 0},
    };
    for (const Case& c : cases) ASSERT_EQ(scheduleMove(c.move), 0u) << c.move.source;
    std::vector<MoveResult> results = carryOutPendingMoves();
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].error, cases[i].error) << i;
        // Checks that the replace mark survives the round trip through the NT value.
        EXPECT_EQ(results[i].move.replaceExisting, cases[i].move.replaceExisting) << i;
    }
    EXPECT_EQ(readFile(host("C:\\Other\\taken.txt")), "taken");
    EXPECT_EQ(readFile(host("C:\\Other\\moved.txt")), "new");
    EXPECT_TRUE(pendingMoves().empty());
    EXPECT_EQ(scheduleMove({"", "C:\\x"}), fs::kErrorBadPathname);
}

TEST(RootSetup, LaysOutFoldersAndValuesAndKeepsChanges) {
    testing::TempRoot root(testing::TempRoot::kInitialised);
    for (const std::string& folder : {fs::windowsFolder(), fs::systemFolder(), fs::tempFolder(),
                                      fs::programFilesFolder(), fs::programsMenuFolder()}) {
        std::optional<stdfs::path> hostFolder = fs::toHost(folder);
        ASSERT_TRUE(hostFolder);
        EXPECT_TRUE(stdfs::is_directory(*hostFolder)) << folder;
        // Every Windows folder maps to a place under this root's drive_c.
        EXPECT_TRUE(hostFolder->string().starts_with((root.path() / "drive_c").string()));
    }
    EXPECT_TRUE(stdfs::is_directory(root.path() / "vdrive"));
    // Only permission bits are compared, and run must be reachable by its owner alone.
    EXPECT_EQ(stdfs::status(root.path() / "run").permissions() & stdfs::perms::all,
              stdfs::perms::owner_all);

    struct Text {
        reg::Key root;
        const char* path;
        const char* name;
        std::string value;
    };
    const char* shellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    for (const Text& t : std::vector<Text>{
             {reg::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
              "C:\\Program Files"},
             {reg::kLocalMachine, shellFolders, "Common Programs", fs::programsMenuFolder()},
             {reg::kCurrentUser, shellFolders, "Programs", fs::programsMenuFolder()},
             {reg::kLocalMachine, kSettingsKey, "Platform", "NT"}}) {
        std::string value;
        EXPECT_EQ(reg::readString(t.root, t.path, t.name, &value), 0u) << t.name;
        EXPECT_EQ(value, t.value) << t.name;
    }
    struct Number {
        reg::Key root;
        const char* path;
        const char* name;
    };
    for (const Number& n : std::vector<Number>{
             {reg::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom", "Autorun"},
             {reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinTop"},
             {reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinLeft"},
             {reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinMode"}}) {
        uint32_t value = 0;
        EXPECT_EQ(reg::readDword(n.root, n.path, n.name, &value), 0u) << n.name;
    }
    // The player keeps its settings for the machine, not the user.
    uint32_t userTop = 0;
    // The player's values are written under the machine key only.
    EXPECT_NE(reg::readDword(reg::kCurrentUser, "Software\\Vexa\\Lumetra", "WinTop", &userTop), 0u);

    // Changes one default and deletes another, then runs the set-up a second time.
    ASSERT_EQ(reg::writeDword(reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinTop", 77), 0u);
    reg::Key key = 0;
    ASSERT_EQ(reg::openKey(reg::kLocalMachine, "Software\\Vexa\\Lumetra", &key), 0u);
    ASSERT_EQ(reg::deleteValue(key, "WinMode"), 0u);
    reg::closeKey(key);
    ASSERT_EQ(initialiseRoot(), 0u);
    uint32_t top = 0, mode = 0;
    EXPECT_EQ(reg::readDword(reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinTop", &top), 0u);
    EXPECT_EQ(top, 77u) << "a second set-up keeps what was changed";
    EXPECT_EQ(reg::readDword(reg::kLocalMachine, "Software\\Vexa\\Lumetra", "WinMode", &mode), 0u);
    EXPECT_EQ(mode, 4u) << "and puts back what is missing";
}

}  // namespace
}  // namespace vexa::system
