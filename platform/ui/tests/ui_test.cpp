/*
 * Tests the box layer through its scripted and logged paths, with no desktop involved. Each UiTest
 * runs in a fresh TempRoot and points VEXA_MSGBOX_SCRIPT and VEXA_MSGBOX_LOG at files inside it.
 * Script tests check both the answers and that consumed lines leave the file, the log test checks
 * the exact line format, a forking test has several processes draw from one script, and the key
 * test drives keyDown only through VEXA_KEYS.
 */
#include "platform/ui/ui.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/testing.h"

namespace vexa::ui {
namespace {

namespace stdfs = std::filesystem;

using vexa::testing::readFile;

class UiTest : public ::testing::Test {
  protected:
    // The variables are process-wide, so each test sets them to its own root's files and TearDown
    // removes them before the next test.
    void SetUp() override {
        script_ = root_.path() / "answers.txt";
        log_ = root_.path() / "boxes.log";
        setenv("VEXA_MSGBOX_SCRIPT", script_.c_str(), 1);
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VEXA_MSGBOX_SCRIPT");
        unsetenv("VEXA_MSGBOX_LOG");
    }
    // Replaces the whole script; binary mode keeps line feeds exactly as written.
    void script(const std::string& lines) { std::ofstream(script_, std::ios::binary) << lines; }

    vexa::testing::TempRoot root_;
    stdfs::path script_, log_;
};

TEST_F(UiTest, ScriptAnswersInOrderThenDefaultButtons) {
    // Five non-blank lines for the first five boxes: the empty second line is dropped together
    // with the "  RETRY " line after it, and "abort" goes to the Yes/No box.
    script("yes\n\n  RETRY \nno\nok\nabort\n");
    struct Case {
        uint32_t type;
        int32_t answer;
    } cases[] = {
        {kMbYesNo | kMbIconQuestion, kIdYes},
        {kMbRetryCancel, kIdRetry},  // blank lines skipped, case and blanks ignored
        {kMbYesNoCancel, kIdNo},
        {kMbOkCancel | kMbIconInformation, kIdOk},
        {kMbYesNo | kMbDefButton2, kIdNo},  // "abort" is no button of the box: its default
        // The script is used up: every box answers its default button.
        {kMbOk, kIdOk},
        {kMbYesNo, kIdYes},
        {kMbYesNo | kMbDefButton2, kIdNo},
        {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
        {kMbYesNoCancel | kMbDefButton3, kIdCancel},
        {kMbYesNo | kMbDefButton3, kIdYes},  // beyond the set: the first button
        {0x0F, kIdOk},                       // unknown set: OK
    };
    for (const auto& c : cases) EXPECT_EQ(messageBox("text", "title", c.type), c.answer) << c.type;
    // Every line, blank ones included, was removed as it was consumed, leaving an empty file.
    EXPECT_EQ(readFile(script_), "");
}

TEST_F(UiTest, LogLineIsTitleTabTextWithLineFeedsEscaped) {
    // The line feed in the text must come out as backslash and n, keeping one log line per box;
    // the empty text of the last box still leaves its tab.
    messageBox("Stopping now will result in an unreadable disc.\nAre you sure?", "Abort?",
               kMbYesNo | kMbIconQuestion);
    // Input boxes log their prompt in place of a text.
    inputBox("Enter the web address for the new link listing:", "Add Link...");
    messageBox("", "Vexa Lumetra Play & Record", kMbOk);
    EXPECT_EQ(readFile(log_),
              "Abort?\tStopping now will result in an unreadable disc.\\nAre you sure?\n"
              "Add Link...\tEnter the web address for the new link listing:\n"
              "Vexa Lumetra Play & Record\t\n");
}

TEST_F(UiTest, InputBoxScript) {
    // "input" keeps everything after its first space, inner spaces included; "input" alone answers
    // the empty text; "yes" belongs to message boxes, so that box gets its default text with a
    // warning.
    script("input http://www.example.com/a b\ninput\nok\ncancel\nyes\n");
    struct Case {
        std::optional<std::string> answer;
    } cases[] = {
        {"http://www.example.com/a b"},
        {""},
        {"pre-filled"},  // ok: the default text
        {std::nullopt},  // cancel
        {"pre-filled"},  // a line for another kind of box: the default
        {"pre-filled"},  // script used up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inputBox("prompt", "Modify Link...", "pre-filled"), c.answer);
    }
}

TEST_F(UiTest, ProcessesShareOneScript) {
    // Each child takes one line under the script's file lock, so no two children read the same
    // line and exactly three yes and three no come back, in whatever order the children ran.
    script("yes\nno\nyes\nno\nyes\nno\n");
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        // The answer travels as the exit status; kIdYes and kIdNo fit into what WEXITSTATUS can
        // carry. _exit skips the parent's atexit handlers and static destructors in the child.
        if (pid == 0) _exit(messageBox("text", "title", kMbYesNo | kMbDefButton2));
        children.push_back(pid);
    }
    std::vector<int> answers;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        answers.push_back(WEXITSTATUS(status));
    }
    // Sorted because the children finish in any order.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<int>{kIdYes, kIdYes, kIdYes, kIdNo, kIdNo, kIdNo}));
    EXPECT_EQ(readFile(script_), "");
}

TEST_F(UiTest, WithoutDesktopOrScriptTheDefaultAnswersAndIsLogged) {
    // With no script, no display variables and a platform that is headless or empty, available()
    // is false and each box answers its default: button 2 of Yes/No/Cancel is No, and the input
    // box answers its default text.
    unsetenv("VEXA_MSGBOX_SCRIPT");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    for (const char* platform : {"offscreen", ""}) {
        setenv("QT_QPA_PLATFORM", platform, 1);
        EXPECT_EQ(messageBox("a", "t", kMbYesNoCancel | kMbDefButton2), kIdNo);
        EXPECT_EQ(inputBox("p", "t", "d"), std::optional<std::string>("d"));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Unscripted boxes are logged too: two rounds of a message box and then an input box.
    EXPECT_EQ(readFile(log_), "t\ta\nt\tp\nt\ta\nt\tp\n");
}

TEST(Keys, ForcedByTheEnvironment) {
    struct Case {
        const char* keys;
        bool capsLock, shift, ctrl;
    } cases[] = {
        {"capslock,shift,ctrl", true, true, true}, {"capslock", true, false, false},
        {" Shift , CTRL ", false, true, true},     {"", false, false, false},
        {"shiftlock", false, false, false},
    };
    // " Shift , CTRL " matches once spaces are removed and case lowered; "shiftlock" is no whole
    // name in the list, and an empty value forces every key up.
    for (const auto& c : cases) {
        setenv("VEXA_KEYS", c.keys, 1);
        EXPECT_EQ(keyDown(Key::CapsLock), c.capsLock) << c.keys;
        EXPECT_EQ(keyDown(Key::Shift), c.shift) << c.keys;
        EXPECT_EQ(keyDown(Key::Ctrl), c.ctrl) << c.keys;
    }
    // Unset, so later keyDown calls in this process ask the desktop again.
    unsetenv("VEXA_KEYS");
}

}  // namespace
}  // namespace vexa::ui
