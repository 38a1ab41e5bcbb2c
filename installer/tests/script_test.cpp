/*
 * Unit tests of the script layer, with no installation run. They cover key lookup in a Script, log
 * lines after the MS mark, item parsing, the destination and log letter for each item letter and
 * platform, message formatting and FileDateTime parsing. Most of the tests are tables of inputs
 * with their expected results.
 */
#include "installer/src/script.h"

#include <gtest/gtest.h>

#include "installer/src/items.h"
#include "installer/src/messages.h"
#include "installer/src/setup.h"
#include "platform/fs/fs.h"
#include "platform/testing/testing.h"

namespace vexa::installer {
namespace {

TEST(ScriptTest, KeysReadByTheFirstLineThatBeginsWithThem) {
    struct Case {
        const char* script;
        const char* key;
        const char* value;
    };
    // Values have surrounding spaces and tabs trimmed, and ";" starts a comment. \n becomes CRLF
    // and \b becomes the Title value, while other backslashes stay as they are. Matching is
    // case-sensitive, and a missing key reads back as its own name in angle brackets, such as
    // "<Upgrade>".
    const Case cases[] = {
        {"[In]\r\nRegistry=A\r\nRegistryX=B\r\n", "Registry", "A"},
        {"Registry=A\r\nRegistryX=B\r\n", "RegistryX", "B"},
        // The shorter key below the longer one reads the rest of the longer key's line.
        {"RegistryX=B\r\nRegistry=A\r\n", "Registry", "X=B"},
        {"DirTarget = Path ; comment\r\n", "DirTarget", "Path"},
        {"DirTarget\t=\t Path\t \r\n", "DirTarget", "Path"},
        {"Msg=A\\nB\r\n", "Msg", "A\r\nB"},
        {"Title=X\r\nBanner=\\b Setup\r\n", "Banner", "X Setup"},
        {"Msg=C:\\Temp\\x\r\n", "Msg", "C:\\Temp\\x"},
        {"Msg=\r\n", "Msg", ""},
        {"title=x\r\n", "Title", "<Title>"},
        {"", "Upgrade", "<Upgrade>"},
        {"Msg=unix line\nNext=1\n", "Next", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Script::fromScript(c.script).value(c.key), c.value) << c.script;
    }
}

TEST(ScriptTest, LogLinesFollowTheMsLine) {
    // A line shaped like a log line before the mark is not a log line. Appending ends the
    // unterminated last line with CRLF and then writes "MS" before the first log line, as the
    // text() check shows.
    Script s = Script::fromScript("Title=T\r\nF=not a log line");
    EXPECT_TRUE(s.hasLogMark());
    s.appendLogLine('D', "C:\\App");
    s.appendLogLine('F', "C:\\App\\a.exe");
    auto lines = s.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].letter, 'D');
    EXPECT_EQ(lines[1].value, "C:\\App\\a.exe");
    EXPECT_EQ(s.text(), "Title=T\r\nF=not a log line\r\nMS\r\nD=C:\\App\r\nF=C:\\App\\a.exe\r\n");
    // Text read as an installation has no MS mark.
    EXPECT_FALSE(Script::fromInstallationText("Title=T\r\n").hasLogMark());
}

