// Win32-style events (manual and auto reset, waits on one, any or all of several), a mutex with
// a timed acquire, threads started with a stack size, the wrapping millisecond tick count and
// Sleep, as CreateEvent / WaitForSingleObject / WaitForMultipleObjects / CreateThread /
// GetTickCount / Sleep behave, built on pthreads and the standard library.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vexa::sync {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;  // waitAny/waitAll: no event in time

struct Waiter;

// A Win32-style event. A manual-reset event stays signalled until reset(); an auto-reset
// event releases exactly one waiter and then resets itself.
class Event {
public:
    explicit Event(bool manualReset, bool initiallySignalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within timeoutMs (kInfinite waits for ever).
    bool wait(uint32_t timeoutMs = kInfinite);
    bool isSet() const;

private:
    friend int waitAny(std::span<Event* const>, uint32_t);
    friend int waitAll(std::span<Event* const>, uint32_t);
    bool tryConsumeLocked();
    void attachWaiter(Waiter* w, bool attach);

    const bool manualReset_;
    bool signalled_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;     // single waiters
    std::vector<Waiter*> waiters_;   // threads waiting on several events at once
};

// Waits until one of the events is signalled; answers its index (the lowest when several are),
// or kWaitTimeout. An auto-reset event that is answered is consumed.
int waitAny(std::span<Event* const> events, uint32_t timeoutMs);
inline int waitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
    return waitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}
// Waits until every event is signalled at once; answers 0, or kWaitTimeout.
int waitAll(std::span<Event* const> events, uint32_t timeoutMs);

// A mutex with a timed acquire (Win32 mutex semantics within one process, not recursive).
class Mutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock(uint32_t timeoutMs);

private:
    std::timed_mutex m_;
};

// A thread started with a requested stack size, clamped to a safe minimum (larger under
// sanitizers). Destroying the object without join() is closing the handle: the thread runs on
// detached, as a Win32 thread does when its handle is closed.
class Thread {
public:
    // Null when the system cannot start a thread.
    static std::unique_ptr<Thread> start(std::function<void()> body, size_t stackSize = 0);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True when the thread has ended within timeoutMs (and is then joined).
    bool join(uint32_t timeoutMs = kInfinite);
    bool finished() const;

    static size_t effectiveStackSize(size_t requested);

private:
    struct State;
    Thread() = default;
    static void* trampoline(void* state);

    std::shared_ptr<State> state_;
    unsigned long handle_ = 0;
    bool joined_ = false;
};

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t tickCount();
void sleepMs(uint32_t ms);

}  // namespace vexa::sync
