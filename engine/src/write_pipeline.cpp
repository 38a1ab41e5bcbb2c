/*
 * Records a track list on several recorders at once, or compares it against them, through a ring
 * of buffers shared by one reader thread and one writer thread per recorder. runWritePipeline
 * repeats passes, each with a new ring, while some recorder succeeded and a track is still to
 * write. In a pass the reader fills nodes in ring order and marks each with the recorder slots
 * that must take it; each writer walks the ring in the same order, hands its pending nodes to its
 * recorder protocol or comparer and clears its mark. A node with no marks and no sender is free
 * again. abort_ stops all threads, dataAvailable_ lets writers begin, space_ tells the reader a
 * node was freed, and each writer's ready_ holds the others until every recorder is prepared.
 */
#include "engine/src/write_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <new>

#include "engine/include/xv/xv.h"
#include "engine/src/compare.h"
#include "engine/src/recorder_protocol.h"
#include "engine/src/track_list.h"
#include "engine/src/track_source.h"
#include "engine/src/unit_io.h"
#include "platform/sync/sync.h"

namespace vexa::xv {
namespace {

constexpr uint32_t kControlPollMs = 500;
constexpr uint32_t kNodeWaitMs = 500;
constexpr uint32_t kSpaceWaitMs = 500;
constexpr uint32_t kStartStepMs = 100;
// The reader lingers at most 3000 × 100 ms = 300 s for writers that have not yet started.
constexpr int32_t kStartSteps = 3000;
constexpr uint32_t kShortPauseMs = 1;
// Track statuses: a writer marks a track done when it finishes or fails it, and only tracks still
// marked to write start a later pass.
constexpr int32_t kTrackDone = 4;
constexpr int32_t kTrackToWrite = 3;

using Slots = std::bitset<kSessionUnits>;

struct RingNode {
    std::unique_ptr<uint8_t[]> data;
    uint32_t dataLength = 0;
    uint16_t blockCount = 0;
    bool lastOfTrack = false;
    bool lastOfSession = false;
    // Kept equal to the number of set bits in pending by every change below.
    int32_t pendingCount = 0;
    Slots pending;
    int32_t writing = 0;  // writers sending the node's data right now
    bool fresh = false;
    uint32_t takenTime = 0;
    // Set by the reader when it fills the node and reset once the node is free; a writer whose bit
    // is clear uses it to tell a node held for others from one not yet filled.
    sync::Event filled{true};
    sync::Mutex lock;

