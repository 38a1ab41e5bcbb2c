// The export table. Every export runs in one guard (export_guard.h), checks its arguments first
// and leaves the session unchanged when they are bad.
#include <algorithm>
#include <cstring>

#include "engine/include/xv/xv.h"
#include "engine/src/cd_text_exports.h"
#include "engine/src/data_writes.h"
#include "engine/src/engine.h"
#include "engine/src/export_guard.h"
#include "engine/src/image_exports.h"
#include "engine/src/import_session.h"
#include "engine/src/mastered.h"
#include "engine/src/pregap.h"
#include "engine/src/read_exports.h"
#include "engine/src/unit_queries.h"
#include "engine/src/write_exports.h"
#include "platform/module/module.h"

namespace vexa::xv {
namespace {

// Shorthand for the engine singleton, which every export goes through.
Engine& engine() {
    return Engine::instance();
}

template <typename F>
int32_t withUnit(int32_t unit, F f) {
    // checkUnit must pass first, because Engine::unit indexes the table without a bounds check.
    if (int32_t r = engine().checkUnit(unit)) return r;
    return f(engine().unit(unit));
}

template <typename F>
int32_t withSessionUnit(int32_t session, int32_t unit, F f) {
    // After checkSessionUnit passes, session() is non-null and the unit index is below
    // kSessionUnits, so both the dereference and the slot index are within range.
    if (int32_t r = engine().checkSessionUnit(session, unit)) return r;
    Session& s = *engine().session(session);
    return f(s, engine().unit(unit), s.units[size_t(unit)]);
}

// list is a pointer to one of Unit's speed lists. Copying runs through the first zero, including
// it, and searches only up to the next-to-last entry. For {24, 16, 8, 0, …} four values are
// copied. With no zero in that range, the copy runs through the last entry, however it ends. A
// null out only validates the unit.
int32_t copySpeeds(int32_t unit, SpeedList Unit::*list, int32_t* out) {
    return withUnit(unit, [&](Unit& u) {
        const SpeedList& speeds = u.*list;
        if (out) {
            auto end = std::find(speeds.begin(), speeds.end() - 1, 0);
            std::copy(speeds.begin(), end + 1, out);
        }
        return XV_OK;
    });
}

// A recorder list: 1..48 unit numbers, each with a slot in the session.
int32_t checkUnitList(int32_t count, const int32_t* units) {
    // The count must be from 1 to kSessionUnits, and the array must not be null.
    if (!units || count < 1 || count > int32_t(kSessionUnits)) return XV_ERR_BAD_UNIT;
    for (int32_t i = 0; i < count; ++i) {
        // Each entry must exist in the unit table and have a session slot. Repeated unit numbers
        // are not rejected here.
        if (engine().checkUnit(units[i]) || units[i] >= int32_t(kSessionUnits)) {
            return XV_ERR_BAD_UNIT;
        }
    }
    return 0;
}

// Checks of an operation in a session that may not hold another one.
int32_t checkIdleSession(int32_t session) {
    if (!engine().hasUnitTable()) return XV_ERR_SEQUENCE;
    Session* s = engine().session(session);
    if (!s) return XV_ERR_BAD_SESSION;
    // A busy session answers XV_ERR_RUNNING here. XvCopySession and XvFreeSession answer
    // XV_ERR_SESSION_BUSY for the same condition.
    return s->holdsOperation() ? XV_ERR_RUNNING : 0;
}

// The check order decides which code wins. For example, a busy session given a bad unit list
// answers XV_ERR_BAD_UNIT, not XV_ERR_RUNNING.
int32_t checkRecording(int32_t session, int32_t count, const int32_t* units) {
    if (!engine().hasUnitTable()) return XV_ERR_SEQUENCE;
    if (!engine().session(session)) return XV_ERR_BAD_SESSION;
    if (int32_t r = checkUnitList(count, units)) return r;
    return checkIdleSession(session);
}

int32_t checkCdTextUnit(int32_t session, int32_t unit) {
    return withSessionUnit(session, unit, [](Session&, Unit& u, UnitSlot&) {
        // After the usual session and unit checks, the unit must have its cdTextRead flag set, or
        // the call answers XV_ERR_NO_CDTEXT.
        return u.cdTextRead ? 0 : XV_ERR_NO_CDTEXT;
    });
}

// The four volume texts of mastered data; a null text is empty.
std::array<std::string, 4> masteringTexts(const char* label, const char* publisher,
                                          const char* preparer, const char* application) {
    const auto text = [](const char* t) { return std::string(t ? t : ""); };
    // The array order is label, publisher, preparer, application. The mastering exports pass it on
    // in that order.
    return {text(label), text(publisher), text(preparer), text(application)};
}

}  // namespace
}  // namespace vexa::xv

