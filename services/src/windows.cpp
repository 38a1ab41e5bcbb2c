// Widgets behind handles, message pumping, the main window, the explorer tiling and the
// packet-writing application.
#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QThread>

#include <strings.h>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/winmsg/winmsg.h"
#include "services/src/support.h"
#include "services/src/widgets.h"

namespace vexa::hlvacc {

bool onUserInterfaceThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

QWidget* ownWidget(HlvWindow window) {
    if (!window || !onUserInterfaceThread()) return nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget == window) return widget;
    }
    return nullptr;
}

QAbstractItemView* itemView(HlvWindow window) {
    return qobject_cast<QAbstractItemView*>(ownWidget(window));
}

namespace {

constexpr int kPumpRound = 100;
// A hung explorer does not hang its caller's windows for longer than this.
constexpr uint32_t kPlacementTimeoutMs = 5000;
constexpr int kExplorerStartMilliseconds = 3000;
constexpr const char* kRwpakKey = "Software\\Vexa\\Rwpak";

void dispatchPending() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    winmsg::processPending();
}

// A rectangle as a window's corner and size.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

int32_t packPair(int low, int high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}
std::pair<int, int> unpackPair(int32_t value) {
    return {int16_t(uint32_t(value) & 0xFFFF), int16_t(uint32_t(value) >> 16)};
}

Placement busPlacement(winmsg::WindowId window) {
    auto ask = [window](uint32_t msg) {
        return unpackPair(winmsg::sendMessage(window, {msg, 0, 0}, kPlacementTimeoutMs).result);
    };
    auto [x, y] = ask(HLVACC_WM_GETPOS);
    auto [w, h] = ask(HLVACC_WM_GETSIZE);
    return {x, y, w, h};
}

void placeBusWindow(winmsg::WindowId window, const Placement& p) {
    winmsg::sendMessage(window, {HLVACC_WM_MOVE, 0, packPair(p.x, p.y)}, kPlacementTimeoutMs);
    winmsg::sendMessage(window, {HLVACC_WM_SIZE, 0, packPair(p.width, p.height)},
                        kPlacementTimeoutMs);
}

winmsg::Placement busState(winmsg::WindowId window) {
    auto info = winmsg::windowInfo(window);
    return info ? info->state.placement : winmsg::Placement::Normal;
}

// What AllineaConExplorer arranged, to be undone.
struct Arrangement {
    winmsg::WindowId explorer = 0;
    Placement explorerRect;
    char explorerState = ' ';
    QRect ownRect;
    char ownState = ' ';
};

Arrangement& arrangement() {
    static Arrangement state;
    return state;
}

winmsg::WindowId findExplorer() {
    return winmsg::findWindow(HLVACC_EXPLORER_WINDOW_CLASS, nullptr);
}

// The explorer window, started when there is none.
winmsg::WindowId explorerWindow() {
    if (winmsg::WindowId found = findExplorer()) return found;
    std::error_code ec;
    shell::openWithDesktop(fs::toHostDrive(std::filesystem::current_path(ec)));
    GoEvents(kExplorerStartMilliseconds);
    return findExplorer();
}

// Restores the explorer, remembering how it was shown and where.
void takeExplorer(Arrangement& a, winmsg::WindowId explorer) {
    a.explorer = explorer;
    a.explorerState = ' ';
    if (busState(explorer) == winmsg::Placement::Minimized) {
        a.explorerState = 'i';
        winmsg::showWindow(explorer, winmsg::kSwRestore);
    }
    if (busState(explorer) == winmsg::Placement::Maximized) {
        if (a.explorerState != 'i') a.explorerState = 'z';
        winmsg::showWindow(explorer, winmsg::kSwRestore);
    }
    a.explorerRect = busPlacement(explorer);
}

// Restores the caller's window, remembering how it was shown and where.
void takeOwn(Arrangement& a, QWidget* own) {
    a.ownState = ' ';
    if (!own) return;
    if (own->isMaximized()) {
        a.ownState = 'z';
        own->showNormal();
    }
    a.ownRect = own->geometry();
}

QRect workArea(QWidget* own) {
    QScreen* screen = own && own->screen() ? own->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int arrange(QWidget* own) {
    winmsg::WindowId explorer = explorerWindow();
    if (!explorer) return 0;
    Arrangement& a = arrangement();
    takeExplorer(a, explorer);
    takeOwn(a, own);
    QRect area = workArea(own);
    int half = area.height() / 2;
    placeBusWindow(explorer, {area.left(), area.top() + half, area.width(), area.height() - half});
    if (own) {
        own->setGeometry(area.left(), area.top(), area.width(), half);
        own->raise();
        own->activateWindow();
    }
    return 1;
}

int restore(QWidget* own) {
    Arrangement& a = arrangement();
    winmsg::WindowId explorer = std::exchange(a.explorer, 0);
    if (!explorer || !winmsg::windowInfo(explorer)) return 0;
    if (busState(explorer) != winmsg::Placement::Normal) {
        winmsg::showWindow(explorer, winmsg::kSwRestore);
    }
    placeBusWindow(explorer, a.explorerRect);
    if (a.explorerState == 'i') winmsg::showWindow(explorer, winmsg::kSwMinimize);
    if (a.explorerState == 'z') winmsg::showWindow(explorer, winmsg::kSwMaximize);
    if (own) {
        if (own->isMaximized()) own->showNormal();
        own->setGeometry(a.ownRect);
        if (a.ownState == 'z') own->showMaximized();
    }
    return 1;
}

bool startsWith(const std::string& value, std::string_view prefix) {
    return std::string_view(value).starts_with(prefix);
}

bool sameClass(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

void GoEvents(int milliseconds) {
    guarded([&] {
        dispatchPending();
        for (int left = milliseconds; left > 0; left -= kPumpRound) {
            MySleep(kPumpRound);
            dispatchPending();
        }
    });
}

void MySleep(int milliseconds) {
    guarded([&] {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
}

HlvBusWindow FindThisMDIWindow(const char* titlePrefix) {
    return guarded(HlvBusWindow(0), [&] {
        static HlvBusWindow foundWindow = 0;
        foundWindow = 0;
        for (const auto& window : winmsg::enumWindows()) {
            if (sameClass(window.className, HLVACC_MDI_WINDOW_CLASS) &&
                startsWith(window.caption, text(titlePrefix))) {
                foundWindow = window.id;
                break;
            }
        }
        return foundWindow;
    });
}

int AllineaConExplorer(HlvWindow ownWindow, int mode) {
    return guarded(0, [&] {
        QWidget* own = ownWidget(ownWindow);
        if (own) own = own->window();
        switch (mode) {
            case 1:
                return arrange(own);
            case 0:
                return restore(own);
            default:
                return 1;
        }
    });
}

int EnableRwpak(int command) {
    return guarded(-1, [&] {
        std::string windowClass;
        if (reg::readString(reg::kLocalMachine, kRwpakKey, "WindowClass", &windowClass) !=
                reg::kSuccess ||
            windowClass.empty()) {
            windowClass = HLVACC_RWPAK_WINDOW_CLASS;
        }
        winmsg::WindowId window = winmsg::findWindow(windowClass.c_str(), nullptr);
        if (!window) return -1;
        auto answer = winmsg::sendMessage(window, {winmsg::kWmUser, command, 0});
        return answer.error == winmsg::kErrorSuccess ? int(answer.result) : -1;
    });
}

int InvokeShellProperties(const char* path) {
    return guarded(0, [&] {
        return shell::showProperties(std::string(text(path))) == shell::kErrorSuccess ? 1 : 0;
    });
}

}  // extern "C"