    // Free for the reader: nobody has to write it and nobody reads its buffer.
    bool free() const { return pendingCount == 0 && writing == 0; }
};

// The ring, made anew for each pass; null when memory runs short.
std::unique_ptr<std::vector<std::unique_ptr<RingNode>>> makeRing(int32_t count) {
    // A failed allocation of any node or buffer discards the nodes made so far.
    auto ring = std::make_unique<std::vector<std::unique_ptr<RingNode>>>();
    try {
        ring->reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            auto node = std::make_unique<RingNode>();
            node->data.reset(new uint8_t[kNodeBytes]);
            ring->push_back(std::move(node));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return ring;
}

// Several writer threads read and write statuses, so each access goes through atomic_ref.
int32_t trackStatus(Session& s, int32_t track) {
    return std::atomic_ref<int32_t>(s.tracks[size_t(track)].status).load();
}
void setTrackStatus(Session& s, int32_t track, int32_t status) {
    std::atomic_ref<int32_t>(s.tracks[size_t(track)].status).store(status);
}

// Scans from the session's first track to write up to listEnd; -1 when none remains. Tracks done
// in an earlier pass are skipped.
int32_t firstTrackToWrite(Session& s) {
    for (int32_t i = s.firstTrackToWrite; i < listEnd(s); ++i) {
        if (trackStatus(s, i) == kTrackToWrite) return i;
    }
    return -1;
}

// The pass: ring, events and threads of one disc session.
class Pass {
  public:
    Pass(Session& session, const PipelineUnits& units, std::vector<std::unique_ptr<RingNode>>& ring)
        : session_(session), units_(units), ring_(ring) {}

    // 1 when every thread ran (the recorders' outcomes are their unit states), -16 when a
    // thread could not be started.
    int32_t run(int32_t* succeeded);
    int32_t readerResult() const { return readerResult_; }

  private:
    // ---- reader ----
    void read();
    int32_t waitForSpace();
    bool endsSession(int32_t track) const;
    // ---- writers ----
    void write();
    int32_t writeSession(size_t slot, RecorderProtocol& protocol, bool* started);
    int32_t writeTrack(size_t slot, RecorderProtocol* protocol, int32_t track, size_t* position,
                       bool* lastOfSession, bool* started);
    int32_t handOver(size_t slot, RecorderProtocol* protocol, TrackComparer* comparer,
                     RingNode& node);
    void waitForAllReady(size_t slot);
    void markStarted(bool* started);
    // Clears the pending flags of `slots` on every node and marks those recorders inactive.
    void leaveRing(Slots slots);
    void releaseNode(RingNode& node);
    UnitSlot& unitSlot(size_t slot) {
        return session_.units[size_t(session_.operation.recorders[slot])];
    }
    UnitIo unitIo(size_t slot) {
        return {units_.transport, *units_.recorders[slot], unitSlot(slot)};
    }
    bool comparing() const { return (session_.operation.flags & XV_FLAG_COMPARE) != 0; }
    bool discAtOnce() const { return (session_.operation.flags & XV_FLAG_DAO) != 0; }

    Session& session_;
    const PipelineUnits& units_;
    std::vector<std::unique_ptr<RingNode>>& ring_;
    const int32_t first_ = firstTrackToWrite(session_);  // decided before any thread runs

    sync::Event abort_{true}, start_{true}, startAcknowledge_{true}, dataAvailable_{true},
        space_{true}, wakeUp_{true};
    std::array<std::unique_ptr<sync::Event>, kSessionUnits> ready_, firstData_;
    std::array<std::atomic<bool>, kSessionUnits> active_{};
    // Handed to the writer just started, guarded by the start_ and startAcknowledge_ handshake in
    // run.
    std::atomic<size_t> nextSlot_{0};
    std::atomic<int32_t> writersNotStarted_{0};
    std::atomic<int32_t> readerResult_{XV_RUNNING};
    std::atomic<int32_t> activeCount_{0};
};

int32_t Pass::run(int32_t* succeeded) {
    Operation& op = session_.operation;
    std::array<std::unique_ptr<sync::Thread>, kSessionUnits> writers;
    std::vector<size_t> slots;
    int32_t result = XV_OK;
    // Every writer's events exist before the first writer looks at them.
    for (size_t i = 0; i < op.recorders.size(); ++i) {
        // Units whose state is already negative, for example after failing in an earlier pass, get
        // no events and no writer.
        if (unitSlot(i).state < 0) continue;
        ready_[i] = std::make_unique<sync::Event>(true);
        firstData_[i] = std::make_unique<sync::Event>(true);
    }
    for (size_t i = 0; i < op.recorders.size(); ++i) {
        if (!ready_[i]) continue;
        active_[i] = true;
        nextSlot_ = i;
        writers[i] = sync::Thread::start([this] { write(); }, kWorkerStackBytes);
        // A writer that cannot be started stops the loop; the writers already running are aborted
        // below.
        if (!writers[i]) {
            active_[i] = false;
            result = XV_ERR_THREAD;
            break;
        }
        // One writer at a time takes its slot number.
        start_.set();
        // Returns once the writer has copied nextSlot_; resetting both events then makes the next
        // writer wait on start_ for its own turn.
        startAcknowledge_.wait();
        start_.reset();
        startAcknowledge_.reset();
        slots.push_back(i);
    }
    activeCount_ = int32_t(slots.size());
    std::unique_ptr<sync::Thread> reader;
    if (result == XV_OK) {
        reader = sync::Thread::start([this] { read(); }, kWorkerStackBytes);
        if (!reader) result = XV_ERR_THREAD;
    }
    // Started writers wait on abort_ or dataAvailable_, so both are set to make them return.
    if (result != XV_OK) {
        abort_.set();
        dataAvailable_.set();
    }
    // Polls every 500 ms: a host abort or a failed reader becomes abort_, and the loop ends once
    // no started writer is still running.
    for (;;) {
        if (op.abortRequested) abort_.set();
        if (readerResult_ < 0) abort_.set();
        const bool running = std::any_of(slots.begin(), slots.end(),
                                         [&](size_t i) { return !writers[i]->finished(); });
        if (!running) break;
        wakeUp_.wait(kControlPollMs);
    }
    abort_.set();  // releases a reader waiting for space
    if (reader) reader->join();
    *succeeded = 0;
    for (size_t i : slots) {
        writers[i]->join();
        const int32_t state = unitSlot(i).state;
        // Only recorders ending with a non-negative state other than aborted count as succeeded.
        if (state >= 0 && state != XV_ABORTED) ++*succeeded;
    }
    return result;
}

// ---- reader ----

bool Pass::endsSession(int32_t track) const {
    const Track& next = session_.tracks[size_t(track + 1)];
    return track + 1 >= listEnd(session_) || next.mode == kModeNoTrack ||
           next.session != session_.tracks[size_t(track)].session;
}

// dataAvailable_ is set first so writers waiting to begin can go. While some writer has not
// started, the reader lingers up to 300 s, then waits up to 500 ms for space or abort. A timeout
// also answers OK, so the caller simply looks at the node again; the space signal is reset once
// consumed.
int32_t Pass::waitForSpace() {
    dataAvailable_.set();
    for (int32_t step = 0; writersNotStarted_ > 0 && step < kStartSteps; ++step) {
        if (abort_.wait(kStartStepMs)) break;
    }
    const int which = sync::waitAny({&abort_, &space_}, kSpaceWaitMs);
    if (which == 0) return XV_ABORTED;
    if (which == 1) space_.reset();
    return XV_OK;
}

void Pass::read() {
    writersNotStarted_ = activeCount_.load();
    int32_t track = first_;
    // Records the outcome, releases writers waiting for data, and aborts the pass on failure.
    auto finish = [&](int32_t result) {
        readerResult_ = result;
        dataAvailable_.set();
        if (result < 0) abort_.set();
    };
    if (track < 0) return finish(XV_OK);
    const FamilyTraits& traits = traitsOf(units_.recorders.front()->family);
    std::unique_ptr<TrackSource> source;
    uint32_t blockBytes =
        sourceBlockBytes(session_.tracks[size_t(track)], session_.operation.flags, traits);
    if (int32_t r = openTrackSource(session_, track, blockBytes, &source); r != XV_OK)
        return finish(r);
    int32_t left = session_.tracks[size_t(track)].length;
    for (size_t position = 0;; position = (position + 1) % ring_.size()) {
        RingNode& node = *ring_[position];
        for (;;) {
            if (abort_.isSet()) {
                readerResult_ = XV_ABORTED;
                return;
            }
            // The lock is held from the free check through filling, so no writer sees a
            // half-filled node.
            node.lock.lock();
            if (node.free()) break;
            node.lock.unlock();
            if (waitForSpace() == XV_ABORTED) {
                readerResult_ = XV_ABORTED;
                return;
            }
        }
        // With more blocks left than kNodeBlocks, a full node is filled and the rest goes to later
        // nodes. A zero-length track yields one node with no blocks that still ends the track,
        // since left <= 0.
        const int32_t blocks = std::clamp(left, 0, kNodeBlocks);
        uint32_t bytes = 0;
        if (int32_t r = blocks ? source->fill(node.data.get(), blocks, &bytes) : XV_OK;
            r != XV_OK) {
            node.lock.unlock();
            return finish(r);
        }
        left -= blocks;
        node.blockCount = uint16_t(blocks);
        node.dataLength = bytes;
        node.lastOfTrack = left <= 0;
        node.lastOfSession = node.lastOfTrack && endsSession(track);
        node.pending.reset();
        // Only recorders active now must take the node; a recorder that left the ring gets no
        // mark.
        for (size_t i = 0; i < session_.operation.recorders.size(); ++i)
            node.pending[i] = active_[i].load();
        node.pendingCount = int32_t(node.pending.count());
        node.fresh = true;
        node.filled.set();
        node.lock.unlock();
        if (!node.lastOfTrack) continue;
        // The source is closed at each track end; the session's last track ends the reader, and
        // any other track opens the next track's source.
        source.reset();
        if (node.lastOfSession) return finish(XV_OK);
        ++track;
        blockBytes =
            sourceBlockBytes(session_.tracks[size_t(track)], session_.operation.flags, traits);
        if (int32_t r = openTrackSource(session_, track, blockBytes, &source); r != XV_OK)
            return finish(r);
        left = session_.tracks[size_t(track)].length;
    }
}

// ---- writers ----

void Pass::releaseNode(RingNode& node) {
    if (!node.free()) return;
    node.filled.reset();
    space_.set();
}

// active_ is cleared first so the reader marks no new node for these slots; then their marks are
// cleared on every node, freeing the nodes they were the last to hold.
void Pass::leaveRing(Slots slots) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) active_[i] = false;
    }
    for (auto& n : ring_) {
        std::lock_guard<sync::Mutex> hold(n->lock);
        const Slots dropped = n->pending & slots;
        if (dropped.none()) continue;
        n->pending &= ~slots;
        n->pendingCount -= int32_t(dropped.count());
        releaseNode(*n);
    }
}

