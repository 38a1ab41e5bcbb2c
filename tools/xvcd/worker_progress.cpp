#include "tools/xvcd/worker_progress.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace vexa::tools {
namespace {

// Short polls, so that a quick job ends without waiting; the bar is redrawn less often.
constexpr auto kPollPause = std::chrono::milliseconds(5);
constexpr int kPollsPerRedraw = 20;
constexpr int kBarWidth = 40;

volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) {
    gInterrupted = 1;
}

void drawProgress(int32_t done, int32_t total) {
    const int filled = total > 0 ? int(int64_t(done) * kBarWidth / total) : 0;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarWidth - filled), ' ').c_str(),
                 total > 0 ? int(int64_t(done) * 100 / total) : 0);
    std::fflush(stderr);
}

}  // namespace

int32_t followWorker(const EngineAccess& xv) {
    auto previous = std::signal(SIGINT, onInterrupt);
    auto progress = xv.proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    const bool bar = isatty(STDERR_FILENO);
    int32_t done = 0, total = 0, state;
    for (int poll = 0; (state = progress(xv.session(), gInterrupted, &done, &total)) == XV_RUNNING;
         ++poll) {
        if (bar && poll % kPollsPerRedraw == 0) drawProgress(done, total);
        std::this_thread::sleep_for(kPollPause);
    }
    if (bar) {
        drawProgress(state == XV_OK ? total : done, total);
        std::fputc('\n', stderr);
    }
    std::signal(SIGINT, previous);
    return state;
}

}  // namespace vexa::tools