using namespace vexa::xv;

extern "C" {

int32_t XvInit(int32_t transport) {
    return guarded([&]() -> int32_t {
        Engine& e = engine();
        // This is checked before a transport is opened, so a second one is not created only for
        // Engine::open to refuse it.
        if (e.transport()) return XV_ERR_SEQUENCE;
        // Any transport value other than XV_TRANSPORT_ASPI selects the helper transport.
        return e.open(transport == XV_TRANSPORT_ASPI ? openAspiTransport() : openHelperTransport());
    });
}

int32_t XvExit(void) {
    return guarded([&]() -> int32_t { return engine().close(); });
}

int32_t XvScanUnits(void) {
    return guarded([&]() -> int32_t { return engine().scan(systemDriveLetters()); });
}

int32_t XvGetUnit(int32_t index) {
    return guarded([&]() -> int32_t {
        if (!engine().hasUnitTable()) return XV_ERR_SEQUENCE;
        // A valid index is answered unchanged, so callers get the unit number itself.
        return index >= 0 && index < engine().unitCount() ? index : XV_ERR_INDEX;
    });
}

int32_t XvNewSession(void) {
    return guarded([&]() -> int32_t { return engine().newSession(); });
}

int32_t XvFreeSession(int32_t session) {
    return guarded([&]() -> int32_t { return engine().freeSession(session); });
}

int32_t XvCopySession(int32_t source, int32_t target) {
    return guarded([&]() -> int32_t {
        if (!engine().hasUnitTable()) return XV_ERR_SEQUENCE;
        Session* from = engine().session(source);
        Session* to = engine().session(target);
        if (!from || !to) return XV_ERR_BAD_SESSION;
        // Both sessions must be idle, since copyFrom would overwrite state a worker may be using.
        if (from->holdsOperation() || to->holdsOperation()) return XV_ERR_SESSION_BUSY;
        // Copying a session onto itself is a no-op that still answers XV_OK.
        if (from != to) to->copyFrom(*from);
        return XV_OK;
    });
}

int32_t XvGetUnitName(int32_t unit, char* name) {
    return guarded([&]() -> int32_t {
        return withUnit(unit, [&](Unit& u) {
            // The name is copied with its terminating zero, and the length without it is returned.
            // For "ABC", four bytes are written and 3 is returned. A null buffer turns the call
            // into a length query.
            if (name) std::memcpy(name, u.name.c_str(), u.name.size() + 1);
            return int32_t(u.name.size());
        });
    });
}

int32_t XvGetUnitType(int32_t unit) {
    // unitType is passed straight to withUnit as its callback, so only the unit-index check runs
    // first.
    return guarded([&]() -> int32_t { return withUnit(unit, unitType); });
}

int32_t XvGetUnitBus(int32_t unit) {
    return guarded([&]() -> int32_t { return withUnit(unit, [](Unit& u) { return u.bus; }); });
}

int32_t XvGetUnitAddress(int32_t unit) {
    return guarded(
        [&]() -> int32_t { return withUnit(unit, [](Unit& u) { return int32_t(u.address); }); });
}

int32_t XvGetReadSpeeds(int32_t unit, int32_t* speeds) {
    return guarded([&]() -> int32_t { return copySpeeds(unit, &Unit::readSpeeds, speeds); });
}

int32_t XvGetWriteSpeeds(int32_t unit, int32_t* speeds) {
    return guarded([&]() -> int32_t { return copySpeeds(unit, &Unit::writeSpeeds, speeds); });
}

int32_t XvGetRewriteSpeeds(int32_t unit, int32_t* speeds) {
    return guarded([&]() -> int32_t { return copySpeeds(unit, &Unit::rewriteSpeeds, speeds); });
}

int32_t XvLockMedium(int32_t session, int32_t unit, int32_t lock) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [&](Session&, Unit& u, UnitSlot& slot) {
            // Any nonzero lock value locks the medium, and zero unlocks it.
            return lockMedium(*engine().transport(), u, slot, lock != 0);
        });
    });
}