// The per-writer flag makes each writer count down at most once, and the exchange loop never takes
// the count below zero.
void Pass::markStarted(bool* started) {
    if (*started) return;
    *started = true;
    int32_t left = writersNotStarted_.load();
    while (left > 0 && !writersNotStarted_.compare_exchange_weak(left, left - 1)) {
    }
}

// Waits for every other prepared writer, including writers that already left, since those set
// ready_ too; the wait repeats in 500 ms steps until waitAll answers 0 or abort is seen.
void Pass::waitForAllReady(size_t slot) {
    std::vector<sync::Event*> events;
    for (size_t i = 0; i < session_.operation.recorders.size(); ++i) {
        if (ready_[i] && i != slot) events.push_back(ready_[i].get());
    }
    while (!events.empty() && sync::waitAll(events, kNodeWaitMs) != 0) {
        if (abort_.isSet()) return;
    }
}

void Pass::write() {
    start_.wait();
    const size_t slot = nextSlot_;
    UnitSlot& unit = unitSlot(slot);
    unit.state = XV_RUNNING;
    startAcknowledge_.set();
    bool started = false;
    const int32_t first = first_;
    auto protocol = makeRecorderProtocol(unitIo(slot), session_, units_.recorders[slot]->quirks);
    // Compare mode, and a pass with nothing to write, skip preparing the session.
    const int32_t prepared = first < 0     ? XV_OK
                             : comparing() ? XV_OK
                                           : protocol->prepareSession(first);
    // A writer that fails to prepare marks the first track done and leaves the ring. It counts as
    // started, so the reader does not linger for it, and sets ready_ so no one waits for it.
    if (first < 0 || prepared != XV_OK) {
        unit.state = prepared;
        if (first >= 0) setTrackStatus(session_, first, kTrackDone);
        leaveRing(Slots().set(slot));
        markStarted(&started);
        ready_[slot]->set();  // nobody waits for a recorder that has left
        return;
    }
    ready_[slot]->set();
    waitForAllReady(slot);
    unit.state = writeSession(slot, *protocol, &started);
    markStarted(&started);
    leaveRing(Slots().set(slot));
}

