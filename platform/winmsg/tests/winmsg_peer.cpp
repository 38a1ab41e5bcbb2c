// A second process on the bus for the tests.
//   winmsg_peer serve CLASS CAPTION   registers a window, prints "ready", serves until WM_CLOSE
//   winmsg_peer send CLASS TEXT       sends WM_USER (wParam 1, lParam TEXT) to the window of
//                                     that class, prints the result and ends
// The served window answers:
//   kWmUser      wParam * 1000 + the text's length, or + the integer lParam
//   kWmUser + 1  waits lParam milliseconds, then 1
//   kWmUser + 2  sends kWmUser (wParam 7, lParam "back") to the window whose id is the text,
//                and answers that result (a send back into a sender that waits)
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/winmsg/winmsg.h"

using namespace vexa::winmsg;

namespace {

int32_t answer(const Message& m) {
    if (const auto* text = std::get_if<std::string>(&m.lParam)) {
        return m.wParam * 1000 + static_cast<int32_t>(text->size());
    }
    return m.wParam * 1000 + std::get<int32_t>(m.lParam);
}

int serve(const char* className, const char* caption) {
    bool closing = false;
    auto handler = [&](WindowId, const Message& m) -> int32_t {
        switch (m.msg) {
            case kWmClose:
                closing = true;
                return 0;
            case kWmUser:
                return answer(m);
            case kWmUser + 1:
                std::this_thread::sleep_for(std::chrono::milliseconds(std::get<int32_t>(m.lParam)));
                return 1;
            case kWmUser + 2: {
                WindowId back = std::stoull(std::get<std::string>(m.lParam));
                return sendMessage(back, {kWmUser, 7, std::string("back")}, 10000).result;
            }
            default:
                return 0;
        }
    };
    uint32_t error = 0;
    WindowId id = registerWindow(className, caption, handler, Dispatch::CallerPump, &error);
    if (id == 0) {
        std::printf("error %u\n", error);
        return 1;
    }
    std::printf("ready %llu\n", static_cast<unsigned long long>(id));
    std::fflush(stdout);
    pollfd pfd{pendingFd(), POLLIN, 0};
    while (!closing) {
        if (poll(&pfd, 1, -1) > 0) processPending();
    }
    destroyWindow(id);
    return 0;
}

int sendTo(const char* className, const char* text) {
    WindowId target = findWindow(className, nullptr);
    if (target == 0) return 2;
    SendResult r = sendMessage(target, {kWmUser, 1, std::string(text)}, 10000);
    std::printf("%u %d\n", r.error, r.result);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "send") == 0) return sendTo(argv[2], argv[3]);
    std::fprintf(stderr, "usage: winmsg_peer serve CLASS CAPTION | send CLASS TEXT\n");
    return 64;
}
