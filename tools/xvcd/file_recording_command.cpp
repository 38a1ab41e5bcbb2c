// Discs recorded from one file on one recorder or several at once:
// `xvcd write-iso UNITS [--test] [--tao] [--multisession] [--speed N] IMAGE.iso`: a plain image
// of 2048-byte blocks as one data track, disc at once unless --tao, the disc closed unless
// --multisession leaves it open;
// `xvcd write-image UNITS [--test] [--speed N] IN.xvi`: an engine image file (`xvcd image`) on
// blank discs, track at once or disc at once as its disc was written, with its CD-TEXT.
#include <cstdio>
#include <string>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"

namespace vexa::tools {
namespace {

constexpr int32_t kNodes = 128;
constexpr int32_t kHighestSpeed = int32_t(0x80000000u);

struct FileRecording {
    const char* name;
    const char* usage;
    int32_t ordinal;
    bool writeModes;  // --tao and --multisession are taken
};
constexpr FileRecording kIsoImage{"write-iso",
                                  "UNITS [--test] [--tao] [--multisession] [--speed N] IMAGE.iso",
                                  XV_ORD_WRITE_ISO_IMAGE, true};
constexpr FileRecording kEngineImage{"write-image", "UNITS [--test] [--speed N] IN.xvi",
                                     XV_ORD_WRITE_IMAGE, false};

// The recording flags of the options, or -1 when they are not understood.
int32_t flagsOf(Args& args, const FileRecording& kind, int32_t* speed) {
    int32_t flags = XV_FLAG_DAO;
    if (takeFlag(args, "--test")) flags |= XV_FLAG_TEST;
    if (kind.writeModes && takeFlag(args, "--tao")) flags = (flags & ~XV_FLAG_DAO) | XV_FLAG_TAO;
    const bool open = kind.writeModes && takeFlag(args, "--multisession");
    flags |= open ? XV_FLAG_MULTISESSION : XV_FLAG_CLOSE_DISC;
    std::string text;
    if (takeOption(args, "--speed", &text)) {
        if (text.empty() || text.size() > 3 ||
            text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1)
            return -1;
        *speed = std::stoi(text);
    }
    return args.size() == 2 && args[1].rfind("--", 0) != 0 ? flags : -1;
}

int record(const Args& given, const FileRecording& kind) {
    Args args = given;
    int32_t speed = kHighestSpeed;
    const int32_t flags = flagsOf(args, kind, &speed);
    if (flags < 0) return fail(std::string("usage: xvcd ") + kind.name + " " + kind.usage);
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    if (int e = readRecorderLayouts(xv)) return e;
    const std::string path = enginePath(args[1]);
    const std::vector<int32_t>& units = xv.units();
    const int32_t r = xv.proc<XvWriteImageProc>(kind.ordinal)(
        xv.session(), int32_t(units.size()), units.data(), path.c_str(), speed, flags, kNodes);
    if (r != XV_STARTED) return failWithEngine("the recording cannot start", r);
    return followAndReport(xv, (flags & XV_FLAG_TEST) ? "test passed" : "recorded");
}

Registration isoRegistration("xvcd", kIsoImage.name, kIsoImage.usage,
                             [](const Args& args) { return record(args, kIsoImage); });
Registration imageRegistration("xvcd", kEngineImage.name, kEngineImage.usage,
                               [](const Args& args) { return record(args, kEngineImage); });

}  // namespace
}  // namespace vexa::tools
