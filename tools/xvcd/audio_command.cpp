// `xvcd audio UNITS [--test] [--tao] [--speed N] [--cdtext FILE] [--verify] FILE...`: an
// audio CD from MP3, WAV and WMA files on one recorder or several at once, disc at once unless
// --tao, closed. --cdtext gives the CD-TEXT as lines of `title|performer|third` (UTF-8), the
// disc's first, then one per track; recorders that write CD-TEXT put it into the lead-in of a
// disc-at-once recording. --verify reads each disc back after a real recording and compares
// it with the sources.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "tools/common/command.h"
#include "tools/xvcd/cd_text_lines.h"
#include "tools/xvcd/engine_access.h"
#include "tools/xvcd/recording_progress.h"

namespace vexa::tools {
namespace {

constexpr int32_t kPregap = 150;
constexpr int32_t kNodes = 128;
constexpr int32_t kHighestSpeed = int32_t(0x80000000u);

struct Extension {
    const char* text;
    int32_t trackFlags;
};
constexpr Extension kExtensions[] = {
    {".wav", XV_TRACK_WAVE}, {".mp3", XV_TRACK_MP3}, {".wma", XV_TRACK_WMA}};

int32_t trackFlagsOf(const std::string& file) {
    std::string lower = file;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const Extension& e : kExtensions) {
        const size_t n = std::char_traits<char>::length(e.text);
        if (lower.size() > n && lower.compare(lower.size() - n, n, e.text) == 0)
            return e.trackFlags;
    }
    return XV_TRACK_UNKNOWN_KIND;
}

struct AudioRequest {
    int32_t flags = XV_FLAG_DAO | XV_FLAG_CLOSE_DISC;
    int32_t speed = kHighestSpeed;
    bool verify = false;
    std::string cdTextFile;
    std::vector<std::string> files;
};

constexpr const char* kUsage =
    "UNITS [--test] [--tao] [--speed N] [--cdtext FILE] [--verify] FILE...";

// Puts the CD-TEXT of the lines file into the session, through the first recorder.
int setCdText(const EngineAccess& xv, const std::string& file) {
    const auto host = fs::toHost(enginePath(file));
    std::ifstream in(host ? *host : std::filesystem::path(), std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) return fail("cannot read " + file);
    const CdTextLists lists = listsFromLines(text.str());
    const int32_t r =
        xv.proc<XvSetCdTextProc>(XV_ORD_SET_CD_TEXT)(xv.session(), xv.unit(), lists.titles.c_str(),
                                                     lists.performers.c_str(), lists.third.c_str());
    if (r != XV_OK) return failWithEngine("the CD-TEXT cannot be set", r);
    return 0;
}

// Composes the list and runs it: 0 when every recorder succeeded.
int runList(const EngineAccess& xv, const AudioRequest& request, int32_t flags, const char* what) {
    const std::vector<int32_t>& units = xv.units();
    int32_t r = xv.proc<XvBeginTrackListProc>(XV_ORD_BEGIN_TRACK_LIST)(
        xv.session(), int32_t(units.size()), units.data(), request.speed, flags);
    if (r != XV_OK) {
        return failWithEngine(
            r == XV_ERR_SOURCE ? "the disc cannot be written" : "the list cannot be begun", r);
    }
    auto add = xv.proc<XvAddTrackProc>(XV_ORD_ADD_TRACK);
    for (const std::string& file : request.files) {
        const std::string path = enginePath(file);
        r = add(xv.session(), path.c_str(), trackFlagsOf(file), kPregap, nullptr);
        if (r != XV_OK) return failWithEngine(file + ": the file cannot be recorded", r);
    }
    r = xv.proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(xv.session(), kNodes);
    if (r != XV_STARTED) return failWithEngine("the recording cannot start", r);
    return followAndReport(xv, what);
}

bool parse(Args args, AudioRequest* request, std::string* units) {
    if (takeFlag(args, "--test")) request->flags |= XV_FLAG_TEST;
    if (takeFlag(args, "--tao")) request->flags = (request->flags & ~XV_FLAG_DAO) | XV_FLAG_TAO;
    request->verify = takeFlag(args, "--verify");
    takeOption(args, "--cdtext", &request->cdTextFile);
    std::string speed;
    if (takeOption(args, "--speed", &speed)) {
        if (speed.empty() || speed.size() > 3 ||
            speed.find_first_not_of("0123456789") != std::string::npos)
            return false;
        request->speed = std::stoi(speed);
        if (request->speed < 1) return false;
    }
    if (args.size() < 2) return false;
    for (const std::string& a : args) {
        if (a.rfind("--", 0) == 0) return false;
    }
    *units = args[0];
    request->files.assign(args.begin() + 1, args.end());
    return true;
}

int audio(const Args& args) {
    AudioRequest request;
    std::string units;
    if (!parse(args, &request, &units)) {
        return fail(std::string("usage: xvcd audio ") + kUsage);
    }
    EngineAccess xv;
    if (int e = xv.open(units)) return e;
    if (int e = readRecorderLayouts(xv)) return e;
    if (!request.cdTextFile.empty()) {
        if (int e = setCdText(xv, request.cdTextFile)) return e;
    }
    const bool test = request.flags & XV_FLAG_TEST;
    if (int e = runList(xv, request, request.flags, test ? "test passed" : "recorded")) return e;
    if (!request.verify || test) return 0;
    return runList(xv, request, request.flags | XV_FLAG_COMPARE, "matches its sources");
}

Registration registration("xvcd", "audio", kUsage, audio);

}  // namespace
}  // namespace vexa::tools
