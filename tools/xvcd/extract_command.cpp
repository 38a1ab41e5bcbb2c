// `xvcd extract UNIT TRACK OUT.wav | xvcd extract UNIT TRACK --raw OUT.bin`: one track of the
// disc into a WAV file (audio) or into its blocks as read. A progress bar on a terminal;
// Ctrl-C aborts, and the engine deletes the unfinished file.
#include <cstdio>
#include <string>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/worker_progress.h"

namespace vexa::tools {
namespace {

// The mode XvGetTrackInfo reports for a track number that is not on the disc; it is answered as
// XV_ERR_BAD_TRACK.
constexpr int32_t kNoTrack = 69;

int extract(const Args& given) {
    Args args = given;
    std::string rawFile;
    // With --raw and its value taken out, only UNIT and TRACK remain; the WAV form keeps OUT.wav
    // as a third argument.
    const bool raw = takeOption(args, "--raw", &rawFile);
    if (args.size() != (raw ? 2u : 3u)) {
        return fail(
            "usage: xvcd extract UNIT TRACK OUT.wav | xvcd extract UNIT TRACK --raw OUT.bin");
    }
    const std::string& number = args[1];
    // One or two digits only, so the std::stoi below cannot throw or overflow.
    if (number.empty() || number.size() > 2 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return failWithEngine("no track " + number, XV_ERR_BAD_TRACK);
    }
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    int32_t tracks = 0;
    // The layout is read into the session before any track is looked up; the track count itself is
    // not used after this call.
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
    // Mode 0 is audio: a WAV file takes only audio tracks, while --raw copies a track of any mode.
    if (!raw && mode != 0)
        return failWithEngine("track " + number + " is not audio", XV_ERR_SOURCE);
    const std::string path = enginePath(raw ? rawFile : args[2]);
    r = raw ? xv.proc<XvExtractRawProc>(XV_ORD_EXTRACT_RAW)(xv.session(), xv.unit(), start, length,
                                                            0, path.c_str(), 0)
            : xv.proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(xv.session(), xv.unit(), start,
                                                              length, 0, 0, 0, path.c_str(), 0);
    // Both calls start a worker and answer XV_STARTED; the result comes later from followWorker.
    if (r != XV_STARTED) return failWithEngine("the extraction cannot start", r);
    const int32_t state = followWorker(xv);
    if (state != XV_OK) return failWithEngine("the extraction failed", state);
    int32_t done = 0, total = 0;
    // The unit's progress state tells whether the worker had to zero-fill the end; this is only a
    // warning and the exit status stays 0.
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