int32_t XvTestUnitReady(int32_t session, int32_t unit) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [](Session&, Unit& u, UnitSlot& slot) {
            return testUnitReady(*engine().transport(), u, slot);
        });
    });
}

int32_t XvLoadEject(int32_t session, int32_t unit, uint32_t action) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [&](Session&, Unit& u, UnitSlot& slot) {
            return loadEject(*engine().transport(), u, slot, action);
        });
    });
}

int32_t XvReadImageLayout(int32_t session, const char* path, int32_t* discKind, int32_t* mediaType,
                          int32_t* trackCount, int32_t* endBlock, int32_t* freeBlocks,
                          int32_t* carried1, int32_t* carried2) {
    return guarded([&]() -> int32_t {
        // Uses the same output block as XvReadDiscLayout, with the last field, the lead-in start,
        // left null because an image file has none.
        return readImageLayoutExport(
            session, path,
            {discKind, mediaType, trackCount, endBlock, freeBlocks, carried1, carried2, nullptr});
    });
}

int32_t XvReadDiscLayout(int32_t session, int32_t unit, int32_t flags, int32_t* discKind,
                         int32_t* mediaType, int32_t* trackCount, int32_t* endBlock,
                         int32_t* freeBlocks, int32_t* carried1, int32_t* carried2,
                         int32_t* leadInStart) {
    return guarded([&]() -> int32_t {
        // The eighth output is the lead-in start, which readDiscLayout fills only for a blank
        // disc.
        return readDiscLayoutExport(session, unit, flags,
                                    {discKind, mediaType, trackCount, endBlock, freeBlocks,
                                     carried1, carried2, leadInStart});
    });
}

int32_t XvGetTrackInfo(int32_t session, int32_t track, int32_t* discSession, int32_t* mode,
                       int32_t* pregap, int32_t* start, int32_t* length) {
    // Needs only a valid session, not a unit. The track index is zero-based, and its limit is the
    // smaller of trackCount and kTrackRecords, so a layout reporting more tracks than there are
    // records is capped.
    return guarded([&]() -> int32_t {
        Session* s = engine().session(session);
        if (!s) return XV_ERR_BAD_SESSION;
        if (track < 0 || track >= std::min<int32_t>(s->layout.trackCount, kTrackRecords)) {
            return XV_ERR_BAD_TRACK;
        }
        const Track& t = s->tracks[size_t(track)];
        if (discSession) *discSession = t.session;
        if (mode) *mode = t.mode;
        // Pregaps live in their own per-session array under the same index. They are filled only
        // when the layout was read with pregap measuring.
        if (pregap) *pregap = s->pregaps[size_t(track)];
        if (start) *start = t.start;
        if (length) *length = t.length;
        return XV_OK;
    });
}

int32_t XvDiscToImage(int32_t session, int32_t unit, const char* path, int32_t flags) {
    return guarded([&]() -> int32_t { return discToImageExport(session, unit, path, flags); });
}

int32_t XvWriteImage(int32_t session, int32_t count, const int32_t* units, const char* path,
                     int32_t speed, int32_t flags, int32_t nodes) {
    return guarded([&]() -> int32_t {
        // The recorder list and the idle check run here, before any work is handed on.
        if (int32_t r = checkRecording(session, count, units)) return r;
        return writeImageExport(session, count, units, path, speed, flags, nodes);
    });
}

int32_t XvCopyDisc(int32_t session, int32_t sourceUnit, int32_t count, const int32_t* units,
                   int32_t speed, int32_t flags, int32_t nodes) {
    return guarded([&]() -> int32_t {
        // The source unit is checked first, so a bad source is reported before any fault in the
        // recorder list.
        if (int32_t r = engine().checkSessionUnit(session, sourceUnit)) return r;
        if (int32_t r = checkRecording(session, count, units)) return r;
        return copyDiscExport(session, sourceUnit, count, units, speed, flags, nodes);
    });
}

int32_t XvOpenTrackRead(int32_t session, int32_t unit, int32_t track, int32_t mode) {
    return guarded([&]() -> int32_t { return openTrackReadExport(session, unit, track, mode); });
}

