/*
 * Blanks the discs of several recorders at once. runErase starts one thread per recorder of the
 * operation, waits until that thread has marked its slot running, and only then starts the next.
 * Each thread sends BLANK and then polls READ DISC INFORMATION until it succeeds, an abort is
 * requested or 2400 seconds pass. The slot's state ends as that unit's result code. runErase
 * returns after every thread has ended.
 */
#include "engine/src/erase.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/engine.h"
#include "engine/src/recorder_protocol.h"
#include "engine/src/unit_io.h"
#include "platform/sync/sync.h"

namespace vexa::xv {
namespace {

constexpr uint32_t kWorkerPollMs = 1500;
constexpr uint32_t kBlankSeconds = 2400;
constexpr uint32_t kInvalidField = packSense(0x05, 0x24, 0x00);

int32_t blankUnit(UnitIo io, int32_t flags, const std::atomic<bool>& abort) {
    if (!(flags & kEraseFlags)) return XV_OK;
    // Type 0 blanks the whole disc and type 1 is the minimal blanking.
    const uint8_t type = (flags & kEraseWholeDisc) ? 0 : 1;
    int32_t r = io.run(blank(type, true));
    // When the unit rejects a field of the first form, the second form's result is returned at
    // once, with no readiness polling.
    if (r != XV_OK && io.lastSense() == kInvalidField) return io.run(blank(type, false));
    if (r != XV_OK) return r;
    const uint32_t interval = protocolTiming().readinessIntervalMs;
    const uint32_t began = sync::tickCount();
    uint8_t answer[kDiscInformationBytes];
    // The unit fails READ DISC INFORMATION while it is still blanking, so the first success ends
    // the wait. The limit is 2400 × 1000 = 2,400,000 ms, and the unsigned tick difference stays
    // correct across a tick-counter wrap.
    while ((r = io.run(readDiscInformation(answer))) != XV_OK) {
        if (abort) return XV_ABORTED;
        if (sync::tickCount() - began > kBlankSeconds * 1000) return r;
        sync::sleepMs(interval);
    }
    return r;
}

}  // namespace

int32_t runErase(Session& s, Transport& transport, int32_t flags) {
    Operation& op = s.operation;
    std::vector<std::unique_ptr<sync::Thread>> threads;
    for (int32_t unit : op.recorders) {
        UnitSlot& slot = s.units[size_t(unit)];
        UnitIo io{transport, Engine::instance().unit(unit), slot};
        sync::Event started(true);
        auto thread = sync::Thread::start(
            [io, flags, &slot, &op, &started] {
                slot.state = XV_RUNNING;
                // The state is set to running before the event is signalled, so once
                // started.wait() returns, progress queries already see this unit as running.
                started.set();
                slot.state = blankUnit(io, flags, op.abortRequested);
            },
            kWorkerStackBytes);
        if (!thread) {
            // A unit whose thread cannot start records the error, and the other units still go
            // ahead.
            slot.state = XV_ERR_THREAD;
            continue;
        }
        started.wait();
        threads.push_back(std::move(thread));
    }
    for (auto& t : threads) {
        // Joins in a loop of 1500 ms waits with no overall limit. The workers end on their own
        // deadline or on an abort.
        while (!t->join(kWorkerPollMs)) {
        }
    }
    return op.abortRequested ? XV_ABORTED : XV_OK;
}

}  // namespace vexa::xv
