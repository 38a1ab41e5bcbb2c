// Windows, captions, classes and window messages between the programs of one user.
//
// A window is an endpoint with a class name, a caption and a handler. Every process that has
// windows listens on one Unix domain socket, <root>/run/<pid>.sock (the folder is created with
// mode 0700 and refused when another user owns it); other processes find windows by asking
// those sockets, so a window is visible as long as its process lives. Socket files of processes
// that are gone are removed by whoever finds them.
//
// Handlers run on the thread that owns the window: with Dispatch::CallerPump, the thread that
// registered it, when that thread calls processPending() (its user-interface loop watches
// pendingFd()); with Dispatch::OwnThread, on a thread the bus keeps for the window. A message
// sent to a window owned by the sending thread calls the handler directly. While a thread waits
// for sendMessage() it still runs messages sent to its own windows, so two windows sending to
// each other do not dead-lock.
//
// Messages carry a number, a 32-bit wParam and an lParam that is either a 32-bit integer or a
// text (what a global atom carries between programs). Show and foreground requests reach the
// handler as kWmShowWindow (wParam: the show command) and kWmActivate (wParam kWaActive); the
// bus records the window's state at once, so a finder sees it restored before the owner redraws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexa::winmsg {

// Win32 result codes this layer reports.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorTooManyOpenFiles = 4,        // no descriptor is left for the bus
    kErrorAccessDenied = 5,            // the socket folder belongs to another user
    kErrorInvalidParameter = 87,       // a text or name longer than the bus carries
    kErrorFilenameTooLong = 206,       // the socket path does not fit a socket address
    kErrorInvalidWindowHandle = 1400,  // no such window (or its process is gone)
    kErrorTimeout = 1460,              // the handler did not answer in time
    kErrorConnectionAborted = 1236,    // the owner ended while the message was waiting
};

// Message numbers the bus itself uses; product messages start at kWmUser.
enum : uint32_t {
    kWmActivate = 0x0006,
    kWmClose = 0x0010,
    kWmShowWindow = 0x0018,
    kWmUser = 0x0400,
};
enum : int32_t { kWaActive = 1 };

// ShowWindow commands.
enum ShowCommand : int32_t {
    kSwHide = 0,
    kSwShowNormal = 1,
    kSwShowMinimized = 2,
    kSwMaximize = 3,
    kSwShow = 5,
    kSwMinimize = 6,
    kSwRestore = 9,
};

enum class Placement : uint8_t { Normal = 0, Minimized = 1, Maximized = 2 };
struct WindowState {
    Placement placement = Placement::Normal;
    bool visible = true;
    bool operator==(const WindowState&) const = default;
};

// 0 is no window. A window id holds its process id, so it stays unique while that process lives.
using WindowId = uint64_t;

struct WindowInfo {
    WindowId id = 0;
    std::string className;
    std::string caption;
    WindowState state;
};

using LParam = std::variant<int32_t, std::string>;
struct Message {
    uint32_t msg = 0;
    int32_t wParam = 0;
    LParam lParam = int32_t{0};
};

// Runs on the owning thread; its result is what sendMessage() answers.
using Handler = std::function<int32_t(WindowId, const Message&)>;

enum class Dispatch { CallerPump, OwnThread };

// Longest class name, caption and text lParam the bus carries, in bytes.
constexpr size_t kMaxNameBytes = 1024;
constexpr size_t kMaxTextBytes = 32768;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Registers a window; 0 with `error` when the socket folder cannot be used.
WindowId registerWindow(const std::string& className, const std::string& caption, Handler handler,
                        Dispatch dispatch = Dispatch::CallerPump, uint32_t* error = nullptr);
// Removes a window of this process. Messages still waiting for it are answered with
// kErrorInvalidWindowHandle. Must not be called from the window's own handler.
void destroyWindow(WindowId window);
// Changes a caption or the recorded state of a window of this process (false when unknown).
bool setCaption(WindowId window, const std::string& caption);
bool setWindowState(WindowId window, WindowState state);

// Runs the messages waiting for windows of the calling thread; answers how many ran.
int processPending();
// A descriptor that polls readable while messages wait for the calling thread's windows.
int pendingFd();

// Every window of every live process of this user, those of one process in registration order.
std::vector<WindowInfo> enumWindows();
// The first window whose class (without regard to case) and caption (exactly) match; a null
// argument matches anything. 0 when there is none.
WindowId findWindow(const char* className, const char* caption);
std::optional<WindowInfo> windowInfo(WindowId window);

struct SendResult {
    uint32_t error = kErrorSuccess;
    int32_t result = 0;
};
SendResult sendMessage(WindowId window, const Message& message, uint32_t timeoutMs = kInfinite);
// Queues the message and returns without waiting for the handler.
uint32_t postMessage(WindowId window, const Message& message);
// Records the new state and delivers kWmShowWindow with the command to the handler.
uint32_t showWindow(WindowId window, ShowCommand command);
// Delivers kWmActivate; the owner raises its window.
uint32_t setForegroundWindow(WindowId window);

}  // namespace vexa::winmsg
