#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/shell/desktop_entry.h"
#include "platform/testing/testing.h"

namespace vexa::shell {
namespace {

namespace stdfs = std::filesystem;

using vexa::testing::readFile;

// Parent folders are created first so a test can write into folders the fixture did not make.
// Binary mode writes the text byte for byte, embedded NULs included.
void writeFile(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Per the cases, keys may only follow a group header and need '='. A key may not contain spaces,
// though spaces around '=' are allowed. A localized key such as Name[de_DE] counts apart from
// Name, and other groups are tolerated. A repeated key, a repeated group, a missing [Desktop
// Entry] group or an unclosed header rejects the whole text.
TEST(DesktopEntry, ParsesOnlyWellFormedEntries) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"[Desktop Entry]\nName=a\n", true},
        {"# comment\n\n[Desktop Entry]\nName = a\nName[de_DE]=b\n[Other]\nX=1\n", true},
        {"Name=a\n[Desktop Entry]\n", false},           // key before any group
        {"[Desktop Entry]\nName a\n", false},           // no '='
        {"[Desktop Entry]\nNa me=a\n", false},          // bad key
        {"[Desktop Entry]\nName=a\nName=b\n", false},   // key twice
        {"[Desktop Entry]\n[Desktop Entry]\n", false},  // group twice
        {"[Other]\nName=a\n", false},                   // no desktop entry group
        {"[Desktop Entry\nName=a\n", false},            // bad header
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::parse(c.text).has_value(), c.ok) << c.text;
}

// Leading spaces, newline, tab, backslash, carriage return and an empty value must all come back
// unchanged after format and parse. This shows that format escapes each of them.
TEST(DesktopEntry, ValuesKeepEveryCharacter) {
    desktop::Entry entry;
    entry.values = {{"A", "  leading spaces"},
                    {"B", "line\nbreak\ttab\\slash\r"},
                    {"C", "C:\\Program Files\\Vexa"},
                    {"D", ""}};
    auto back = desktop::parse(desktop::format(entry));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, entry);
}

// Each argument holds something a shell or the Exec syntax would treat specially: a space, an
// empty string, '%', '$', a quote, a backslash, a backtick or ';'. The second check shows a field
// code like %f is dropped, while %% yields a literal %. An unclosed quote makes splitExec return
// nothing.
TEST(DesktopEntry, ExecArgumentsSurviveQuoting) {
    std::vector<std::string> argv{
        "/opt/vexa dir/Lumetra", "-p",  "",          "100%", "$HOME", "a\"b",
        "back\\slash",           "`x`", "semi;colon"};
    std::string line = desktop::execLine(argv);
    EXPECT_EQ(desktop::splitExec(line), argv) << line;
    EXPECT_EQ(desktop::splitExec("prog %f --x %%u"),
              (std::vector<std::string>{"prog", "--x", "%u"}));
    EXPECT_FALSE(desktop::splitExec("prog \"unclosed").has_value());
}

TEST(DesktopEntry, WindowsArgumentsSplitAsWindowsDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"/u:C:\\Windows\\Unin.log", {"/u:C:\\Windows\\Unin.log"}},
        {"-p \"C:\\My Music\\a.mp3\"", {"-p", "C:\\My Music\\a.mp3"}},
        {"a\\\\\"b c\" d", {"a\\b c", "d"}},  // two backslashes and a quote
        {"a\\\"b", {"a\"b"}},                 // an escaped quote
        {"\"\" x", {"", "x"}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        auto args = desktop::splitWindowsArguments(c.text);
        EXPECT_EQ(args, c.args) << c.text;
        // Joining and splitting again must give the same list, so joinWindowsArguments quotes and
        // escapes whatever splitting would otherwise change.
        EXPECT_EQ(desktop::splitWindowsArguments(desktop::joinWindowsArguments(args)), args);
    }
}

class ShellTest : public ::testing::Test {
  protected:
    // These folders give the shortcut and opener tests existing parent folders on drive C:.
    void SetUp() override {
        stdfs::create_directories(root_.path() / "drive_c" / "Program Files" / "Vexa");
        stdfs::create_directories(root_.path() / "drive_c" / "Windows" / "Start Menu");
    }
    stdfs::path cPath(const std::string& relative) { return root_.path() / "drive_c" / relative; }
    vexa::testing::TempRoot root_;
};

