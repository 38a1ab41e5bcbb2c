/*
 * Polls the engine's progress procedure for the session until it stops reporting XV_RUNNING,
 * passing the interrupt watch's abort request on each poll, and returns that final state; a bar is
 * drawn on stderr only when stderr is a terminal.
 */
#include "tools/xvcd/worker_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/xvcd/interrupt_watch.h"

namespace vexa::tools {
namespace {

// Short polls, so that a quick job ends without waiting; the bar is redrawn less often.
constexpr auto kPollPause = std::chrono::milliseconds(5);
constexpr int kPollsPerRedraw = 20;
constexpr int kBarWidth = 40;

void drawProgress(int32_t done, int32_t total) {
    // The 64-bit product keeps done × 40 from overflowing; for example, done 30 of total 120 gives
    // 10 '#' and 30 spaces at 25%. A total of 0 draws an empty bar.
    const int filled = total > 0 ? int(int64_t(done) * kBarWidth / total) : 0;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarWidth - filled), ' ').c_str(),
                 total > 0 ? int(int64_t(done) * 100 / total) : 0);
    std::fflush(stderr);
}

}  // namespace

int32_t followWorker(const EngineAccess& xv) {
    const InterruptWatch interrupt;
    auto progress = xv.proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    const bool bar = isatty(STDERR_FILENO);
    int32_t done = 0, total = 0, state;
    for (int poll = 0;
         (state = progress(xv.session(), interrupt.abortRequest(), &done, &total)) == XV_RUNNING;
         ++poll) {
        // The first poll draws at once, then every 20th poll does, which is about every 100 ms at
        // 5 ms pauses.
        if (bar && poll % kPollsPerRedraw == 0) drawProgress(done, total);
        std::this_thread::sleep_for(kPollPause);
    }
    if (bar) {
        // On success the bar is shown full, because the last polled count may lag the total.
        drawProgress(state == XV_OK ? total : done, total);
        std::fputc('\n', stderr);
    }
    return state;
}

}  // namespace vexa::tools