TEST(ScriptTest, ItemSyntax) {
    struct Case {
        const char* value;
        bool valid;
        char letter;
        const char* path;
        const char* second;
    };
    // An item is a letter, "|", then a path whose leading backslash is dropped, with an optional
    // second value after a comma; both are trimmed, and a third field is ignored. A tab ends the
    // path and drops the rest. P needs a second value. A path that climbs out with "..", a UNC
    // path, the letter X and an empty path are all refused.
    const Case cases[] = {
        {"S|\\Iosubsys\\XvHelper.vxd,  .\\XvHelper.vxd", true, 'S', "Iosubsys\\XvHelper.vxd",
         ".\\XvHelper.vxd"},
        {"T|App.exe", true, 'T', "App.exe", ""},
        {"T|a.txt  ,src.txt,ignored", true, 'T', "a.txt", "src.txt"},
        {"T|a.txt\tsrc", true, 'T', "a.txt", ""},
        {"P|\\Vexa\\App.lnk,T|App.exe", true, 'P', "Vexa\\App.lnk", "T|App.exe"},
        {"P|\\Vexa\\App.lnk", false, 0, "", ""},
        {"P|App.lnk,T|..\\..\\evil.exe", false, 0, "", ""},
        {"T-App.exe", false, 0, "", ""},
        {"T|..\\escape.exe", false, 0, "", ""},
        {"T|sub\\..\\..\\escape.exe", false, 0, "", ""},
        {"W|\\\\server\\share\\x", false, 0, "", ""},
        {"X|C:\\Windows\\x.exe", false, 0, "", ""},
        {"T|", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        auto item = parseItem(c.value);
        ASSERT_EQ(item.has_value(), c.valid) << c.value;
        if (!item) continue;
        EXPECT_EQ(item->letter, c.letter);
        EXPECT_EQ(item->path, c.path);
        EXPECT_EQ(item->second, c.second);
    }
}

TEST(ScriptTest, DestinationsAndLogLettersByItemLetter) {
    // Given in the order Windows, System, Menu, Program Files, App. Each item path is appended to
    // the folder chosen by its letter; Z takes the path alone, so "\x" becomes "x".
    Folders f{"C:\\Windows\\", "C:\\Windows\\System\\", "C:\\Menu\\", "C:\\Program Files\\",
              "C:\\App\\"};
    struct Case {
        char letter;
        const char* dest;
        char log;
    };
    const Case cases[] = {{'T', "C:\\App\\x", 'F'},
                          {'W', "C:\\Windows\\x", 'F'},
                          {'E', "C:\\Windows\\x", 'E'},
                          {'S', "C:\\Windows\\System\\x", 'S'},
                          {'Q', "C:\\Windows\\System\\x", 'Q'},
                          {'C', "C:\\Windows\\System\\x", 'C'},
                          {'L', "C:\\Windows\\System\\x", 'L'},
                          {'P', "C:\\Menu\\x", 'F'},
                          {'Z', "x", 'F'}};
    for (const auto& c : cases) {
        EXPECT_EQ(destination(c.letter, "\\x", f), c.dest) << c.letter;
        EXPECT_EQ(logLetter(c.letter), c.log) << c.letter;
    }
    // A true second argument means NT: S and E do not install there, and Q installs only there.
    EXPECT_FALSE(installsOnPlatform('S', true));
    EXPECT_FALSE(installsOnPlatform('E', true));
    EXPECT_FALSE(installsOnPlatform('Q', false));
    EXPECT_TRUE(installsOnPlatform('Q', true));
}

TEST(ScriptTest, MessagesFillOnlyTheArgumentsGiven) {
    // Arguments fill the placeholders from left to right, and %% becomes %. Placeholders beyond
    // the arguments given, and unknown ones such as %n, are left as written.
    EXPECT_EQ(formatMessage("Missing %d file(s):\n\n%s\nContinue?", {"2", "a\r\nb\r\n"}),
              "Missing 2 file(s):\n\na\r\nb\r\n\nContinue?");
    EXPECT_EQ(formatMessage("drive %c: 100%%", {"C"}), "drive C: 100%");
    EXPECT_EQ(formatMessage("%s %s %n %x", {"one"}), "one %s %n %x");
}

TEST(ScriptTest, FileDateTimeIsLocalTimeAtTwoSecondPrecision) {
    auto t = parseFileDateTime("1999/10/01 17:24:56");
    ASSERT_TRUE(t.has_value());
    // The time is rounded down to an even second, so :57 gives the same value as :56.
    EXPECT_EQ(*t % 20000000, 0u);
    auto odd = parseFileDateTime("1999/10/01 17:24:57");
    EXPECT_EQ(odd, t);
    EXPECT_EQ(fs::fileTimeToLocal(*t), fs::unixToFileTime(938798696));
    // Refused: a word, a year before 1980, month 13, hour 24 and a date with no time.
    for (const char* bad :
         {"Default", "1979/01/01 0:0:0", "1999/13/01 0:0:0", "1999/1/1 24:0:0", "1999/1/1"}) {
        EXPECT_FALSE(parseFileDateTime(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace vexa::installer
