// `xvcd write-iso UNITS [--test] [--tao] [--multisession] [--speed N] IMAGE.iso`: a plain image
// file of 2048-byte blocks recorded as one data track on one recorder or several at once, disc
// at once unless --tao; the disc is closed unless --multisession leaves it open.
#include <cstdio>
#include <string>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"

namespace vexa::tools {
namespace {

constexpr int32_t kNodes = 128;
constexpr int32_t kHighestSpeed = int32_t(0x80000000u);
constexpr const char* kUsage = "UNITS [--test] [--tao] [--multisession] [--speed N] IMAGE.iso";

int writeIso(const Args& given) {
    Args args = given;
    int32_t flags = XV_FLAG_DAO;
    if (takeFlag(args, "--test")) flags |= XV_FLAG_TEST;
    if (takeFlag(args, "--tao")) flags = (flags & ~XV_FLAG_DAO) | XV_FLAG_TAO;
    flags |= takeFlag(args, "--multisession") ? XV_FLAG_MULTISESSION : XV_FLAG_CLOSE_DISC;
    int32_t speed = kHighestSpeed;
    std::string speedText;
    if (takeOption(args, "--speed", &speedText)) {
        if (speedText.empty() || speedText.size() > 3 ||
            speedText.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(speedText) < 1)
            return fail(std::string("usage: xvcd write-iso ") + kUsage);
        speed = std::stoi(speedText);
    }
    if (args.size() != 2 || args[1].rfind("--", 0) == 0)
        return fail(std::string("usage: xvcd write-iso ") + kUsage);
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    if (int e = readRecorderLayouts(xv)) return e;
    const std::string path = enginePath(args[1]);
    const std::vector<int32_t>& units = xv.units();
    const int32_t r = xv.proc<XvWriteIsoImageProc>(XV_ORD_WRITE_ISO_IMAGE)(
        xv.session(), int32_t(units.size()), units.data(), path.c_str(), speed, flags, kNodes);
    if (r != XV_STARTED) return failWithEngine("the recording cannot start", r);
    return followAndReport(xv, (flags & XV_FLAG_TEST) ? "test passed" : "recorded");
}

Registration registration("xvcd", "write-iso", kUsage, writeIso);

}  // namespace
}  // namespace vexa::tools
