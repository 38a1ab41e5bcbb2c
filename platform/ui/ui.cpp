/*
 * Implements the message box, the input box and the key queries over the Qt side in desktop.cpp.
 * Both boxes first write a log line, then answer from the shared script file when
 * VEXA_MSGBOX_SCRIPT is set, otherwise from a real dialog when desktop::available() agrees,
 * otherwise with their default. The type word is split by masks into button set, icon and
 * default-button index. keyDown prefers a VEXA_KEYS override and otherwise reads the Caps Lock LED
 * from sysfs or the modifiers from Qt.
 */
#include "platform/ui/ui.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ui/desktop.h"

namespace vexa::ui {
namespace {

// Buttons in display order; the default-button index of a type counts into this list.
struct ButtonSet {
    uint32_t type;
    std::vector<int32_t> buttons;
};
const ButtonSet kButtonSets[] = {
    {kMbOk, {kIdOk}},
    {kMbOkCancel, {kIdOk, kIdCancel}},
    {kMbAbortRetryIgnore, {kIdAbort, kIdRetry, kIdIgnore}},
    {kMbYesNoCancel, {kIdYes, kIdNo, kIdCancel}},
    {kMbYesNo, {kIdYes, kIdNo}},
    {kMbRetryCancel, {kIdRetry, kIdCancel}},
};

struct Word {
    const char* text;
    int32_t id;
};
constexpr Word kAnswerWords[] = {{"ok", kIdOk},      {"cancel", kIdCancel}, {"yes", kIdYes},
                                 {"no", kIdNo},      {"retry", kIdRetry},   {"ignore", kIdIgnore},
                                 {"abort", kIdAbort}};

struct KeyName {
    const char* text;
    Key key;
};
constexpr KeyName kKeyNames[] = {
    {"capslock", Key::CapsLock}, {"shift", Key::Shift}, {"ctrl", Key::Ctrl}};

// The type word packs three fields: bits 0-3 pick the button set, bits 4-7 the icon, bits 8-11 the
// default-button index.
constexpr uint32_t kButtonSetMask = 0x0F;
constexpr uint32_t kIconMask = 0xF0;
constexpr uint32_t kDefaultButtonMask = 0xF00;

const std::vector<int32_t>& buttonsOf(uint32_t type) {
    for (const auto& set : kButtonSets) {
        if (set.type == (type & kButtonSetMask)) return set.buttons;
    }
    // An unknown set such as 0x0F falls back to the first row, OK alone.
    return kButtonSets[0].buttons;
}

int32_t defaultButton(uint32_t type, const std::vector<int32_t>& buttons) {
    // kMbYesNoCancel | kMbDefButton3 is 0x203, giving index 2, the third button kIdCancel;
    // kMbYesNo | kMbDefButton3 gives index 2 beyond its two buttons, so front(), kIdYes. Every row
    // of kButtonSets lists at least one button, so front() always has an element.
    size_t index = (type & kDefaultButtonMask) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string trim(const std::string& s) {
    // Strips spaces, tabs and carriage returns at both ends, so script lines ending in CRLF still
    // match; an all-blank line becomes empty and is skipped by takeScriptLine.
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

void appendLog(const std::string& title, const std::string& text) {
    const char* file = std::getenv("VEXA_MSGBOX_LOG");
    if (!file || !*file) return;
    std::string line = title + "\t";
    // Escaping line feeds keeps one box per log line; the title and other characters pass through
    // unchanged.
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    line += '\n';
    // Opened per call with O_APPEND, so several processes add lines at the end without overwriting
    // each other; a missing file is created with mode 0644.
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n =
        write(fd, line.data(), line.size());  // one write: lines stay whole
    close(fd);
}

bool scripted() {
    const char* file = std::getenv("VEXA_MSGBOX_SCRIPT");
    return file && *file;
}

// Takes the first non-blank line out of the script, under a lock shared by all processes.
std::optional<std::string> takeScriptLine() {
    // Reopened for each box, so changes to the file between boxes are seen; a file that cannot be
    // opened gives no line and the box answers its default.
    int fd = open(std::getenv("VEXA_MSGBOX_SCRIPT"), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The exclusive flock is held from reading to rewriting, so two processes cannot take the same
    // line.
    flock(fd, LOCK_EX);
    std::string text;
    char buffer[4096];
    // Reads the whole file by offset, without moving the file position.
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0;) {
        text.append(buffer, size_t(n));
    }
    std::optional<std::string> line;
    size_t pos = 0;
    // Drops blank lines until one has content; pos ends after that line's feed or at the text's
    // end. For "\n  RETRY \nno\n" the first pass drops the empty line, the second yields "RETRY",
    // and pos rests on "no".
    while (!line && pos < text.size()) {
        size_t end = std::min(text.find('\n', pos), text.size());
        std::string candidate = trim(text.substr(pos, end - pos));
        pos = std::min(end + 1, text.size());
        if (!candidate.empty()) line = candidate;
    }
    // The rest is moved to the file's start, then the file is cut to its length; the cut is
    // skipped when the write falls short.
    std::string rest = text.substr(pos);
    if (pwrite(fd, rest.data(), rest.size(), 0) == ssize_t(rest.size())) {
        [[maybe_unused]] int r = ftruncate(fd, off_t(rest.size()));
    }
    close(fd);  // releases the lock
    return line;
}

std::optional<int32_t> wordAnswer(const std::string& word) {
    for (const auto& w : kAnswerWords) {
        // Case is ignored and the whole word must match, so "RETRY" gives kIdRetry while "input x"
        // gives nullopt.
        if (strcasecmp(word.c_str(), w.text) == 0) return w.id;
    }
    return std::nullopt;
}

void warnUnusable(const std::string& line, const std::string& title) {
    std::fprintf(stderr, "VEXA_MSGBOX_SCRIPT: \"%s\" does not answer the box \"%s\"\n",
                 line.c_str(), title.c_str());
}

// The answer of a scripted input box, or the default text when the line does not fit it.
std::optional<std::string> scriptedInput(const std::string& line, const std::string& title,
                                         const std::string& defaultText) {
    // The first space-delimited word decides; a line without a space is its own word.
    std::string word = line.substr(0, line.find(' '));
    if (strcasecmp(word.c_str(), "input") == 0) {
        // Everything after the first space is the answer, further spaces included; "input" alone
        // gives the empty string, which differs from nullopt, the cancel answer.
        return word.size() < line.size() ? line.substr(word.size() + 1) : std::string();
    }
    // Only a bare "ok" or "cancel" counts here; "ok please" or "yes" reach the warning and the
    // default text.
    if (auto id = wordAnswer(word); id && word == line && (*id == kIdOk || *id == kIdCancel)) {
        return *id == kIdOk ? std::optional<std::string>(defaultText) : std::nullopt;
    }
    warnUnusable(line, title);
    return defaultText;
}

bool capsLockLit() {
    std::error_code ec;
    // The error_code overload keeps a missing /sys/class/leds from throwing: the loop runs zero
    // times and Caps Lock reads as off. Any LED whose name contains "capslock" and whose
    // brightness is above zero counts.
    for (const auto& led : std::filesystem::directory_iterator("/sys/class/leds", ec)) {
        std::string name = led.path().filename().string();
        if (name.find("capslock") == std::string::npos) continue;
        std::ifstream in(led.path() / "brightness");
        int brightness = 0;
        if (in >> brightness && brightness > 0) return true;
    }
    return false;
}

}  // namespace

int32_t messageBox(const std::string& text, const std::string& title, uint32_t type) {
    const auto& buttons = buttonsOf(type);
    // Resolved before logging, so every early return below answers the same default.
    int32_t fallback = defaultButton(type, buttons);
    // Logged before any answer, so each box leaves one log line whether scripted, shown or
    // unanswerable.
    appendLog(title, text);
    if (scripted()) {
        auto line = takeScriptLine();
        if (!line) return fallback;
        auto id = wordAnswer(*line);
        // The word must also be a button of this box: "abort" to a Yes/No box draws a warning and
        // the default, and its line is consumed anyway.
        if (id && std::find(buttons.begin(), buttons.end(), *id) != buttons.end()) return *id;
        warnUnusable(*line, title);
        return fallback;
    }
    if (!desktop::available()) return fallback;
    // Only the icon bits go on; the buttons and default were resolved from the other fields above.
    return desktop::showMessageBox(text, title, type & kIconMask, buttons, fallback);
}

std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                    const std::string& defaultText) {
    appendLog(title, prompt);
    if (scripted()) {
        auto line = takeScriptLine();
        // A missing file or used-up script gives the default text, not nullopt, so only an
        // explicit "cancel" cancels.
        return line ? scriptedInput(*line, title, defaultText) : defaultText;
    }
    if (!desktop::available()) return defaultText;
    return desktop::showInputBox(prompt, title, defaultText);
}

bool keyDown(Key key) {
    // Any set value, even an empty one, overrides the desktop; empty means every key is up.
    if (const char* forced = std::getenv("VEXA_KEYS")) {
        // Wrapping in commas and dropping spaces makes each name match only as a whole item: "
        // Shift , CTRL " becomes ",shift,ctrl,", and ",shiftlock," does not contain ",shift,".
        std::string list = std::string(",") + forced + ",";
        list.erase(std::remove(list.begin(), list.end(), ' '), list.end());
        std::transform(list.begin(), list.end(), list.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const auto& k : kKeyNames) {
            if (k.key == key) return list.find(std::string(",") + k.text + ",") != list.npos;
        }
        return false;
    }
    // Caps Lock is read from the LED, so it reports the lock state rather than a held key; Shift
    // and Ctrl are false without a running QGuiApplication.
    if (key == Key::CapsLock) return capsLockLit();
    return desktop::modifierDown(key == Key::Shift);
}

}  // namespace vexa::ui