TEST_F(ShellTest, ShortcutRoundTrip) {
    // The description holds a newline and '&', and the arguments hold quotes, a space and '%'. The
    // link ends in .lnk. Each of these must survive the desktop entry unchanged.
    Shortcut s{"C:\\Program Files\\Vexa\\Lumetra.exe", "-p \"C:\\My Music\\a 100%.mp3\"",
               "C:\\Program Files\\Vexa", "Vexa Lumetra\nPlay & Record",
               "C:\\Program Files\\Vexa\\Lumetra.ico"};
    const std::string link = "C:\\Windows\\Start Menu\\Vexa Lumetra.lnk";
    ASSERT_EQ(createShortcut(link, s), kErrorSuccess);
    // Starting from a value that no code returns shows that resolveShortcut itself wrote
    // kErrorSuccess.
    uint32_t error = 99;
    auto back = resolveShortcut(link, &error);
    EXPECT_EQ(error, kErrorSuccess);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);

    // The desktop sees the program at its host path with the same arguments.
    auto entry = desktop::parse(readFile(cPath("Windows/Start Menu/Vexa Lumetra.lnk")));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry->find("Name"), "Vexa Lumetra");
    EXPECT_EQ(*entry->find("Path"), cPath("Program Files/Vexa").string());
    auto argv = desktop::splitExec(*entry->find("Exec"));
    ASSERT_TRUE(argv.has_value());
    EXPECT_EQ(*argv, (std::vector<std::string>{cPath("Program Files/Vexa/Lumetra.exe").string(),
                                               "-p", "C:\\My Music\\a 100%.mp3"}));
}

TEST_F(ShellTest, ShortcutFailuresLeaveNoFile) {
    struct Case {
        const char* link;
        const char* target;
        uint32_t error;
    } cases[] = {
        {"C:\\No Folder\\x.lnk", "C:\\Windows\\x.exe", kErrorPathNotFound},
        {"C:\\Windows\\x.lnk", "", kErrorInvalidParameter},
        {"C:\\Windows\\x.lnk", "C:\\..\\..\\x.exe", fs::kErrorBadPathname},
        {"Q:\\x.lnk", "C:\\Windows\\x.exe", fs::kErrorInvalidDrive},
    };
    for (const auto& c : cases) {
        Shortcut s;
        s.target = c.target;
        EXPECT_EQ(createShortcut(c.link, s), c.error) << c.link << " " << c.target;
    }
    // The last two cases name C:\Windows\x.lnk, whose folder exists, so this shows that neither
    // failure left a file behind.
    EXPECT_FALSE(stdfs::exists(cPath("Windows/x.lnk")));
}

TEST_F(ShellTest, ResolvesForeignEntriesAndRefusesOtherFiles) {
    // The entry was not made by createShortcut. Exec quotes a program path with a space and ends
    // with the field code %U.
    writeFile(
        cPath("Windows/app.desktop"),
        "[Desktop Entry]\nType=Application\nName=App\nExec=\"/usr/bin/my app\" --x \"a b\" %U\n"
        "Path=/tmp\nComment=An app\nIcon=app-icon\n");
    auto s = resolveShortcut("C:\\Windows\\app.desktop");
    ASSERT_TRUE(s.has_value());
    // Expected mapping: the host /usr/bin path comes back on drive Z:, and %U is dropped. The
    // remaining arguments are rejoined in Windows form, so "a b" regains its quotes. Comment
    // becomes the description, and the icon name is kept as is.
    EXPECT_EQ(*s,
              (Shortcut{"Z:\\usr\\bin\\my app", "--x \"a b\"", "Z:\\tmp", "An app", "app-icon"}));

    // Ten bytes that are no desktop entry, written under a .lnk name, must give kErrorInvalidData
    // rather than a misread shortcut.
    writeFile(cPath("Windows/junk.lnk"), std::string("L\0\0\0binary", 10));
    struct Case {
        const char* path;
        uint32_t error;
    } cases[] = {{"C:\\Windows\\junk.lnk", kErrorInvalidData},
                 {"C:\\Windows\\none.lnk", kErrorFileNotFound}};
    for (const auto& c : cases) {
        uint32_t error = 0;
        EXPECT_FALSE(resolveShortcut(c.path, &error).has_value());
        EXPECT_EQ(error, c.error) << c.path;
    }
}