int32_t XvReadBlocks(int32_t session, int32_t unit, int32_t track, int32_t block, int32_t count,
                     void* buffer) {
    return guarded([&]() -> int32_t {
        // The last argument is false here and true in XvReadBlocksC2; otherwise the two exports
        // behave the same.
        return readBlocksExport(session, unit, track, block, count, buffer, false);
    });
}

// The fourth argument is accepted for the export's signature and ignored.
int32_t XvCloseTrackRead(int32_t session, int32_t unit, int32_t track, int32_t) {
    return guarded([&]() -> int32_t { return closeTrackReadExport(session, unit, track); });
}

int32_t XvGetProgress(int32_t session, int32_t abort, int32_t* done, int32_t* total) {
    return guarded([&]() -> int32_t {
        Session* s = engine().session(session);
        if (!s) return XV_ERR_BAD_SESSION;
        // A nonzero abort asks the running operation to stop. The progress counts are still
        // returned.
        return getProgress(*s, abort != 0, done, total);
    });
}

int32_t XvGetUnitProgress(int32_t session, int32_t unit, int32_t* done, int32_t* total) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [&](Session& s, Unit&, UnitSlot& slot) {
            // done comes from this unit's own count, while total is the whole operation's block
            // count shared by every unit.
            if (done) *done = slot.blocksDone;
            if (total) *total = s.operation.totalBlocks;
            // The answer is the unit's state: XV_RUNNING while its worker runs, then its result
            // code.
            return slot.state.load();
        });
    });
}

int32_t XvGetLastSense(int32_t session, int32_t unit, uint8_t* cdb, uint8_t* sense) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [&](Session&, Unit&, UnitSlot& slot) {
            // Takes a copy of the last failed command and sense, then copies the whole fixed-size
            // arrays, so the caller's buffers must hold their full length.
            const FailedCommand last = slot.command.snapshot();
            if (cdb) std::copy(last.cdb.begin(), last.cdb.end(), cdb);
            if (sense) std::copy(last.sense.begin(), last.sense.end(), sense);
            return XV_OK;
        });
    });
}

int32_t XvClaimUnit(int32_t unit, int32_t claim) {
    return guarded([&]() -> int32_t {
        if (!engine().hasUnitTable()) return XV_ERR_SEQUENCE;
        // A unit table exists only while a transport is open, since close drops both, so
        // transport() is non-null here. Claiming works only through the helper transport.
        if (engine().transport()->kind() != XV_TRANSPORT_HELPER) return XV_ERR_TRANSPORT;
        return withUnit(
            unit, [&](Unit& u) { return engine().transport()->claim(u.address, claim != 0); });
    });
}

int32_t XvWriteIsoImage(int32_t session, int32_t count, const int32_t* units, const char* path,
                        int32_t speed, int32_t flags, int32_t nodes) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkRecording(session, count, units)) return r;
        return writeIsoImageExport(session, count, units, path, speed, flags, nodes);
    });
}

int32_t XvBeginTrackList(int32_t session, int32_t count, const int32_t* units, int32_t speed,
                         int32_t flags) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkRecording(session, count, units)) return r;
        return beginTrackListExport(session, count, units, speed, flags);
    });
}

int32_t XvAddTrack(int32_t session, const char* path, int32_t trackFlags, int32_t pregap,
                   const char* isrc) {
    // No argument check happens here. addTrackExport is given the session handle as it stands.
    return guarded(
        [&]() -> int32_t { return addTrackExport(session, path, trackFlags, pregap, isrc); });
}

int32_t XvWriteTrackList(int32_t session, int32_t nodes) {
    return guarded([&]() -> int32_t {
        // Only the session is checked here. The recorders come from the earlier XvBeginTrackList.
        if (int32_t r = checkIdleSession(session)) return r;
        return writeTrackListExport(session, nodes);
    });
}

int32_t XvGetUnitClass(int32_t unit) {
    return guarded([&]() -> int32_t { return withUnit(unit, unitClass); });
}

int32_t XvReadBlocksC2(int32_t session, int32_t unit, int32_t track, int32_t block, int32_t count,
                       void* buffer) {
    return guarded([&]() -> int32_t {
        return readBlocksExport(session, unit, track, block, count, buffer, true);
    });
}

