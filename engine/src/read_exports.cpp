/*
 * Runs the exported disc inquiry and reading calls against the engine singleton. withUnitIo checks
 * the session and unit numbers, then builds a UnitIo over the shared transport, the unit and the
 * session's per-unit slot, and passes it with the session to the work. withTrack adds the lookup
 * of a readable track and fails with XV_ERR_BAD_TRACK when there is none. Results pass back
 * unchanged, and outputs are written only through non-null pointers.
 */
#include "engine/src/read_exports.h"

#include "engine/include/xv/xv.h"
#include "engine/src/disc_layout.h"
#include "engine/src/engine.h"
#include "engine/src/track_read.h"

namespace vexa::xv {
namespace {

template <typename F>
int32_t withUnitIo(int32_t session, int32_t unit, F f) {
    Engine& e = Engine::instance();
    // A nonzero check result returns before any session or unit pointer is dereferenced.
    if (int32_t r = e.checkSessionUnit(session, unit)) return r;
    Session& s = *e.session(session);
    UnitIo io{*e.transport(), e.unit(unit), s.units[size_t(unit)]};
    return f(io, s);
}

template <typename F>
int32_t withTrack(int32_t session, int32_t unit, int32_t track, F f) {
    return withUnitIo(session, unit, [&](UnitIo& io, Session& s) -> int32_t {
        const Track* t = readableTrack(s, track);
        return t ? f(io, *t) : int32_t(XV_ERR_BAD_TRACK);
    });
}

// Callers may pass null for any value they do not want.
void put(int32_t* out, int32_t value) {
    if (out) *out = value;
}

}  // namespace

void putLayout(const DiscLayout& l, const LayoutOuts& outs) {
    put(outs.discKind, l.discKind);
    put(outs.mediaType, l.mediaType);
    put(outs.trackCount, l.trackCount);
    put(outs.endBlock, l.endBlock);
    put(outs.freeBlocks, l.freeBlocks);
    put(outs.carried1, l.carried1);
    put(outs.carried2, l.carried2);
}

int32_t readDiscLayoutExport(int32_t session, int32_t unit, int32_t flags, const LayoutOuts& outs) {
    // Cleared before validation, so even a failing call leaves the lead-in start at 0.
    put(outs.leadInStart, 0);
    return withUnitIo(session, unit, [&](UnitIo& io, Session& s) -> int32_t {
        int32_t leadIn = 0;
        const int32_t r = readDiscLayout(io, s, flags, &leadIn);
        if (r != XV_OK) return r;
        // readDiscLayout stores its result in the session, so the outs are read from there.
        putLayout(s.layout, outs);
        put(outs.leadInStart, leadIn);
        return XV_OK;
    });
}

int32_t openTrackReadExport(int32_t session, int32_t unit, int32_t track, int32_t mode) {
    return withTrack(session, unit, track, [&](UnitIo& io, const Track& t) {
        return openTrackRead(io, t, uint32_t(mode));
    });
}

int32_t closeTrackReadExport(int32_t session, int32_t unit, int32_t track) {
    return withTrack(session, unit, track,
                     [&](UnitIo& io, const Track& t) { return closeTrackRead(io, t); });
}

int32_t readBlocksExport(int32_t session, int32_t unit, int32_t track, int32_t block, int32_t count,
                         void* buffer, bool withC2) {
    return withTrack(session, unit, track, [&](UnitIo& io, const Track& t) -> int32_t {
        // These checks run only after the track lookup, so a bad track reports XV_ERR_BAD_TRACK
        // before any block argument is judged.
        if (!buffer || count < 1 || count > kMaxReadBlocks || block < 0) return XV_ERR_INDEX;
        auto* out = static_cast<uint8_t*>(buffer);
        return withC2 ? readTrackBlocksC2(io, t, block, count, out)
                      : readTrackBlocks(io, t, block, count, out);
    });
}

int32_t extractExport(int32_t session, const Extraction& request) {
    Engine& e = Engine::instance();
    // Validates directly rather than through withUnitIo, because startExtraction takes the
    // transport, unit and whole session itself.
    if (int32_t r = e.checkSessionUnit(session, request.unit)) return r;
    // An empty output path fails before any extraction is started.
    if (!request.path.size()) return XV_ERR_OUTPUT;
    return startExtraction(*e.transport(), e.unit(request.unit), *e.session(session), request);
}

}  // namespace vexa::xv
