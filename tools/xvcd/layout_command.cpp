// `xvcd layout UNIT`: the disc in a unit as the engine reads it, in the engine's numbers:
// "kind K", "media M", "status S", "free F", "tracks N", then one line per track record.
#include <cstdio>
#include <vector>

#include "tools/common/command.h"
#include "tools/xvcd/engine_access.h"

namespace vexa::tools {
namespace {

constexpr int32_t kBlankKind = 187;
constexpr int32_t kNoTrack = 69;
constexpr int32_t kStatusEmpty = 73, kStatusComplete = 74, kStatusIncomplete = 75;

struct Record {
    int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
};

// The disc status from what the exports give: blank, appendable (an invisible track record
// last) or complete.
int32_t statusOf(int32_t kind, const Record& last) {
    if (kind == kBlankKind) return kStatusEmpty;
    return last.mode == kNoTrack ? kStatusIncomplete : kStatusComplete;
}

int layout(const Args& args) {
    if (args.size() != 1) return fail("usage: xvcd layout UNIT");
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    int32_t kind = 0, media = 0, tracks = 0, end = 0, free = 0, carried1 = 0, carried2 = 0,
            leadIn = 0;
    const int32_t r = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
        xv.session(), xv.unit(), 0, &kind, &media, &tracks, &end, &free, &carried1, &carried2,
        &leadIn);
    if (r != XV_OK) return failWithEngine("the disc layout cannot be read", r);
    auto info = xv.proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO);
    std::vector<Record> records(size_t(tracks > 0 ? tracks : 0));
    for (int32_t i = 0; i < tracks; ++i) {
        Record& t = records[size_t(i)];
        info(xv.session(), i, &t.session, &t.mode, &t.pregap, &t.start, &t.length);
    }
    std::printf("kind %d\nmedia %d\nstatus %d\nfree %d\ntracks %d\n", kind, media,
                statusOf(kind, records.empty() ? Record{} : records.back()), free, tracks);
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& t = records[i];
        std::printf("track %zu session %d mode %d start %d length %d pregap %d\n", i + 1, t.session,
                    t.mode, t.start, t.length, t.pregap);
    }
    return 0;
}

Registration registration("xvcd", "layout", "UNIT", layout);

}  // namespace
}  // namespace vexa::tools