int32_t XvGetUnitFamily(int32_t unit) {
    return guarded([&]() -> int32_t { return withUnit(unit, [](Unit& u) { return u.family; }); });
}

// The second argument is ignored, and the sense bytes are classified for this unit.
int32_t XvClassifySense(int32_t unit, int32_t, const uint8_t* sense) {
    return guarded([&]() -> int32_t {
        return withUnit(unit, [&](Unit& u) { return classifySense(u, sense); });
    });
}

int32_t XvSendCommand(int32_t session, int32_t unit, int32_t cdbLength, const uint8_t* cdb,
                      int32_t dataLength, void* buffer, int32_t direction, int32_t timeoutMs) {
    return guarded([&]() -> int32_t {
        return withSessionUnit(session, unit, [&](Session&, Unit& u, UnitSlot& slot) {
            // Sends a caller-built command through the same per-unit path, so its failure shows up
            // in XvGetLastSense like any other.
            return sendCommand(*engine().transport(), u, slot, cdbLength, cdb, dataLength, buffer,
                               direction, timeoutMs);
        });
    });
}

int32_t XvWriteMastered(int32_t session, int32_t count, const int32_t* units, void* mastering,
                        int32_t trackFlags, const char* label, const char* publisher,
                        const char* preparer, const char* application, int32_t speed, int32_t flags,
                        int32_t nodes) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkRecording(session, count, units)) return r;
        // The four volume texts are copied into strings before the export runs, so null pointers
        // reach it as empty texts.
        return writeMasteredExport({session, count, units, mastering, trackFlags,
                                    masteringTexts(label, publisher, preparer, application), speed,
                                    flags, nodes});
    });
}

int32_t XvEraseDisc(int32_t session, int32_t count, const int32_t* units, int32_t flags) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkRecording(session, count, units)) return r;
        // eraseDiscExport starts the operation whose worker runs runErase.
        return eraseDiscExport(session, count, units, flags);
    });
}

int32_t XvExtractWave(int32_t session, int32_t unit, int32_t start, int32_t count, int32_t, int32_t,
                      int32_t readMode, const char* path, int32_t flags) {
    return guarded([&]() -> int32_t {
        // The fifth and sixth arguments are ignored. The true flag selects wave output, and a null
        // path becomes an empty string.
        return extractExport(
            session, {unit, start, count, readMode, uint32_t(flags), true, path ? path : ""});
    });
}

int32_t XvExtractRaw(int32_t session, int32_t unit, int32_t start, int32_t count, int32_t readMode,
                     const char* path, int32_t flags) {
    return guarded([&]() -> int32_t {
        // Same as XvExtractWave, with false selecting raw output.
        return extractExport(
            session, {unit, start, count, readMode, uint32_t(flags), false, path ? path : ""});
    });
}

int32_t XvMasterToIso(int32_t session, void* mastering, const char* path, int32_t trackFlags,
                      const char* label, const char* publisher, const char* preparer,
                      const char* application, int32_t flags) {
    return guarded([&]() -> int32_t {
        // The last field, false, writes the mastered data as an ISO file. XvMasterToImage passes
        // true.
        return masterToFileExport({session, mastering, path ? path : "", trackFlags,
                                   masteringTexts(label, publisher, preparer, application), flags,
                                   false});
    });
}

int32_t XvMasterToImage(int32_t session, void* mastering, const char* path, int32_t trackFlags,
                        const char* label, const char* publisher, const char* preparer,
                        const char* application, int32_t flags) {
    return guarded([&]() -> int32_t {
        return masterToFileExport({session, mastering, path ? path : "", trackFlags,
                                   masteringTexts(label, publisher, preparer, application), flags,
                                   true});
    });
}

int32_t XvImportSession(int32_t session, void* mastering, int32_t unit, int32_t flags,
                        int32_t track) {
    // All checks are left to importSessionExport.
    return guarded(
        [&]() -> int32_t { return importSessionExport(session, mastering, unit, flags, track); });
}

int32_t XvGetCdTextSupport(int32_t unit) {
    // cdTextSupport is used as withUnit's callback, so only the unit index is checked.
    return guarded([&]() -> int32_t { return withUnit(unit, cdTextSupport); });
}

