/*
 * Copies sessions and their operation state, and starts and polls the worker thread that runs an
 * operation. startWorker resets the per-operation fields and then calls launchWorker, which
 * records the arguments, sets the running and unit states, and starts the body on a thread.
 * getProgress joins and drops that thread once it sees a state other than running. Only after that
 * may the session start another operation.
 */
#include "engine/src/session.h"

#include "engine/include/xv/xv.h"
#include "engine/src/export_guard.h"

namespace vexa::xv {

// Each atomic is loaded and its value stored, since atomics have no copy assignment; the two
// values are read separately, not as one snapshot.
UnitSlot& UnitSlot::operator=(const UnitSlot& other) {
    state = other.state.load();
    blocksDone = other.blocksDone.load();
    command = other.command;
    return *this;
}

void Operation::copyFrom(const Operation& other) {
    state = other.state.load();
    abortRequested = other.abortRequested.load();
    perUnitProgress = other.perUnitProgress;
    sourceUnit = other.sourceUnit;
    flags = other.flags;
    speed = other.speed;
    recorders = other.recorders;
    fileName = other.fileName;
    totalBlocks = other.totalBlocks.load();
    nodes = other.nodes;
    mastering = nullptr;  // the source's operation uses it; the host owns it
    masteringTexts = other.masteringTexts;
    readRange = other.readRange;
}

void Session::copyFrom(const Session& other) {
    layout = other.layout;
    tracks = other.tracks;
    pregaps = other.pregaps;
    catalogueNumber = other.catalogueNumber;
    firstTrackToWrite = other.firstTrackToWrite;
    discSession = other.discSession;
    sourceNames = other.sourceNames;
    decoderStream = nullptr;  // owned by the source, which closes it
    units = other.units;
    operation.copyFrom(other.operation);
    cdText = other.cdText;
    trackListBegun = other.trackListBegun;
}

void resetOperation(Session& s) {
    // Assigning a default slot zeroes each unit's state and block counter and resets its command
    // slot.
    for (UnitSlot& slot : s.units) slot = UnitSlot();
    Operation& op = s.operation;
    op.totalBlocks = 0;
    op.state = 0;
    op.recorders.clear();
    op.sourceUnit = -1;
    op.perUnitProgress = false;
    op.abortRequested = false;
    // Flags, speed, file name, mastering texts and read range are left as they were, for
    // recordArguments or the composing exports to set.
    op.mastering = nullptr;
}

int32_t startWorker(Session& s, WorkerPlan plan, const ThreadStarter& starter) {
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    resetOperation(s);
    return launchWorker(s, std::move(plan), starter);
}

int32_t launchWorker(Session& s, WorkerPlan plan, const ThreadStarter& starter) {
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    // The argument recorder runs on the calling thread before the thread starts, so the worker
    // finds its arguments already in the session.
    if (plan.recordArguments) plan.recordArguments(s);
    Operation& op = s.operation;
    op.perUnitProgress = plan.perUnitProgress;
    op.state = XV_RUNNING;
    // Unit states are set before the thread runs, so that the worker's own states win.
    for (int32_t unit : plan.units) s.units[size_t(unit)].state = plan.unitState;
    // The final state is the worker's last write to the session: once the host sees it, the
    // session may be freed.
    op.thread = starter(
        [&s, body = std::move(plan.body)] { s.operation.state = guarded([&] { return body(s); }); },
        kWorkerStackBytes);
    // With no thread, the unit states set above are rolled back to 0 and the session returns to
    // ready; holdsOperation() stays false, so a later start is accepted.
    if (!op.thread) {
        for (int32_t unit : plan.units) s.units[size_t(unit)].state = 0;
        op.state = XV_READY;
        return XV_ERR_THREAD;
    }
    return XV_STARTED;
}

namespace {

std::unique_ptr<sync::Thread> startThread(std::function<void()> body, size_t stack) {
    return sync::Thread::start(std::move(body), stack);
}

}  // namespace

int32_t startWorker(Session& s, WorkerPlan plan) {
    return startWorker(s, std::move(plan), startThread);
}

int32_t launchWorker(Session& s, WorkerPlan plan) {
    return launchWorker(s, std::move(plan), startThread);
}

int32_t getProgress(Session& s, bool abort, int32_t* done, int32_t* total) {
    Operation& op = s.operation;
    const int32_t state = op.state;
    // Only a poll that sees a non-running state joins and drops the thread; until then
    // holdsOperation() stays true and every new start is refused.
    if (state != XV_RUNNING && op.thread) {
        op.thread->join();
        op.thread.reset();
    }
    // Per-unit operations take an abort only while running; others record it at any time.
    if (abort && (!op.perUnitProgress || state == XV_RUNNING)) op.abortRequested = true;
    const bool perUnit = op.perUnitProgress;
    // Per-unit operations report 0 for both counts; others report unit 0's counter against the
    // operation total.
    if (done) *done = perUnit ? 0 : s.units[0].blocksDone.load();
    if (total) *total = perUnit ? 0 : op.totalBlocks.load();
    return state;
}

}  // namespace vexa::xv
