/*
 * Starts recording work on a session: a track list is begun and filled, then handed to a worker as
 * a plan, and blanking goes the same way. Each plan names its units, the unit state to set, a
 * callback that stores the call's arguments in the operation, and the body run on the worker.
 */
#include "engine/src/write_exports.h"

#include "engine/include/xv/xv.h"
#include "engine/src/engine.h"
#include "engine/src/erase.h"
#include "engine/src/track_list.h"
#include "engine/src/write_pipeline.h"

namespace vexa::xv {
namespace {

Engine& engine() {
    return Engine::instance();
}

// Keeps the order of operation.recorders, so pipeline slot i is recorders[i].
PipelineUnits pipelineUnits(const Session& s) {
    PipelineUnits units{*engine().transport(), {}};
    for (int32_t unit : s.operation.recorders) units.recorders.push_back(&engine().unit(unit));
    return units;
}

}  // namespace

int32_t beginTrackListExport(int32_t session, int32_t count, const int32_t* units, int32_t speed,
                             int32_t flags) {
    // Only the first listed unit's quirks are passed, and they apply to the whole list.
    return beginTrackList(*engine().session(session), units, count, uint32_t(speed),
                          uint32_t(flags), engine().unit(units[0]).quirks);
}

int32_t addTrackExport(int32_t session, const char* path, int32_t trackFlags, int32_t pregap,
                       const char* isrc) {
    Session* s = engine().session(session);
    if (!s) return XV_ERR_BAD_SESSION;
    if (s->holdsOperation()) return XV_ERR_SEQUENCE;
    return addTrack(*s, path, trackFlags, pregap, isrc);
}

int32_t writeTrackListExport(int32_t session, int32_t nodes,
                             std::function<int32_t(Session&)> beforePipeline) {
    Session* s = engine().session(session);
    // Needs a begun list with at least one track past the first to write; because the flag is
    // cleared before launch, a repeated call fails with a sequence error.
    if (!s->trackListBegun || listEnd(*s) == s->firstTrackToWrite) return XV_ERR_SEQUENCE;
    s->trackListBegun = false;
    WorkerPlan plan;
    plan.unitState = XV_UNIT_QUEUED;
    plan.perUnitProgress = true;
    plan.recordArguments = [nodes](Session& session) { session.operation.nodes = nodes; };
    // On the worker, in order: the abort check, the optional hook, then the source flag and the
    // first recorder's quirk conversion, and finally the pipeline.
    plan.body = [beforePipeline](Session& session) -> int32_t {
        Operation& op = session.operation;
        if (op.abortRequested) return XV_ABORTED;
        if (beforePipeline) {
            if (int32_t r = beforePipeline(session); r != XV_OK) return r;
        }
        op.flags |= kSourceTrackList;
        applyQuirkConversion(session, engine().unit(op.recorders.front()).quirks);
        return runWritePipeline(session, pipelineUnits(session));
    };
    const std::vector<int32_t> units = s->operation.recorders;
    plan.units = units;
    return launchWorker(*s, std::move(plan));
}

int32_t eraseDiscExport(int32_t session, int32_t count, const int32_t* units, int32_t flags) {
    for (int32_t i = 0; i < count; ++i) {
        // A single listed unit without the CD-RW recorder class refuses the whole call before any
        // worker starts.
        if (!engine().unit(units[i]).hasClass(XV_TYPE_CDRW_RECORDER)) return XV_ERR_LAYOUT;
    }
    WorkerPlan plan;
    plan.units = std::span<const int32_t>(units, size_t(count));
    plan.unitState = XV_READY;
    plan.perUnitProgress = true;
    plan.recordArguments = [units, count](Session& s) {
        s.operation.recorders.assign(units, units + count);
    };
    plan.body = [flags](Session& s) { return runErase(s, *engine().transport(), flags); };
    return startWorker(*engine().session(session), std::move(plan));
}

}  // namespace vexa::xv
