// `xvcd copy SRC_UNIT UNITS [--test] [--speed N]`: the disc in one unit copied onto blank discs
// in one recorder or several at once, track at once or disc at once as the source was
// written, with its CD-TEXT where the recorders write it.
#include <string>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"

namespace vexa::tools {
namespace {

constexpr int32_t kNodes = 128;
constexpr int32_t kHighestSpeed = int32_t(0x80000000u);
constexpr int32_t kMeasurePregaps = 0x02;
constexpr const char* kUsage = "SRC_UNIT UNITS [--test] [--speed N]";

int copy(const Args& given) {
    Args args = given;
    int32_t flags = XV_FLAG_CLOSE_DISC | (takeFlag(args, "--test") ? XV_FLAG_TEST : 0);
    int32_t speed = kHighestSpeed;
    std::string text;
    if (takeOption(args, "--speed", &text)) {
        if (text.empty() || text.size() > 3 ||
            text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1)
            return fail(std::string("usage: xvcd copy ") + kUsage);
        speed = std::stoi(text);
    }
    if (args.size() != 2) return fail(std::string("usage: xvcd copy ") + kUsage);
    EngineAccess xv;
    if (int e = xv.open(args[0] + "," + args[1])) return e;
    const int32_t source = xv.units().front();
    const std::vector<int32_t> recorders(xv.units().begin() + 1, xv.units().end());
    // The source's layout last: the copy takes it from the session.
    const int32_t r = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
        xv.session(), source, kMeasurePregaps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr);
    if (r != XV_OK) return failWithEngine("the source disc cannot be read", r);
    const int32_t started = xv.proc<XvCopyDiscProc>(XV_ORD_COPY_DISC)(
        xv.session(), source, int32_t(recorders.size()), recorders.data(), speed, flags, kNodes);
    if (started != XV_STARTED) return failWithEngine("the copy cannot start", started);
    return followAndReport(xv, (flags & XV_FLAG_TEST) ? "test passed" : "recorded", source);
}

Registration registration("xvcd", "copy", kUsage, copy);

}  // namespace
}  // namespace vexa::tools
