// The worker start rule and progress polling.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "engine/include/xv/xv.h"
#include "engine/src/session.h"

namespace vexa::xv {
namespace {

// Holds the worker body until the test sets it, so the test can see the operation while it still
// runs.
struct Gate {
    sync::Event open{true};
};

// The units array and the gate are captured by pointer and reference, so both must outlive the
// worker. With perUnit the units start queued and per-unit progress is on; otherwise they are
// marked reading at once.
WorkerPlan plan(Gate& gate, bool perUnit, int32_t finalState, const int32_t* units, size_t n) {
    WorkerPlan p;
    p.units = {units, n};
    p.unitState = perUnit ? XV_UNIT_QUEUED : XV_UNIT_READING;
    p.perUnitProgress = perUnit;
    // These give the total 100 and done 40 that getProgress reports in the first test.
    p.recordArguments = [](Session& s) { s.operation.totalBlocks = 100; };
    p.body = [&gate, finalState](Session& s) {
        s.units[0].blocksDone = 40;
        gate.open.wait();
        return finalState;
    };
    return p;
}

// Polls every millisecond with no limit, so a body that never returns hangs the test.
void waitForEnd(Session& s) {
    while (s.operation.state == XV_RUNNING) sync::sleepMs(1);
}

// A finished operation stays held and blocks a new start until getProgress collects its final
// state, which frees the handle; the next run's state 234 then comes back the same way.
TEST(Worker, StartsOnceAndFreesItsHandleWhenPolledAfterTheEnd) {
    Session s;
    Gate gate;
    const int32_t units[] = {0, 3};
    ASSERT_EQ(startWorker(s, plan(gate, false, XV_OK, units, 2)), XV_STARTED);
    EXPECT_EQ(s.units[3].state, XV_UNIT_READING);
    int32_t done = -1, total = -1;
    EXPECT_EQ(getProgress(s, false, &done, &total), XV_RUNNING);
    Gate other;
    EXPECT_EQ(startWorker(s, plan(other, false, XV_OK, units, 2)), XV_ERR_RUNNING);
    gate.open.set();
    waitForEnd(s);
    EXPECT_TRUE(s.holdsOperation());
    EXPECT_EQ(startWorker(s, plan(other, false, XV_OK, units, 2)), XV_ERR_RUNNING);
    EXPECT_EQ(getProgress(s, false, &done, &total), XV_OK);
    EXPECT_EQ(done, 40);
    EXPECT_EQ(total, 100);
    EXPECT_FALSE(s.holdsOperation());
    other.open.set();
    EXPECT_EQ(startWorker(s, plan(other, false, 234, units, 2)), XV_STARTED);
    waitForEnd(s);
    EXPECT_EQ(getProgress(s, false, nullptr, nullptr), 234);
}

// While running, a per-unit poll sets abortRequested and reports 0 of 0; once ended, it returns
// the final state and leaves the flag alone.
TEST(Worker, AbortOfPerUnitOperationsOnlyWhileRunning) {
    Session s;
    Gate gate;
    const int32_t units[] = {1};
    ASSERT_EQ(startWorker(s, plan(gate, true, XV_OK, units, 1)), XV_STARTED);
    int32_t done = -1, total = -1;
    EXPECT_EQ(getProgress(s, true, &done, &total), XV_RUNNING);
    EXPECT_TRUE(s.operation.abortRequested);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
    gate.open.set();
    waitForEnd(s);
    s.operation.abortRequested = false;
    EXPECT_EQ(getProgress(s, true, nullptr, nullptr), XV_OK);
    EXPECT_FALSE(s.operation.abortRequested);
}

// A factory that returns no thread makes the start fail with nothing changed in the session or the
// unit.
TEST(Worker, ThreadThatCannotStartLeavesState17) {
    Session s;
    Gate gate;
    const int32_t units[] = {2};
    auto noThread = [](std::function<void()>, size_t) { return std::unique_ptr<sync::Thread>(); };
    EXPECT_EQ(startWorker(s, plan(gate, true, XV_OK, units, 1), noThread), XV_ERR_THREAD);
    EXPECT_EQ(s.operation.state, XV_READY);
    EXPECT_EQ(s.units[2].state, 0);
    EXPECT_FALSE(s.holdsOperation());
}

// A bad_alloc from the body ends as XV_ERR_NO_MEMORY and a runtime_error as XV_ERR_TRANSPORT.
TEST(Worker, AnExceptionOfTheBodyBecomesItsFinalState) {
    const std::pair<std::function<void()>, int32_t> cases[] = {
        {[] { throw std::bad_alloc(); }, XV_ERR_NO_MEMORY},
        {[] { throw std::runtime_error("lost"); }, XV_ERR_TRANSPORT},
    };
    for (const auto& [fail, state] : cases) {
        Session s;
        WorkerPlan p;
        p.body = [fail](Session&) -> int32_t {
            fail();
            return XV_OK;
        };
        ASSERT_EQ(startWorker(s, std::move(p)), XV_STARTED);
        waitForEnd(s);
        EXPECT_EQ(getProgress(s, false, nullptr, nullptr), state);
    }
}

}  // namespace
}  // namespace vexa::xv
