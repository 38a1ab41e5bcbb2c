/*
 * Tests the sync layer's events, multi-waits, threads, timed mutex and tick count. Short timeouts
 * act as "not yet signalled" checks, and long ones (2000, 5000 ms) bound waits that should
 * succeed.
 */
#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vexa::sync {
namespace {

TEST(Event, AutoResetReleasesOneWaiterThenResets) {
    Event e(false, true);
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event e(true, false);
    EXPECT_FALSE(e.wait(10));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitAnyAnswersTheSignalledIndexAndConsumesAutoReset) {
    Event a(false), b(false), c(true);
    Event* all[] = {&a, &b, &c};
    EXPECT_EQ(waitAny(all, 10), kWaitTimeout);
    auto t = Thread::start([&] {
        sleepMs(20);
        b.set();
    });
    // b is set 20 ms later from another thread. Index 1 is answered and the auto-reset b is
    // consumed, while the manual-reset c later stays set after being answered.
    EXPECT_EQ(waitAny(all, 2000), 1);
    EXPECT_FALSE(b.isSet());
    c.set();
    EXPECT_EQ(waitAny(all, 0), 2);
    EXPECT_TRUE(c.isSet());
    t->join();
}

TEST(Event, WaitAllNeedsEveryEvent) {
    Event a(true), b(false);
    Event* all[] = {&a, &b};
    a.set();
    EXPECT_EQ(waitAll(all, 10), kWaitTimeout);
    b.set();
    EXPECT_EQ(waitAll(all, 0), 0);
    EXPECT_TRUE(a.isSet());
    EXPECT_FALSE(b.isSet());
}

// Two thousand hand-offs between two auto-reset events; a single lost set() would leave a wait
// blocked and fail the 5000 ms limit.
TEST(Event, PingPongBetweenThreadsLosesNoSignal) {
    Event ping(false), pong(false);
    std::atomic<int> count{0};
    auto t = Thread::start([&] {
        for (int i = 0; i < 2000; ++i) {
            ping.wait();
            count++;
            pong.set();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ping.set();
        ASSERT_TRUE(pong.wait(5000));
    }
    EXPECT_TRUE(t->join(5000));
    EXPECT_EQ(count.load(), 2000);
}

TEST(Thread, SmallStackRequestIsClampedAndJoinTimesOut) {
    // The 4096-byte request is below the floor, so the thread still gets a usable stack, and
    // join(20) times out while it blocks on release.
    EXPECT_GE(Thread::effectiveStackSize(1), size_t(64 * 1024));
    Event release(true);
    auto t = Thread::start([&] { release.wait(); }, 4096);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->join(20));
    EXPECT_FALSE(t->finished());
    release.set();
    EXPECT_TRUE(t->join(5000));
}

TEST(Mutex, TryLockTimesOutWhileHeldElsewhere) {
    Mutex m;
    m.lock();
    std::atomic<bool> got{true};
    auto t = Thread::start([&] { got = m.tryLock(20); });
    t->join();
    EXPECT_FALSE(got.load());
    m.unlock();
}

TEST(Clock, TickCountAdvancesWithSleep) {
    uint32_t start = tickCount();
    sleepMs(30);
    // The unsigned difference stays correct even if the count wraps. The margin of 29 allows for
    // the count being truncated to whole milliseconds.
    EXPECT_GE(uint32_t(tickCount() - start), 29u);
}

}  // namespace
}  // namespace vexa::sync
