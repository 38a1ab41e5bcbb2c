#include "platform/aspi/wnaspi32.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/scsi/bus.h"
#include "platform/sync/sync.h"

namespace {

using namespace vexa;

constexpr char kManagerId[] = "VEXA ASPI32     ";
constexpr uint8_t kMaxTargets = 8;
// The time-out of a request that names none: the longest any recorder command takes (BLANK).
constexpr uint32_t kLongestCommandMs = 2400 * 1000;
// A unit's worker waits this long for more work before it ends.
constexpr auto kWorkerIdle = std::chrono::seconds(2);
constexpr size_t kWorkerStackBytes = 1 << 20;

size_t adapterCount() {
    return scsi::HostBus::instance().adapters().size();
}

// The status is written last and atomically: a caller that polls sees every other field once
// it sees the status change.
void storeStatus(AspiHeader& header, uint8_t status) {
    std::atomic_ref<uint8_t>(header.status).store(status, std::memory_order_release);
}

// Every handler ends its request here: the status is in place before anyone is told.
uint32_t finish(void* request, uint8_t status) {
    storeStatus(*static_cast<AspiHeader*>(request), status);
    return status;
}

// Ends an execute: status in place, then the post event.
uint32_t post(AspiExecute& r, uint8_t status) {
    finish(&r, status);
    if ((r.header.flags & SRB_EVENT_NOTIFY) && r.postEvent)
        static_cast<sync::Event*>(r.postEvent)->set();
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

// One accepted execute. The unit works on the job's own command and data, never on the
// request, so that an abort can end the request while the unit is still busy.
struct Job {
    AspiExecute* request;
    scsi::Command command;
    std::vector<uint8_t> data;
    bool ended = false;  // answered or aborted; under the dispatcher's mutex
};

// The requests of one unit, run in order by one worker thread that lives while there is work.
struct Lane {
    std::shared_ptr<scsi::Unit> unit;
    std::deque<std::shared_ptr<Job>> queue;
    std::condition_variable work;
    std::unique_ptr<sync::Thread> worker;
    bool working = false;
};

// Owns the workers of every unit and the requests between acceptance and their end. Lives as
// long as the library; its destruction (unload, process exit) ends what is pending as aborted
// and joins every worker.
class Dispatcher {
  public:
    ~Dispatcher() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        while (!pending_.empty()) end(*pending_.begin()->second, SS_ABORTED);
        for (auto& [unit, lane] : lanes_) lane.work.notify_all();
        lock.unlock();
        for (auto& [unit, lane] : lanes_)
            if (lane.worker) lane.worker->join();
    }

    uint32_t submit(AspiExecute& r, std::shared_ptr<scsi::Unit> unit) {
        auto job = std::make_shared<Job>();
        job->request = &r;
        job->command = commandOf(r);
        std::lock_guard lock(mutex_);
        retireIdleLanes();
        Lane& lane = lanes_[unit.get()];
        if (!lane.unit) lane.unit = std::move(unit);  // set once: its worker reads it unlocked
        lane.queue.push_back(job);
        pending_[&r] = job;
        storeStatus(r.header, SS_PENDING);
        if (lane.working) {
            lane.work.notify_one();
            return SS_PENDING;
        }
        if (lane.worker) lane.worker->join();  // its last round has ended
        lane.worker = sync::Thread::start([this, &lane] { work(lane); }, kWorkerStackBytes);
        if (!lane.worker) {
            lane.queue.pop_back();
            return end(*job, SS_ERR);
        }
        lane.working = true;
        return SS_PENDING;
    }

    // Ends a pending request as aborted; false when it has ended already (or never was).
    bool abort(const void* request) {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(request);
        if (it == pending_.end()) return false;
        end(*it->second, SS_ABORTED);
        return true;
    }

  private:
    static scsi::Command commandOf(const AspiExecute& r) {
        scsi::Command command;
        std::copy_n(r.cdb, r.cdbLength, command.cdb.begin());
        command.cdbLength = r.cdbLength;
        command.direction = directionOf(r.header.flags);
        command.timeoutMs = r.timeoutMs ? r.timeoutMs : kLongestCommandMs;
        return command;
    }

    // The job's copy of the caller's buffer, taken when the unit starts on it (the request is
    // still pending, so the buffer is the caller's to read).
    static void stageData(Job& job) {
        const AspiExecute& r = *job.request;
        if (job.command.direction == scsi::Direction::kNone || !r.bufferLength) return;
        job.data.assign(r.buffer, r.buffer + r.bufferLength);
        job.command.data = job.data.data();
        job.command.dataLength = r.bufferLength;
    }

    void work(Lane& lane) {
        std::unique_lock lock(mutex_);
        for (;;) {
            lane.work.wait_for(lock, kWorkerIdle, [&] { return stopping_ || !lane.queue.empty(); });
            if (lane.queue.empty()) break;
            const std::shared_ptr<Job> job = lane.queue.front();
            lane.queue.pop_front();
            if (job->ended) continue;  // aborted while it waited
            stageData(*job);
            lock.unlock();
            const scsi::Result result = lane.unit->execute(job->command);
            lock.lock();
            if (!job->ended) answer(*job, result);
        }
        lane.working = false;
    }

    // Fills the request from the unit's answer and ends it.
    uint8_t answer(Job& job, const scsi::Result& result) {
        AspiExecute& r = *job.request;
        std::memset(r.senseArea, 0, sizeof r.senseArea);
        if (result.timedOut) {
            r.adapterStatus = HASTAT_COMMAND_TIMEOUT;
            return end(job, SS_ERR);
        }
        if (job.command.direction == scsi::Direction::kIn)
            std::copy(job.data.begin(), job.data.end(), r.buffer);
        r.targetStatus = result.status;
        if (result.status == scsi::kStatusGood) return end(job, SS_COMP);
        std::copy_n(result.sense.bytes.begin(), r.senseLength, r.senseArea);
        return end(job, SS_ERR);
    }

    uint8_t end(Job& job, uint8_t status) {
        job.ended = true;
        pending_.erase(job.request);
        post(*job.request, status);
        return status;
    }

    // Lanes whose worker has ended with nothing queued (their unit may be gone from the bus).
    void retireIdleLanes() {
        for (auto it = lanes_.begin(); it != lanes_.end();) {
            Lane& lane = it->second;
            if (lane.working || !lane.queue.empty()) {
                ++it;
                continue;
            }
            if (lane.worker) lane.worker->join();
            it = lanes_.erase(it);
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::map<const scsi::Unit*, Lane> lanes_;
    std::map<const void*, std::shared_ptr<Job>> pending_;
};

Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}

uint32_t executeCommand(void* request) {
    auto& r = *static_cast<AspiExecute*>(request);
    if (r.header.adapter >= adapterCount()) return post(r, SS_INVALID_HA);
    if (!wellFormed(r)) return post(r, SS_INVALID_SRB);
    r.adapterStatus = HASTAT_OK;
    r.targetStatus = scsi::kStatusGood;
    auto unit = scsi::HostBus::instance().find({r.header.adapter, r.target, r.lun});
    if (!unit) {
        r.adapterStatus = HASTAT_SEL_TO;
        return post(r, SS_NO_DEVICE);
    }
    return dispatcher().submit(r, std::move(unit));
}

uint32_t abortRequest(void* request) {
    auto* r = static_cast<AspiAbort*>(request);
    // A pending request is ended whatever the adapter number says: its caller is about to take
    // its memory back.
    if (dispatcher().abort(r->request)) return finish(r, SS_COMP);
    return finish(r, r->header.adapter < adapterCount() ? SS_COMP : SS_INVALID_HA);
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
