// The one message box, the input box and the key states every program asks the desktop for.
//
// Boxes are shown with Qt Widgets when there is a desktop: a QApplication already running on a
// platform that can take input, or one this layer can start (DISPLAY or WAYLAND_DISPLAY set, or
// QT_QPA_PLATFORM naming a platform other than "offscreen" and "minimal"). Without one a box
// answers its default button at once. Calls from a thread other than the application's are run
// on the application's thread.
//
// Scripted runs:
// - VEXA_MSGBOX_SCRIPT=FILE answers boxes from the lines of FILE instead of showing them, in
//   order, across all processes that share the file: each box takes (and removes) the first
//   non-blank line. A message box takes "ok", "cancel", "yes", "no", "retry", "ignore" or
//   "abort" (case ignored); an input box takes "input TEXT" (answers TEXT; "input" alone
//   answers the empty text), "ok" (answers the default text) or "cancel". With no line left,
//   or with a line that names no button of the box, the box answers its default button (the
//   latter with a warning on standard error).
// - VEXA_MSGBOX_LOG=FILE receives one line per box, scripted or shown: the title, a TAB, and
//   the text (the prompt of an input box) with each line feed written as "\n".
// - VEXA_KEYS=capslock,shift,ctrl: when set (even empty), exactly the keys it names are down;
//   the desktop is not asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::ui {

// MessageBox type flags: one button set, one icon, one default button, or-ed together.
enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbIconError = 0x10,  // MB_ICONHAND, MB_ICONSTOP
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,      // MB_ICONEXCLAMATION
    kMbIconInformation = 0x40,  // MB_ICONASTERISK
    kMbDefButton1 = 0x000,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
};

// The button a box answers.
enum : int32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

// Shows a box and answers the button chosen. An unknown button set counts as kMbOk; a default
// button beyond the set's buttons is its first button.
int32_t messageBox(const std::string& text, const std::string& title, uint32_t type);

// Asks for one line of text; empty when cancelled.
std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                    const std::string& defaultText = {});

enum class Key { CapsLock, Shift, Ctrl };
// Whether the key is held down (Caps Lock: whether it is on).
bool keyDown(Key key);

}  // namespace vexa::ui
