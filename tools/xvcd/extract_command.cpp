// `xvcd extract UNIT TRACK OUT.wav | xvcd extract UNIT TRACK --raw OUT.bin`: one track of the
// disc into a WAV file (audio) or into its blocks as read. A progress bar on a terminal;
// Ctrl-C aborts, and the engine deletes the unfinished file.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"

namespace vexa::tools {
namespace {

constexpr auto kPollPause = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
constexpr int32_t kNoTrack = 69;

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

// Polls the worker to its end, passing an interrupt on as an abort: the final state.
int32_t follow(const EngineAccess& xv) {
    auto progress = xv.proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    const bool bar = isatty(STDERR_FILENO);
    int32_t done = 0, total = 0, state;
    while ((state = progress(xv.session(), gInterrupted, &done, &total)) == XV_RUNNING) {
        if (bar) drawProgress(done, total);
        std::this_thread::sleep_for(kPollPause);
    }
    if (bar) {
        drawProgress(state == XV_OK ? total : done, total);
        std::fputc('\n', stderr);
    }
    return state;
}

int extract(const Args& given) {
    Args args = given;
    std::string rawFile;
    const bool raw = takeOption(args, "--raw", &rawFile);
    if (args.size() != (raw ? 2u : 3u)) {
        return fail(
            "usage: xvcd extract UNIT TRACK OUT.wav | xvcd extract UNIT TRACK --raw OUT.bin");
    }
    const std::string& number = args[1];
    if (number.empty() || number.size() > 2 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return failWithEngine("no track " + number, XV_ERR_BAD_TRACK);
    }
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    int32_t tracks = 0;
    int32_t r = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
        xv.session(), xv.unit(), 0, nullptr, nullptr, &tracks, nullptr, nullptr, nullptr, nullptr,
        nullptr);
    if (r != XV_OK) return failWithEngine("the disc layout cannot be read", r);
    int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
    r = xv.proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(
        xv.session(), std::stoi(number) - 1, &session, &mode, &pregap, &start, &length);
    if (r != XV_OK || mode == kNoTrack) {
        return failWithEngine("no track " + number, XV_ERR_BAD_TRACK);
    }
    if (!raw && mode != 0)
        return failWithEngine("track " + number + " is not audio", XV_ERR_SOURCE);
    const std::string path = enginePath(raw ? rawFile : args[2]);
    r = raw ? xv.proc<XvExtractRawProc>(XV_ORD_EXTRACT_RAW)(xv.session(), xv.unit(), start, length,
                                                            0, path.c_str(), 0)
            : xv.proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(xv.session(), xv.unit(), start,
                                                              length, 0, 0, 0, path.c_str(), 0);
    if (r != XV_STARTED) return failWithEngine("the extraction cannot start", r);
    auto previous = std::signal(SIGINT, onInterrupt);
    const int32_t state = follow(xv);
    std::signal(SIGINT, previous);
    if (state != XV_OK) return failWithEngine("the extraction failed", state);
    int32_t done = 0, total = 0;
    if (xv.proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(xv.session(), xv.unit(), &done,
                                                                 &total) == XV_ZERO_FILLED) {
        std::fprintf(stderr, "the last two blocks could not be read and were written as zeros\n");
    }
    return 0;
}

Registration registration("xvcd", "extract", "UNIT TRACK OUT.wav | UNIT TRACK --raw OUT.bin",
                          extract);

}  // namespace
}  // namespace vexa::tools
