// `xvcd image UNIT OUT.xvi`: the disc in a unit into an engine image file (layout, pregaps,
// CD-TEXT and every track's blocks). A progress bar on a terminal; Ctrl-C aborts, and the
// engine deletes the unfinished file.
#include <cstdio>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/worker_progress.h"

namespace vexa::tools {
namespace {

// XvReadDiscLayout measures the pregaps: the image carries them as they are on the disc.
constexpr int32_t kMeasurePregaps = 0x02;

int image(const Args& args) {
    if (args.size() != 2) return fail("usage: xvcd image UNIT OUT.xvi");
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    int32_t r = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
        xv.session(), xv.unit(), kMeasurePregaps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr);
    if (r != XV_OK) return failWithEngine("the disc layout cannot be read", r);
    const std::string path = enginePath(args[1]);
    r = xv.proc<XvDiscToImageProc>(XV_ORD_DISC_TO_IMAGE)(xv.session(), xv.unit(), path.c_str(), 0);
    if (r != XV_STARTED) return failWithEngine("the image file cannot be written", r);
    const int32_t state = followWorker(xv);
    if (state != XV_OK) return failWithEngine("the image file was not written", state);
    int32_t done = 0, total = 0;
    const int32_t unitState = xv.proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(
        xv.session(), xv.unit(), &done, &total);
    if (unitState < 0) return failWithEngine("the disc cannot be read", unitState);
    if (unitState == XV_ZERO_FILLED) {
        std::fprintf(stderr, "the last two blocks of a track could not be read and are zeros\n");
    }
    return 0;
}

Registration registration("xvcd", "image", "UNIT OUT.xvi", image);

}  // namespace
}  // namespace vexa::tools
