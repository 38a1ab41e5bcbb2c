/*
 * Follows a running engine operation by polling its progress export every 200 ms until it stops
 * reporting XV_RUNNING, passing the abort request from an InterruptWatch into each poll. On a
 * terminal, each poll redraws one status line per session unit on stderr, moving the cursor back
 * up over the previous block; on a pipe nothing is drawn. After the loop, each unit's final state
 * is collected, and followAndReport turns these into one stdout line per recorder. The session's
 * units are indexed in the same order by the status lines and the results.
 */
#include "tools/xvcd/recording_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/xvcd/interrupt_watch.h"

namespace vexa::tools {
namespace {

// The pause between two polls of the engine, and so between two redraws.
constexpr auto kPollPause = std::chrono::milliseconds(200);
// 1x CD speed is 75 blocks a second, so 150 blocks written in one second shows as 2.0x.
constexpr double kBlocksPerSecondAt1x = 75.0;

const char* stateText(int32_t state) {
    switch (state) {
        case XV_READY:
            return "preparing";
        case XV_UNIT_QUEUED:
            return "queued";
        case XV_RUNNING:
            return "running";
        case XV_OK:
            return "done";
        case XV_ABORTED:
            return "aborted";
        default:
            // Negative states are engine result codes and are shown by name. Any other state
            // prints as an empty text.
            return state < 0 ? engineResultName(state) : "";
    }
}

struct Line {
    int32_t done = 0;
    // Starts at construction, so the first speed sample measures from when following began.
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    double speed = 0;
};

void drawLines(const EngineAccess& xv, std::vector<Line>& lines, bool redraw) {
    auto unitProgress = xv.proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS);
    // Moves the cursor up over the lines drawn last time so this pass overwrites them. The first
    // pass skips this because nothing is above yet.
    if (redraw) std::fprintf(stderr, "\033[%zuA", lines.size());
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t unit = xv.units()[i];
        int32_t done = 0, total = 0;
        const int32_t state = unitProgress(xv.session(), unit, &done, &total);
        Line& l = lines[i];
        const double seconds = std::chrono::duration<double>(now - l.at).count();
        // Speed is resampled only after at least half a second, to keep it from jumping. Example:
        // done going from 1000 to 1075 in 0.5 s gives 75 / 0.5 / 75 = 2.0x.
        if (seconds >= 0.5) {
            l.speed = (done - l.done) / seconds / kBlocksPerSecondAt1x;
            l.done = done, l.at = now;
        }
        // Idle, queued or finished units show 0.0x rather than their last measured speed.
        if (state != XV_RUNNING) l.speed = 0;
        std::fprintf(stderr, "\r\033[K%-8s %7d/%-7d blocks %5.1fx  %s\n",
                     unitLabel(xv, unit).c_str(), done, total, l.speed, stateText(state));
    }
    std::fflush(stderr);
}

}  // namespace

std::string unitLabel(const EngineAccess& xv, int32_t unit) {
    // The letter is the low byte of the unit address. Anything outside A–Z falls back to the unit
    // number.
    const char letter = char(xv.proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(unit) & 0xFF);
    if (letter >= 'A' && letter <= 'Z') return std::string(1, letter) + ":";
    return "unit " + std::to_string(unit);
}

int32_t followRecording(const EngineAccess& xv, std::vector<RecorderResult>* results) {
    auto progress = xv.proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    const bool live = isatty(STDERR_FILENO);
    std::vector<Line> lines(xv.units().size());
    bool drawn = false;
    int32_t state;
    {
        // Scoped to the polling loop only, so the watch is gone before the final draw and the
        // result collection.
        const InterruptWatch interrupt;
        while ((state = progress(xv.session(), interrupt.abortRequest(), nullptr, nullptr)) ==
               XV_RUNNING) {
            if (live) drawLines(xv, lines, drawn), drawn = true;
            std::this_thread::sleep_for(kPollPause);
        }
    }
    // One last draw shows the end states. If the loop never drew, drawn is false and nothing is
    // overwritten.
    if (live) drawLines(xv, lines, drawn);
    results->clear();
    for (int32_t unit : xv.units()) {
        results->push_back({unit, xv.proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(
                                      xv.session(), unit, nullptr, nullptr)});
    }
    return state;
}

int readRecorderLayouts(const EngineAccess& xv) {
    auto layout = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT);
    // Reversed so the first unit's layout is read last.
    std::vector<int32_t> order(xv.units().rbegin(), xv.units().rend());
    for (int32_t unit : order) {
        const int32_t r = layout(xv.session(), unit, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        if (r != XV_OK)
            return failWithEngine(unitLabel(xv, unit) + " the disc layout cannot be read", r);
    }
    return 0;
}

int followAndReport(const EngineAccess& xv, const char* what, int32_t source) {
    std::vector<RecorderResult> results;
    const int32_t state = followRecording(xv, &results);
    // A failed operation makes the exit code nonzero even if every unit reports XV_OK.
    int failed = state == XV_OK ? 0 : 1;
    for (const RecorderResult& result : results) {
        // A copy's source only reads, so it gets no line.
        if (result.unit == source) continue;
        const std::string label = unitLabel(xv, result.unit);
        if (result.state == XV_OK) {
            std::printf("%s %s\n", label.c_str(), what);
            continue;
        }
        failed = 1;
        std::printf("%s failed: %d %s\n", label.c_str(), result.state,
                    engineResultName(result.state));
    }
    std::fflush(stdout);
    // Reported after the per-unit lines, so they are printed even when the operation as a whole
    // failed.
    if (state != XV_OK) return failWithEngine("the recording failed", state);
    return failed;
}

}  // namespace vexa::tools
