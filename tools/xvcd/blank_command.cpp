// `xvcd blank UNITS [--full]`: blanks the rewritable discs of one recorder or several at once,
// minimally (the table of contents) or whole.
#include <cstdio>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"

namespace vexa::tools {
namespace {

constexpr int32_t kBlankMinimal = 0x01;
constexpr int32_t kBlankWhole = 0x03;

// The arguments are copied because takeFlag removes the flag from the list it is given.
int blankDiscs(const Args& given) {
    Args args = given;
    const bool full = takeFlag(args, "--full");
    if (args.size() != 1) return fail("usage: xvcd blank UNITS [--full]");
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    const std::vector<int32_t>& units = xv.units();
    // Every named unit is erased in one engine call. --full chooses the whole mode, and the
    // minimal mode is used otherwise.
    const int32_t r = xv.proc<XvEraseDiscProc>(XV_ORD_ERASE_DISC)(
        xv.session(), int32_t(units.size()), units.data(), full ? kBlankWhole : kBlankMinimal);
    // XV_ERR_LAYOUT is reported as a unit that cannot blank, and any other result as a failure to
    // start.
    if (r != XV_STARTED) {
        return failWithEngine(
            r == XV_ERR_LAYOUT ? "a unit is not a CD-RW recorder" : "blanking cannot start", r);
    }
    std::vector<RecorderResult> results;
    const int32_t state = followRecording(xv, &results);
    // Each recorder prints its own line. One failed recorder makes the exit code 1 even when the
    // overall state is XV_OK.
    int failed = 0;
    for (const RecorderResult& result : results) {
        const std::string label = unitLabel(xv, result.unit);
        if (result.state == XV_OK) {
            std::printf("%s blank\n", label.c_str());
        } else {
            failed = 1;
            std::printf("%s failed: %d %s\n", label.c_str(), result.state,
                        engineResultName(result.state));
        }
    }
    // The per-unit lines are flushed first so they come before the failure message. A failing
    // overall state wins over the exit code 1.
    std::fflush(stdout);
    if (state != XV_OK) return failWithEngine("blanking failed", state);
    return failed;
}

Registration registration("xvcd", "blank", "UNITS [--full]", blankDiscs);

}  // namespace
}  // namespace vexa::tools