// The opener is replaced by a script that records its arguments and exits as told.
TEST_F(ShellTest, OpensUrlsAndFilesThroughTheOpener) {
    stdfs::path script = root_.path() / "opener.sh";
    stdfs::path log = root_.path() / "opener.log";
    // The script writes "$#" and then each argument, each followed by '|', and exits with
    // OPENER_EXIT (default 0). A log of "1|url|" proves one unsplit argument, with '&' and '?'
    // left alone.
    writeFile(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + log.string() +
                          "\"\nexit ${OPENER_EXIT:-0}\n");
    // owner_all includes the execute bit the opener needs to be run.
    stdfs::permissions(script, stdfs::perms::owner_all);
    writeFile(cPath("Windows/read me.txt"), "x");
    setenv("VEXA_OPENER", script.c_str(), 1);
    struct Case {
        const char* target;
        const char* exitCode;
        uint32_t error;
        std::string logged;  // empty: the opener must not run
    } cases[] = {
        {"http://www.example.com/a?b=c&d", "0", kErrorSuccess, "1|http://www.example.com/a?b=c&d|"},
        {"mailto:x@example.com", "0", kErrorSuccess, "1|mailto:x@example.com|"},
        {"C:\\WINDOWS\\Read Me.txt", "0", kErrorSuccess,
         "1|" + cPath("Windows/read me.txt").string() + "|"},
        {"C:\\Windows\\missing.txt", "0", kErrorFileNotFound, ""},
        {"http://nothing.example", "3", kErrorNoAssociation, "1|http://nothing.example|"},
        {"", "0", kErrorInvalidParameter, ""},
    };
    for (const auto& c : cases) {
        // Removing the log before each case keeps an earlier run's log from passing for this one,
        // so an empty expectation really means the opener never started.
        stdfs::remove(log);
        setenv("OPENER_EXIT", c.exitCode, 1);
        EXPECT_EQ(openWithDesktop(c.target), c.error) << c.target;
        EXPECT_EQ(stdfs::exists(log) ? readFile(log) : "", c.logged) << c.target;
    }
    // A path to an opener that does not exist must count as no association, not success.
    setenv("VEXA_OPENER", (root_.path() / "no-such-opener").c_str(), 1);
    EXPECT_EQ(openWithDesktop("http://www.example.com"), kErrorNoAssociation);
    unsetenv("VEXA_OPENER");
    unsetenv("OPENER_EXIT");
}

// Children of this process that have ended and wait to be reaped.
int endedChildren() {
    int count = 0;
    for (const auto& entry : stdfs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric names under /proc are processes; entries like "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The command name in stat is parenthesized and may itself contain spaces or ')', so the
        // fields are read after the last ')'. A process that ends mid-scan leaves stat empty,
        // finds no ')', and is skipped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            state == 'Z' && parent == getpid())
            ++count;
    }
    return count;
}

// An opener still running after its first moments has started; once it has ended, no zombie
// of it stays behind after the next run.
TEST_F(ShellTest, OpenerStillRunningCountsAsStartedAndLeavesNoZombie) {
    stdfs::path script = root_.path() / "opener.sh";
    stdfs::path ended = root_.path() / "ended";
    // The script sleeps OPENER_SLEEP seconds and then creates the marker file, so the marker shows
    // when the opener has ended.
    writeFile(script, "#!/bin/sh\nsleep ${OPENER_SLEEP:-0}\ntouch \"" + ended.string() + "\"\n");
    stdfs::permissions(script, stdfs::perms::owner_all);
    setenv("VEXA_OPENER", script.c_str(), 1);
    setenv("OPENER_SLEEP", "1", 1);
    EXPECT_EQ(openWithDesktop("http://www.example.com"), kErrorSuccess);
    EXPECT_FALSE(stdfs::exists(ended));  // still running when the call answered
    // Polls for up to 100 × 50 ms = 5 s for the first opener to finish.
    for (int i = 0; i < 100 && !stdfs::exists(ended); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the shell exits
    setenv("OPENER_SLEEP", "0", 1);
    // After the second run the test expects no ended child of this process to remain unreaped, the
    // first opener included.
    EXPECT_EQ(openWithDesktop("http://www.example.com"), kErrorSuccess);
    EXPECT_EQ(endedChildren(), 0);
    unsetenv("VEXA_OPENER");
    unsetenv("OPENER_SLEEP");
}

// The properties program gets the host path; missing items and empty targets never reach it.
TEST_F(ShellTest, ShowsPropertiesThroughTheProgram) {
    stdfs::path script = root_.path() / "properties.sh";
    stdfs::path log = root_.path() / "properties.log";
    writeFile(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + log.string() + "\"\n");
    stdfs::permissions(script, stdfs::perms::owner_all);
    // A comma in the name and a lookup in a different letter case must still give the program the
    // single existing host path.
    writeFile(cPath("Windows/a,b.txt"), "x");
    setenv("VEXA_PROPERTIES", script.c_str(), 1);
    EXPECT_EQ(showProperties("C:\\Windows\\A,B.TXT"), kErrorSuccess);
    EXPECT_EQ(readFile(log), "1|" + cPath("Windows/a,b.txt").string() + "|");
    stdfs::remove(log);
    EXPECT_EQ(showProperties("C:\\Windows\\missing.txt"), kErrorFileNotFound);
    EXPECT_EQ(showProperties(""), kErrorInvalidParameter);
    // The log stays absent only if neither the missing item nor the empty target started the
    // program.
    EXPECT_FALSE(stdfs::exists(log));
    unsetenv("VEXA_PROPERTIES");
}

}  // namespace
}  // namespace vexa::shell
