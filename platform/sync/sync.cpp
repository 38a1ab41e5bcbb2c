/*
 * Builds Win32-style events on a per-event mutex, with a condition variable for single waits and a
 * list of Waiters for multi-waits. set() marks the event, notifies its own waiters, and flags and
 * notifies every attached Waiter. waitAny and waitAll attach one stack Waiter to all their events
 * for the length of the call. They then loop: clear the flag, check the events under their locks,
 * and sleep on the Waiter until flagged or timed out. Threads pass a shared State to their entry
 * function, and join waits on the State's done event before pthread_join.
 */
#include "platform/sync/sync.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace vexa::sync {

// woken is cleared before each check of the events. A set() landing between that check and the
// sleep leaves woken true, so the sleep returns at once and no signal is lost.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(uint32_t timeoutMs) {
    // kInfinite maps to time_point::max so sleepUntilWoken can tell it apart and use an untimed
    // wait. A timeout of 250 gives a deadline of now + 250 ms.
    if (timeoutMs == kInfinite) return Clock::time_point::max();
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Attaches one waiter to several events for the length of a multi-wait.
template <typename Attach>
class Registration {
public:
    Registration(std::span<Event* const> events, Attach attach) : events_(events), attach_(attach) {
        for (Event* e : events_) attach_(e, true);
    }
    // Detaching in the destructor covers every return path of a multi-wait. Otherwise the events
    // would keep a pointer to a Waiter that no longer exists. An event listed twice is attached
    // twice, and its first detach removes both entries.
    ~Registration() {
        for (Event* e : events_) attach_(e, false);
    }

private:
    std::span<Event* const> events_;
    Attach attach_;
};

// Sleeps until a registered event wakes the waiter or the deadline passes; false on time-out.
bool sleepUntilWoken(Waiter& w, Clock::time_point deadline) {
    std::unique_lock lock(w.m);
    if (deadline == Clock::time_point::max()) {
        w.cv.wait(lock, [&] { return w.woken; });
        return true;
    }
    // With a predicate, wait_until answers the predicate's value at the end, so a wake arriving at
    // the deadline still counts as woken.
    return w.cv.wait_until(lock, deadline, [&] { return w.woken; });
}

void clearWoken(Waiter& w) {
    std::lock_guard lock(w.m);
    w.woken = false;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // A manual-reset event can release every single waiter, so all are woken. An auto-reset event
    // can satisfy only one, so one is woken.
    if (manualReset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
    // Every multi-waiter is flagged, even if a single waiter consumes the event first; a
    // multi-waiter that finds it consumed simply loops and sleeps again.
    for (Waiter* w : waiters_) {
        std::lock_guard wl(w->m);
        w->woken = true;
        w->cv.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

// The caller must hold mutex_. Clearing an auto-reset event here is what lets only one waiter take
// each set().
bool Event::tryConsumeLocked() {
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
}

bool Event::wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return signalled_; };
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // The event was just seen signalled under the lock, so this consume succeeds, and an
    // auto-reset event is cleared by it.
    tryConsumeLocked();
    return true;
}

void Event::attachWaiter(Waiter* w, bool attach) {
    std::lock_guard lock(mutex_);
    if (attach) {
        waiters_.push_back(w);
    } else {
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
    }
}

int waitAny(std::span<Event* const> events, uint32_t timeoutMs) {
    Waiter w;
    Registration reg(events, [&w](Event* e, bool on) { e->attachWaiter(&w, on); });
    const auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        clearWoken(w);
        // Events are checked in index order, so the lowest signalled index wins and only that
        // event is consumed. With an empty span nothing can wake the Waiter, so the call only
        // times out.
        for (size_t i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->mutex_);
            if (events[i]->tryConsumeLocked()) return int(i);
        }
        if (!sleepUntilWoken(w, deadline)) return kWaitTimeout;
    }
}

int waitAll(std::span<Event* const> events, uint32_t timeoutMs) {
    Waiter w;
    Registration reg(events, [&w](Event* e, bool on) { e->attachWaiter(&w, on); });
    const auto deadline = deadlineAfter(timeoutMs);
    // Locks are taken in address order so that two multi-waits cannot deadlock.
    std::vector<Event*> ordered(events.begin(), events.end());
    std::sort(ordered.begin(), ordered.end());
    // Duplicates are removed because locking the same std::mutex twice in one thread would block.
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    for (;;) {
        clearWoken(w);
        std::vector<std::unique_lock<std::mutex>> locks;
        for (Event* e : ordered) locks.emplace_back(e->mutex_);
        // All locks are held together across this check and the consumes below. So either every
        // event is consumed or none is.
        bool all = std::all_of(ordered.begin(), ordered.end(), [](Event* e) { return e->signalled_; });
        if (all) {
            for (Event* e : ordered) e->tryConsumeLocked();
            return 0;
        }
        // Locks are released before sleeping so that set() on these events can proceed.
        locks.clear();
        if (!sleepUntilWoken(w, deadline)) return kWaitTimeout;
    }
}

bool Mutex::tryLock(uint32_t timeoutMs) {
    // kInfinite blocks without a time limit instead of being passed to try_lock_for as a duration.
    if (timeoutMs == kInfinite) {
        m_.lock();
        return true;
    }
    return m_.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

struct Thread::State {
    std::function<void()> body;
    Event done{true, false};
};

size_t Thread::effectiveStackSize(size_t requested) {
#ifdef VEXA_SANITIZED
    constexpr size_t kMinimum = 8u << 20;
    // Sanitized builds quadruple the request and raise the floor to 8 MiB. Otherwise the floor is
    // the larger of 256 KiB and PTHREAD_STACK_MIN, so a request of 0 or 4096 gets that floor.
    requested *= 4;
#else
    constexpr size_t kMinimum = 256u << 10;
#endif
    return std::max(requested, std::max<size_t>(kMinimum, PTHREAD_STACK_MIN));
}

void* Thread::trampoline(void* raw) {
    auto* held = static_cast<std::shared_ptr<State>*>(raw);
    // The thread takes its own reference before freeing the heap holder, so State outlives a
    // Thread object destroyed while the thread still runs.
    std::shared_ptr<State> state = *held;
    delete held;
    state->body();
    state->done.set();
    return nullptr;
}

std::unique_ptr<Thread> Thread::start(std::function<void()> body, size_t stackSize) {
    std::unique_ptr<Thread> t(new Thread);
    t->state_ = std::make_shared<State>();
    t->state_->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, effectiveStackSize(stackSize));
    // The holder is heap-allocated because it must live until the new thread reads it. If
    // pthread_create fails, the thread never runs and the holder is freed here.
    auto* held = new std::shared_ptr<State>(t->state_);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, &Thread::trampoline, held);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete held;
        return nullptr;
    }
    t->handle_ = handle;
    return t;
}

bool Thread::finished() const { return state_->done.isSet(); }

bool Thread::join(uint32_t timeoutMs) {
    if (joined_) return true;
    // Waiting on done first gives join its timeout, since pthread_join has none. done is
    // manual-reset, so later waits and finished() keep seeing it set.
    if (!state_->done.wait(timeoutMs)) return false;
    pthread_join(pthread_t(handle_), nullptr);
    joined_ = true;
    return true;
}

Thread::~Thread() {
    // A thread never joined is detached so its resources are freed when it ends.
    if (!joined_) pthread_detach(pthread_t(handle_));
}

uint32_t tickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The millisecond count is computed in 64 bits and truncated to 32, so it wraps every 2^32 ms.
    // Unsigned differences between two readings stay correct across the wrap.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vexa::sync
