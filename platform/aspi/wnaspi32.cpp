#include "platform/aspi/wnaspi32.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/scsi/bus.h"
#include "platform/sync/sync.h"

namespace {

using namespace vexa;

constexpr char kManagerId[] = "VEXA ASPI32     ";
constexpr uint8_t kMaxTargets = 8;
// Requests carry no time-out of their own: a unit gets the longest any recorder command takes
// (BLANK), and callers that give up earlier abort the request.
constexpr uint32_t kCommandTimeoutMs = 2400 * 1000;

// Executes running now, and whether an abort asked for them.
std::mutex g_runningMutex;
std::condition_variable g_runningEnded;
std::map<const void*, bool> g_running;

size_t adapterCount() {
    return scsi::HostBus::instance().adapters().size();
}

// Every handler ends its request here: the status is in place before anyone is told.
uint32_t finish(void* request, uint8_t status) {
    static_cast<AspiHeader*>(request)->status = status;
    return status;
}

uint32_t adapterInquiry(void* request) {
    auto* r = static_cast<AspiAdapterInquiry*>(request);
    const auto adapters = scsi::HostBus::instance().adapters();
    if (r->header.adapter >= adapters.size()) return finish(r, SS_INVALID_HA);
    r->adapterCount = uint8_t(std::min<size_t>(adapters.size(), 255));
    r->adapterId = scsi::kAdapterOwnId;
    std::memcpy(r->managerId, kManagerId, sizeof r->managerId);
    std::memset(r->adapterIdentifier, ' ', sizeof r->adapterIdentifier);
    const std::string& id = adapters[r->header.adapter].identifier;
    std::memcpy(r->adapterIdentifier, id.data(), std::min(id.size(), sizeof r->adapterIdentifier));
    std::memset(r->unique, 0, sizeof r->unique);
    r->unique[3] = kMaxTargets;
    return finish(r, SS_COMP);
}

scsi::Direction directionOf(uint8_t flags) {
    switch (flags & (SRB_DIR_IN | SRB_DIR_OUT)) {
        case SRB_DIR_IN:
            return scsi::Direction::kIn;
        case SRB_DIR_OUT:
            return scsi::Direction::kOut;
    }
    return scsi::Direction::kNone;
}

bool wellFormed(const AspiExecute& r) {
    const bool dataPhase = directionOf(r.header.flags) != scsi::Direction::kNone;
    return r.cdbLength >= 1 && r.cdbLength <= sizeof r.cdb && r.senseLength <= sizeof r.senseArea &&
           !(dataPhase && r.bufferLength && !r.buffer) &&
           !((r.header.flags & SRB_EVENT_NOTIFY) && !r.postEvent);
}

// Runs the command on its unit and fills the answer fields; the request's final status.
uint8_t run(AspiExecute& r, scsi::Unit& unit) {
    scsi::Command command;
    std::copy_n(r.cdb, r.cdbLength, command.cdb.begin());
    command.cdbLength = r.cdbLength;
    command.direction = directionOf(r.header.flags);
    if (command.direction != scsi::Direction::kNone) {
        command.data = r.buffer;
        command.dataLength = r.bufferLength;
    }
    command.timeoutMs = kCommandTimeoutMs;
    const scsi::Result result = unit.execute(command);
    std::memset(r.senseArea, 0, sizeof r.senseArea);
    if (result.timedOut) {
        r.adapterStatus = HASTAT_COMMAND_TIMEOUT;
        return SS_ERR;
    }
    r.targetStatus = result.status;
    if (result.status == scsi::kStatusGood) return SS_COMP;
    std::copy_n(result.sense.bytes.begin(), r.senseLength, r.senseArea);
    return SS_ERR;
}

// Ends an execute: status in place, then the post event.
uint32_t post(AspiExecute& r, uint8_t status) {
    finish(&r, status);
    if ((r.header.flags & SRB_EVENT_NOTIFY) && r.postEvent)
        static_cast<sync::Event*>(r.postEvent)->set();
    return status;
}

uint32_t executeCommand(void* request) {
    auto& r = *static_cast<AspiExecute*>(request);
    if (r.header.adapter >= adapterCount()) return post(r, SS_INVALID_HA);
    if (!wellFormed(r)) return post(r, SS_INVALID_SRB);
    r.adapterStatus = HASTAT_OK;
    r.targetStatus = scsi::kStatusGood;
    const auto unit = scsi::HostBus::instance().find({r.header.adapter, r.target, r.lun});
    if (!unit) {
        r.adapterStatus = HASTAT_SEL_TO;
        return post(r, SS_NO_DEVICE);
    }
    {
        std::lock_guard lock(g_runningMutex);
        g_running[&r] = false;
        r.header.status = SS_PENDING;
    }
    const uint8_t status = run(r, *unit);
    // Still registered while the request's memory is written, so that an abort returns only
    // once nothing here touches it any more.
    std::lock_guard lock(g_runningMutex);
    const bool aborted = g_running[&r];
    const uint32_t answer = post(r, aborted ? uint8_t(SS_ABORTED) : status);
    g_running.erase(&r);
    g_runningEnded.notify_all();
    return answer;
}

uint32_t abortRequest(void* request) {
    auto* r = static_cast<AspiAbort*>(request);
    if (r->header.adapter >= adapterCount()) return finish(r, SS_INVALID_HA);
    std::unique_lock lock(g_runningMutex);
    const auto it = g_running.find(r->request);
    if (it != g_running.end()) {  // else it has ended already: nothing to abort
        it->second = true;
        g_runningEnded.wait(lock, [&] { return !g_running.count(r->request); });
    }
    return finish(r, SS_COMP);
}

struct Handler {
    uint8_t command;
    uint32_t (*run)(void*);
};
constexpr Handler kHandlers[] = {
    {SC_HA_INQUIRY, adapterInquiry},
    {SC_EXEC_SCSI_CMD, executeCommand},
    {SC_ABORT_SRB, abortRequest},
};

}  // namespace

extern "C" {

uint32_t GetASPI32SupportInfo(void) {
    auto& bus = scsi::HostBus::instance();
    bus.rescan();
    const size_t count = std::min<size_t>(bus.adapters().size(), 255);
    return count ? (SS_COMP << 8 | uint32_t(count)) : SS_NO_ADAPTERS << 8;
}

uint32_t SendASPI32Command(void* request) {
    if (!request) return SS_INVALID_SRB;
    const auto* header = static_cast<const AspiHeader*>(request);
    for (const auto& handler : kHandlers)
        if (handler.command == header->command) return handler.run(request);
    return finish(request, SS_INVALID_CMD);
}

}  // extern "C"