// The writer's session: its final unit state.
int32_t Pass::writeSession(size_t slot, RecorderProtocol& protocol, bool* started) {
    size_t position = 0;
    bool lastOfSession = false;
    for (int32_t track = first_; !lastOfSession; ++track) {
        if (sync::waitAny({&abort_, &dataAvailable_}, sync::kInfinite) == 0) {
            // A session announced by its cue sheet is ended, so that the recorder lets it go.
            if (track == first_ && discAtOnce() && !comparing()) protocol.closeTrack(track, true);
            return XV_ABORTED;
        }
        const int32_t r = writeTrack(slot, comparing() ? nullptr : &protocol, track, &position,
                                     &lastOfSession, started);
        if (r != XV_OK) {
            setTrackStatus(session_, track, kTrackDone);
            return r;
        }
        if (!discAtOnce() && !comparing()) {
            if (int32_t c = protocol.closeTrack(track, lastOfSession); c != XV_OK) return c;
        }
        setTrackStatus(session_, track, kTrackDone);
        if (lastOfSession && discAtOnce() && !comparing()) {
            if (int32_t c = protocol.closeTrack(track, true); c != XV_OK) return c;
        }
    }
    return XV_OK;
}

// Opens the track on the recorder, or opens a comparer for it, then takes nodes from position
// onward until the node that ends the track, leaving position just past it for the next track.
int32_t Pass::writeTrack(size_t slot, RecorderProtocol* protocol, int32_t track, size_t* position,
                         bool* lastOfSession, bool* started) {
    std::unique_ptr<TrackComparer> comparer;
    if (protocol) {
        if (int32_t r = protocol->startTrack(track, track == first_); r != XV_OK) return r;
    } else {
        comparer = std::make_unique<TrackComparer>(unitIo(slot), session_.tracks[size_t(track)]);
        if (int32_t r = comparer->open(); r != XV_OK) return r;
    }
    if (!*started) firstData_[slot]->set();
    markStarted(started);
    auto endTrack = [&](int32_t state) {
        // On failure in write mode the track is closed as last, so the recorder lets it go.
        if (protocol && state != XV_OK) protocol->closeTrack(track, true);
        if (comparer) comparer->close();
        return state;
    };
    for (;;) {
        if (abort_.isSet()) return endTrack(XV_ABORTED);
        RingNode& node = *ring_[*position];
        node.lock.lock();
        if (!active_[slot]) {
            node.lock.unlock();
            return endTrack(XV_ERR_UNIT_DROPPED);
        }
        // Not pending for this slot: if filled is still set, the node was already taken and waits
        // for slower recorders, so a 1 ms pause follows; otherwise the node is not filled yet and
        // the writer waits up to 500 ms for it.
        if (!node.pending[slot]) {
            const bool holdsOthers = node.filled.isSet();
            node.lock.unlock();
            if (holdsOthers) {
                wakeUp_.wait(kShortPauseMs);  // filled for recorders behind this one
            } else {
                sync::waitAny({&abort_, &node.filled}, kNodeWaitMs);
            }
            continue;
        }
        // The sender count keeps the node from being free while its lock is released during the
        // send, so the reader cannot refill it.
        ++node.writing;
        node.lock.unlock();
        const int32_t r = handOver(slot, protocol, comparer.get(), node);
        node.lock.lock();
        --node.writing;
        // On failure, this recorder and every other recorder still pending on this node leave the
        // ring.
        if (r != XV_OK) {
            const Slots pendingHere = node.pending;
            releaseNode(node);
            node.lock.unlock();
            leaveRing(pendingHere | Slots().set(slot));
            if (comparer) comparer->close();
            return r;
        }
        // Another writer's failure may have dropped this slot while it was sending.
        if (!active_[slot] || !node.pending[slot]) {
            releaseNode(node);
            node.lock.unlock();
            return endTrack(XV_ERR_UNIT_DROPPED);
        }
        node.pending[slot] = false;
        --node.pendingCount;
        node.fresh = false;
        node.takenTime = sync::tickCount();
        releaseNode(node);
        const bool lastOfTrack = node.lastOfTrack;
        *lastOfSession = node.lastOfSession;
        *position = (*position + 1) % ring_.size();
        node.lock.unlock();
        if (lastOfTrack) {
            if (comparer) comparer->close();
            return XV_OK;
        }
    }
}

