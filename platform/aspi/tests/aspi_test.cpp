/*
 * Loads the ASPI layer module by its Windows name and drives it only through its two exported
 * entry points, as a caller would, against a fake SCSI backend registered with the host bus. Each
 * test builds an execute request, sends it through SendASPI32Command and then waits for it to end,
 * either on the posted event or by polling the status that a worker thread writes. The fake units
 * can answer, fail, hang until their gate opens, and record the last command they saw, so the
 * tests can check adapter counting, inquiry answers, request validation, data round trips, aborts,
 * per-unit concurrency with time-outs, and unloading while a request is pending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/aspi/wnaspi32.h"
#include "platform/module/module.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/tests/fake_unit.h"

namespace vexa {
namespace {

using scsi::testing::FakeBackend;
using scsi::testing::FakeUnit;

// The layer as the engine reaches it: loaded by its Windows name, entry points by name.
class AspiTest : public ::testing::Test {
  protected:
    // Entry points are resolved before any backend exists. The ATAPI unit is added first and the
    // SCSI unit second; the inquiry test shows that adapter 0 is ATAPI and adapter 1 is SCSI.
    void SetUp() override {
        library_ = module::load("WNASPI32.DLL");
        ASSERT_NE(library_, nullptr);
        supportInfo_ = reinterpret_cast<GetASPI32SupportInfoFn>(
            module::byName(library_, "GetASPI32SupportInfo"));
        send_ =
            reinterpret_cast<SendASPI32CommandFn>(module::byName(library_, "SendASPI32Command"));
        ASSERT_NE(supportInfo_, nullptr);
        ASSERT_NE(send_, nullptr);
        backend_ = std::make_shared<FakeBackend>();
        atapi_ = backend_->add(scsi::Bus::kAtapi, 'E');
        scsiUnit_ = backend_->add(scsi::Bus::kScsi, 'F');
        scsi::HostBus::instance().setBackends({backend_});
    }
    void TearDown() override { module::unload(library_); }

    // SRB_EVENT_NOTIFY is set whenever an event is given, so callers pass only the direction bits.
    // The command block length comes from the list size, and a test may overwrite it or
    // senseLength afterwards to build an invalid request.
    static AspiExecute request(uint8_t adapter, uint8_t target, std::initializer_list<uint8_t> cdb,
                               uint8_t flags, uint8_t* buffer, uint32_t length,
                               sync::Event* event) {
        AspiExecute r{};
        r.header.command = SC_EXEC_SCSI_CMD;
        r.header.adapter = adapter;
        r.header.flags = uint8_t(flags | (event ? SRB_EVENT_NOTIFY : 0));
        r.target = target;
        r.buffer = buffer;
        r.bufferLength = length;
        r.senseLength = SENSE_LEN;
        r.cdbLength = uint8_t(cdb.size());
        std::copy(cdb.begin(), cdb.end(), r.cdb);
        r.postEvent = event;
        return r;
    }

    // Sends an execute and waits for its end, on its event or by polling its status; the
    // call's own answer goes to *answered.
    uint8_t runToEnd(AspiExecute& r, uint32_t* answered = nullptr) {
        // An answer other than SS_PENDING means the request ended or was refused during the call,
        // so its status is already final.
        const uint32_t answer = send_(&r);
        if (answered) *answered = answer;
        if (answer != SS_PENDING) return r.header.status;
        if (r.header.flags & SRB_EVENT_NOTIFY) {
            EXPECT_TRUE(static_cast<sync::Event*>(r.postEvent)->wait(5000));
            return r.header.status;
        }
        // Polling reads the status through an acquire atomic_ref because a worker thread writes
        // it. After about 5000 one-millisecond tries the request is reported as still pending.
        for (int i = 0; i < 5000; ++i) {
            const uint8_t status =
                std::atomic_ref<uint8_t>(r.header.status).load(std::memory_order_acquire);
            if (status != SS_PENDING) return status;
            sync::sleepMs(1);
        }
        return SS_PENDING;
    }

    module::Handle library_ = nullptr;
    GetASPI32SupportInfoFn supportInfo_ = nullptr;
    SendASPI32CommandFn send_ = nullptr;
    std::shared_ptr<FakeBackend> backend_;
    std::shared_ptr<FakeUnit> atapi_, scsiUnit_;
};

TEST_F(AspiTest, SupportInfoCountsAdapters) {
    // The low word holds SS_COMP in its high byte and the adapter count in its low byte. One ATAPI
    // and one SCSI unit give 2. Adding seven ATAPI units makes eight, which fill a second ATAPI
    // adapter, so the count becomes 3.
    EXPECT_EQ(supportInfo_(), uint32_t(SS_COMP << 8 | 2));
    for (int i = 0; i < 7; ++i) backend_->add(scsi::Bus::kAtapi, 0);
    EXPECT_EQ(supportInfo_(), uint32_t(SS_COMP << 8 | 3)) << "eight ATAPI units need two adapters";
}

// Each identifier is 16 bytes padded with spaces, and 7 is the adapter's own target id. Adapter 2
// does not exist, so the error is both returned and stored in the status.
TEST_F(AspiTest, AdapterInquiryNamesEachAdapter) {
    const std::pair<uint8_t, const char*> adapters[] = {{0, "VEXA ATAPI      "},
                                                        {1, "VEXA SCSI       "}};
    for (const auto& [adapter, identifier] : adapters) {
        AspiAdapterInquiry r{};
        r.header.command = SC_HA_INQUIRY;
        r.header.adapter = adapter;
        ASSERT_EQ(send_(&r), uint32_t(SS_COMP));
        EXPECT_EQ(r.header.status, SS_COMP);
        EXPECT_EQ(r.adapterCount, 2);
        EXPECT_EQ(r.adapterId, 7);
        EXPECT_EQ(std::string(r.adapterIdentifier, 16), identifier);
        EXPECT_EQ(std::string(r.managerId, 16).size(), 16u);
    }
    AspiAdapterInquiry r{};
    r.header.command = SC_HA_INQUIRY;
    r.header.adapter = 2;
    EXPECT_EQ(send_(&r), uint32_t(SS_INVALID_HA));
    EXPECT_EQ(r.header.status, SS_INVALID_HA);
}

// INQUIRY (0x12) with allocation length 36. The call returns pending because a worker carries it
// out, and the event is posted at the end. Byte 0 is the peripheral device type and bytes 8 to 11
// the vendor. The fake unit's last command shows what was passed through.
TEST_F(AspiTest, ExecuteInquiryCompletesAndPostsTheEvent) {
    uint8_t answer[36] = {};
    sync::Event done(true);
    AspiExecute r = request(0, 0, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, answer, 36, &done);
    uint32_t answered = 0;
    EXPECT_EQ(runToEnd(r, &answered), SS_COMP);
    EXPECT_EQ(answered, uint32_t(SS_PENDING)) << "carried out on a worker";
    EXPECT_EQ(r.adapterStatus, 0);
    EXPECT_EQ(r.targetStatus, 0);
    EXPECT_EQ(answer[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 8), 4), "VEXA");
    EXPECT_EQ(atapi_->last.direction, scsi::Direction::kIn);
    EXPECT_EQ(atapi_->last.dataLength, 36u);
    EXPECT_EQ(atapi_->last.cdbLength, 6);
    EXPECT_EQ(atapi_->last.cdb[4], 36);
}

TEST_F(AspiTest, OutcomesOfExecute) {
    struct Case {
        const char* what;
        uint8_t adapter, target, cdbLength, flags, senseLength;
        bool withBuffer, withEvent;
        FakeUnit::Mode mode;
        uint8_t status, adapterStatus, targetStatus, senseKey;
    };
    using M = FakeUnit::Mode;
    const Case cases[] = {
        {"good", 1, 0, 6, SRB_DIR_IN, 14, true, true, M::kAnswer, SS_COMP, 0, 0, 0},
        {"check condition", 1, 0, 6, SRB_DIR_IN, 14, true, true, M::kCheck, SS_ERR, 0, 2, 3},
        {"time-out", 1, 0, 6, SRB_DIR_IN, 14, true, true, M::kTimeout, SS_ERR, 0x12, 0, 0},
        {"busy", 1, 0, 6, SRB_DIR_IN, 14, true, true, M::kBusy, SS_ERR, 0, 8, 0},
        {"no unit", 1, 3, 6, SRB_DIR_IN, 14, true, true, M::kAnswer, SS_NO_DEVICE, 0x11, 0, 0},
        {"adapter's own id", 1, 7, 6, 0, 14, false, true, M::kAnswer, SS_NO_DEVICE, 0x11, 0, 0},
        {"no adapter", 2, 0, 6, SRB_DIR_IN, 14, true, true, M::kAnswer, SS_INVALID_HA, 0, 0, 0},
        {"no command block", 1, 0, 0, SRB_DIR_IN, 14, true, true, M::kAnswer, SS_INVALID_SRB, 0, 0,
         0},
        {"command block too long", 1, 0, 17, 0, 14, true, true, M::kAnswer, SS_INVALID_SRB, 0, 0,
         0},
        {"sense longer than its area", 1, 0, 6, 0, 17, true, true, M::kAnswer, SS_INVALID_SRB, 0, 0,
         0},
        {"data phase without buffer", 1, 0, 6, SRB_DIR_OUT, 14, false, true, M::kAnswer,
         SS_INVALID_SRB, 0, 0, 0},
        {"post without event", 1, 0, 6, SRB_EVENT_NOTIFY, 14, true, false, M::kAnswer,
         SS_INVALID_SRB, 0, 0, 0},
        {"polled, no event", 1, 0, 6, SRB_DIR_IN, 14, true, false, M::kAnswer, SS_COMP, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scsiUnit_->mode = c.mode;
        uint8_t buffer[36] = {};
        sync::Event done(true);
        AspiExecute r = request(c.adapter, c.target, {0x12, 0, 0, 0, 36, 0}, c.flags,
                                c.withBuffer ? buffer : nullptr, 36, c.withEvent ? &done : nullptr);
        r.cdbLength = c.cdbLength;
        r.senseLength = c.senseLength;
        std::memset(r.senseArea, 0xEE, sizeof r.senseArea);
        // Only requests that reach a worker return SS_PENDING. Every refused request, including
        // one for a missing target, returns its final status at once.
        const bool accepted = c.status == SS_COMP || c.status == SS_ERR;
        uint32_t answered = 0;
        EXPECT_EQ(runToEnd(r, &answered), c.status);
        EXPECT_EQ(answered, accepted ? uint32_t(SS_PENDING) : c.status);
        // Refused requests leave the other fields unchecked. A missing target with an answering
        // mode never reached a unit, so it has no sense data to check.
        if (c.status == SS_INVALID_SRB || c.status == SS_INVALID_HA) continue;
        EXPECT_EQ(r.adapterStatus, c.adapterStatus);
        EXPECT_EQ(r.targetStatus, c.targetStatus);
        if (c.mode == M::kAnswer && c.status == SS_NO_DEVICE) continue;
        // On a check condition the sense key is 3, and bytes 12 and 13 carry the additional sense
        // code and its qualifier from the fake unit.
        EXPECT_EQ(r.senseArea[2] & 0x0F, c.senseKey);
        if (c.senseKey) {
            EXPECT_EQ(r.senseArea[12], 0x0C);
            EXPECT_EQ(r.senseArea[13], 0x09);
        }
        EXPECT_EQ(r.senseArea[14], 0) << "only senseLength bytes are written";
    }
    AspiHeader unknown{};
    unknown.command = 0x7F;
    // An unknown command code and a null request pointer are refused without touching anything
    // else.
    EXPECT_EQ(send_(&unknown), uint32_t(SS_INVALID_CMD));
    EXPECT_EQ(send_(nullptr), uint32_t(SS_INVALID_SRB));
}

// WRITE(10) then READ(10) of two 2352-byte blocks through the ATAPI unit, both polled without an
// event. The i ^ (i >> 8) pattern makes bytes differ between the blocks, so a misplaced block
// would show.
TEST_F(AspiTest, DataGoesOutAndComesBack) {
    std::vector<uint8_t> block(2352 * 2), back(block.size());
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i ^ (i >> 8));
    AspiExecute w = request(0, 0, {0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, SRB_DIR_OUT, block.data(),
                            uint32_t(block.size()), nullptr);
    ASSERT_EQ(runToEnd(w), SS_COMP);
    AspiExecute r = request(0, 0, {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, SRB_DIR_IN, back.data(),
                            uint32_t(back.size()), nullptr);
    ASSERT_EQ(runToEnd(r), SS_COMP);
    EXPECT_EQ(back, block);
}

// Aborting a request that has already ended returns SS_COMP and leaves its status alone. In that
// case an invalid adapter number is still refused, unlike for a pending request.
TEST_F(AspiTest, AbortOfAnEndedRequestLeavesIt) {
    AspiExecute r = request(0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, nullptr);
    ASSERT_EQ(runToEnd(r), SS_COMP);
    AspiAbort abort{};
    abort.header.command = SC_ABORT_SRB;
    abort.request = &r;
    EXPECT_EQ(send_(&abort), uint32_t(SS_COMP));
    EXPECT_EQ(r.header.status, SS_COMP);
    abort.header.adapter = 9;
    EXPECT_EQ(send_(&abort), uint32_t(SS_INVALID_HA));
}

// The unit blocks while a second request waits behind the first on the same unit. The abort ends
// the first at once with SS_ABORTED and posts its event, while the second keeps waiting. Opening
// the gate lets the unit finish: the late answer for the aborted request is dropped and its buffer
// keeps 0xEE.
TEST_F(AspiTest, AbortEndsARunningRequestAtOnceAndDropsTheUnitsLateAnswer) {
    atapi_->mode = FakeUnit::Mode::kBlock;
    sync::Event done(true), nextDone(true);
    uint8_t answer[36];
    std::memset(answer, 0xEE, sizeof answer);
    AspiExecute r = request(0, 0, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, answer, 36, &done);
    ASSERT_EQ(send_(&r), uint32_t(SS_PENDING));
    ASSERT_TRUE(atapi_->entered.wait(5000));
    AspiExecute next = request(0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &nextDone);
    ASSERT_EQ(send_(&next), uint32_t(SS_PENDING));

    AspiAbort abort{};
    abort.header.command = SC_ABORT_SRB;
    abort.header.adapter = 9;  // a pending request ends whatever the adapter number says
    abort.request = &r;
    EXPECT_EQ(send_(&abort), uint32_t(SS_COMP));
    EXPECT_TRUE(done.isSet()) << "ended while the unit is still busy";
    EXPECT_EQ(r.header.status, SS_ABORTED);
    EXPECT_FALSE(nextDone.isSet()) << "the unit's next request waits for the unit";

    atapi_->mode = FakeUnit::Mode::kAnswer;
    atapi_->gate.set();
    EXPECT_TRUE(nextDone.wait(5000));
    EXPECT_EQ(next.header.status, SS_COMP);
    EXPECT_EQ(r.header.status, SS_ABORTED) << "the late answer is dropped";
    EXPECT_EQ(answer[0], 0xEE) << "and never reaches the buffer";
}

// The ATAPI unit stays held, yet requests to the SCSI adapter still complete. A given time-out of
// 1234 ms reaches the unit unchanged, while 0 is replaced by 2400 * 1000 ms.
TEST_F(AspiTest, UnitsRunSideBySideEachWithItsRequestsTimeOut) {
    atapi_->mode = FakeUnit::Mode::kBlock;
    sync::Event blocked(true);
    AspiExecute hung = request(0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &blocked);
    ASSERT_EQ(send_(&hung), uint32_t(SS_PENDING));
    ASSERT_TRUE(atapi_->entered.wait(5000));
    const std::pair<uint32_t, uint32_t> timeouts[] = {{1234, 1234}, {0, 2400 * 1000}};
    for (const auto& [given, taken] : timeouts) {
        sync::Event done(true);
        AspiExecute r = request(1, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &done);
        r.timeoutMs = given;
        EXPECT_EQ(runToEnd(r), SS_COMP) << "another unit is not held up";
        EXPECT_EQ(scsiUnit_->last.timeoutMs, taken);
    }
    atapi_->gate.set();
    EXPECT_TRUE(blocked.wait(5000));
}

// The opener releases the unit after 200 ms. The unload taking at least 150 ms (allowing for tick
// granularity) shows it waited for the worker. The pending request still ends as aborted with its
// event set, and library_ is cleared once it has been unloaded here.
TEST_F(AspiTest, UnloadEndsWhatIsPendingAndJoinsTheWorkers) {
    atapi_->mode = FakeUnit::Mode::kBlock;
    sync::Event done(true);
    AspiExecute r = request(0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &done);
    ASSERT_EQ(send_(&r), uint32_t(SS_PENDING));
    ASSERT_TRUE(atapi_->entered.wait(5000));
    std::thread opener([&] {
        sync::sleepMs(200);
        atapi_->gate.set();
    });
    const uint32_t start = sync::tickCount();
    module::unload(library_);
    library_ = nullptr;
    EXPECT_GE(sync::tickCount() - start, 150u) << "the unit's worker was joined";
    opener.join();
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(r.header.status, SS_ABORTED);
}

}  // namespace
}  // namespace vexa