int32_t XvReadCdText(int32_t session, int32_t unit) {
    return guarded([&]() -> int32_t {
        // readCdTextExport runs only once checkCdTextUnit has accepted the session and unit.
        if (int32_t r = checkCdTextUnit(session, unit)) return r;
        return readCdTextExport(session, unit);
    });
}

int32_t XvGetCdText(int32_t session, int32_t unit, char* titles, char* performers, char* third) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkCdTextUnit(session, unit)) return r;
        // After the unit passes the check, the texts are read from the session, so the unit number
        // does not reach getCdTextExport.
        return getCdTextExport(session, titles, performers, third);
    });
}

int32_t XvSetCdText(int32_t session, int32_t unit, const char* titles, const char* performers,
                    const char* third) {
    return guarded([&]() -> int32_t {
        if (int32_t r = checkCdTextUnit(session, unit)) return r;
        // As in XvGetCdText, only the session reaches setCdTextExport after the unit check.
        return setCdTextExport(session, titles, performers, third);
    });
}

int32_t XvSetMessageHook(XvMessageHook hook) {
    return guarded([&]() -> int32_t {
        // Needs no transport, unit table or session, so it can be called at any time.
        setMessagePump(hook);
        return XV_OK;
    });
}

// Each entry names the header's type of its export: the static_cast does not compile unless the
// export's signature is exactly that type.
#define XV_ENTRY(ordinal, fn, Proc) \
    { ordinal, reinterpret_cast<void (*)(void)>(static_cast<Proc>(&fn)) }