int32_t Pass::handOver(size_t slot, RecorderProtocol* protocol, TrackComparer* comparer,
                       RingNode& node) {
    // A node of a zero-length track holds no blocks and is taken without a command.
    if (node.blockCount == 0) return XV_OK;
    const int32_t r = protocol
                          ? protocol->writeNode({node.data.get(), node.dataLength, node.blockCount,
                                                 node.lastOfTrack, node.lastOfSession})
                          : comparer->compare(node.data.get(), node.blockCount);
    if (r == XV_OK) unitSlot(slot).blocksDone += node.blockCount;
    return r;
}

}  // namespace

// Every recorder starts as ready. The node count is clamped to 2..kMaxNodes, so a request of 0 or
// 1 gets 2.
int32_t runWritePipeline(Session& s, const PipelineUnits& units) {
    Operation& op = s.operation;
    for (int32_t unit : op.recorders) s.units[size_t(unit)].state = XV_READY;
    const int32_t nodes = std::clamp(op.nodes, 2, kMaxNodes);
    int32_t result = XV_OK;
    for (;;) {
        auto ring = makeRing(nodes);
        if (!ring) return XV_ERR_NO_MEMORY;
        Pass pass(s, units, *ring);
        int32_t succeeded = 0;
        result = pass.run(&succeeded);
        // A thread that could not start outranks the reader's failure.
        if (result == XV_OK && pass.readerResult() < 0) result = pass.readerResult();
        if (op.abortRequested) return XV_ABORTED;
        if (result != XV_OK) return result;
        // Another pass runs only when some recorder succeeded and a track is still to write; a
        // pass where all recorders failed ends with OK, their outcomes left in the unit states.
        if (succeeded == 0 || firstTrackToWrite(s) < 0) return XV_OK;
    }
}

}  // namespace vexa::xv