// Namespace-scope const objects have internal linkage by default. The extern, together with
// default visibility, makes the table a symbol other modules can look up.
__attribute__((visibility("default"))) extern const OrdinalEntry OrdinalTable[];
// Ordinals resolve to the entry points listed here. XvGetSpeedsProc and XvMasterToFileProc each
// serve two exports with the same signature, and the {0, nullptr} entry ends the table.
const OrdinalEntry OrdinalTable[] = {
    XV_ENTRY(XV_ORD_INIT, XvInit, XvInitProc),
    XV_ENTRY(XV_ORD_EXIT, XvExit, XvExitProc),
    XV_ENTRY(XV_ORD_SCAN_UNITS, XvScanUnits, XvScanUnitsProc),
    XV_ENTRY(XV_ORD_GET_UNIT, XvGetUnit, XvGetUnitProc),
    XV_ENTRY(XV_ORD_NEW_SESSION, XvNewSession, XvNewSessionProc),
    XV_ENTRY(XV_ORD_FREE_SESSION, XvFreeSession, XvFreeSessionProc),
    XV_ENTRY(XV_ORD_COPY_SESSION, XvCopySession, XvCopySessionProc),
    XV_ENTRY(XV_ORD_GET_UNIT_NAME, XvGetUnitName, XvGetUnitNameProc),
    XV_ENTRY(XV_ORD_GET_UNIT_TYPE, XvGetUnitType, XvGetUnitTypeProc),
    XV_ENTRY(XV_ORD_GET_UNIT_BUS, XvGetUnitBus, XvGetUnitBusProc),
    XV_ENTRY(XV_ORD_GET_UNIT_ADDRESS, XvGetUnitAddress, XvGetUnitAddressProc),
    XV_ENTRY(XV_ORD_GET_READ_SPEEDS, XvGetReadSpeeds, XvGetSpeedsProc),
    XV_ENTRY(XV_ORD_GET_WRITE_SPEEDS, XvGetWriteSpeeds, XvGetSpeedsProc),
    XV_ENTRY(XV_ORD_GET_REWRITE_SPEEDS, XvGetRewriteSpeeds, XvGetSpeedsProc),
    XV_ENTRY(XV_ORD_LOCK_MEDIUM, XvLockMedium, XvLockMediumProc),
    XV_ENTRY(XV_ORD_TEST_UNIT_READY, XvTestUnitReady, XvTestUnitReadyProc),
    XV_ENTRY(XV_ORD_LOAD_EJECT, XvLoadEject, XvLoadEjectProc),
    XV_ENTRY(XV_ORD_READ_IMAGE_LAYOUT, XvReadImageLayout, XvReadImageLayoutProc),
    XV_ENTRY(XV_ORD_READ_DISC_LAYOUT, XvReadDiscLayout, XvReadDiscLayoutProc),
    XV_ENTRY(XV_ORD_GET_TRACK_INFO, XvGetTrackInfo, XvGetTrackInfoProc),
    XV_ENTRY(XV_ORD_DISC_TO_IMAGE, XvDiscToImage, XvDiscToImageProc),
    XV_ENTRY(XV_ORD_WRITE_IMAGE, XvWriteImage, XvWriteImageProc),
    XV_ENTRY(XV_ORD_COPY_DISC, XvCopyDisc, XvCopyDiscProc),
    XV_ENTRY(XV_ORD_OPEN_TRACK_READ, XvOpenTrackRead, XvOpenTrackReadProc),
    XV_ENTRY(XV_ORD_READ_BLOCKS, XvReadBlocks, XvReadBlocksProc),
    XV_ENTRY(XV_ORD_CLOSE_TRACK_READ, XvCloseTrackRead, XvCloseTrackReadProc),
    XV_ENTRY(XV_ORD_GET_PROGRESS, XvGetProgress, XvGetProgressProc),
    XV_ENTRY(XV_ORD_GET_UNIT_PROGRESS, XvGetUnitProgress, XvGetUnitProgressProc),
    XV_ENTRY(XV_ORD_GET_LAST_SENSE, XvGetLastSense, XvGetLastSenseProc),
    XV_ENTRY(XV_ORD_CLAIM_UNIT, XvClaimUnit, XvClaimUnitProc),
    XV_ENTRY(XV_ORD_WRITE_ISO_IMAGE, XvWriteIsoImage, XvWriteIsoImageProc),
    XV_ENTRY(XV_ORD_BEGIN_TRACK_LIST, XvBeginTrackList, XvBeginTrackListProc),
    XV_ENTRY(XV_ORD_ADD_TRACK, XvAddTrack, XvAddTrackProc),
    XV_ENTRY(XV_ORD_WRITE_TRACK_LIST, XvWriteTrackList, XvWriteTrackListProc),
    XV_ENTRY(XV_ORD_GET_UNIT_CLASS, XvGetUnitClass, XvGetUnitClassProc),
    XV_ENTRY(XV_ORD_READ_BLOCKS_C2, XvReadBlocksC2, XvReadBlocksC2Proc),
    XV_ENTRY(XV_ORD_GET_UNIT_FAMILY, XvGetUnitFamily, XvGetUnitFamilyProc),
    XV_ENTRY(XV_ORD_CLASSIFY_SENSE, XvClassifySense, XvClassifySenseProc),
    XV_ENTRY(XV_ORD_SEND_COMMAND, XvSendCommand, XvSendCommandProc),
    XV_ENTRY(XV_ORD_WRITE_MASTERED, XvWriteMastered, XvWriteMasteredProc),
    XV_ENTRY(XV_ORD_ERASE_DISC, XvEraseDisc, XvEraseDiscProc),
    XV_ENTRY(XV_ORD_EXTRACT_WAVE, XvExtractWave, XvExtractWaveProc),
    XV_ENTRY(XV_ORD_EXTRACT_RAW, XvExtractRaw, XvExtractRawProc),
    XV_ENTRY(XV_ORD_MASTER_TO_ISO, XvMasterToIso, XvMasterToFileProc),
    XV_ENTRY(XV_ORD_MASTER_TO_IMAGE, XvMasterToImage, XvMasterToFileProc),
    XV_ENTRY(XV_ORD_IMPORT_SESSION, XvImportSession, XvImportSessionProc),
    XV_ENTRY(XV_ORD_GET_CD_TEXT_SUPPORT, XvGetCdTextSupport, XvGetCdTextSupportProc),
    XV_ENTRY(XV_ORD_READ_CD_TEXT, XvReadCdText, XvReadCdTextProc),
    XV_ENTRY(XV_ORD_GET_CD_TEXT, XvGetCdText, XvGetCdTextProc),
    XV_ENTRY(XV_ORD_SET_CD_TEXT, XvSetCdText, XvSetCdTextProc),
    XV_ENTRY(XV_ORD_SET_MESSAGE_HOOK, XvSetMessageHook, XvSetMessageHookProc),
    {0, nullptr},
};

}  // extern "C"
