// Time-outs through both transports: what a command that times out leaves in the session, and
// that a command or a scan on the ASPI transport gives up on a unit that never answers within
// the time it allows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/include/xv/xv.h"
#include "engine/tests/fake_unit.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/tests/fake_unit.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::proc;
using Clock = std::chrono::steady_clock;

constexpr const char* kFaultyName = "ACME CD-RW 40X 1.00";
constexpr const char* kSilentName = "VEXA FAKE RECORDER 1.00";

// The engine opened on a transport over the root's virtual recorders and a unit of our own.
class Timeouts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vdrive::addDefaultRecorder().ok());
        silent_ = backend_->add(scsi::Bus::kScsi, 0);
    }
    void TearDown() override {
        silent_->gate.set();  // whatever still waits on it ends, so the layer can be unloaded
        if (session_ > 0) proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_);
        proc<XvExitProc>(XV_ORD_EXIT)();
    }

    void open(int32_t transport) {
        scsi::HostBus::instance().setBackends({vdrive::makeBackend(), backend_});
        ASSERT_EQ(proc<XvInitProc>(XV_ORD_INIT)(transport), transport);
        count_ = proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
        session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        ASSERT_GT(session_, 0);
    }

    // The unit number of the unit of that name; -1 when the scan did not find it.
    int32_t unitNamed(const std::string& wanted) {
        for (int32_t u = 0; u < count_; ++u) {
            char name[31] = {};
            proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(u, name);
            if (wanted == name) return u;
        }
        return -1;
    }

    ::vexa::testing::TempRoot root_{::vexa::testing::TempRoot::kInitialised};
    std::shared_ptr<scsi::testing::FakeBackend> backend_ =
        std::make_shared<scsi::testing::FakeBackend>();
    std::shared_ptr<scsi::testing::FakeUnit> silent_;
    int32_t count_ = 0;
    int32_t session_ = 0;
};

class BothTransports : public Timeouts, public ::testing::WithParamInterface<int32_t> {};

// Command block opcode, sense key, additional sense code and qualifier of the session's slot.
int32_t lastSenseCode(int32_t session, int32_t unit) {
    uint8_t cdb[12] = {}, sense[14] = {};
    proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session, unit, cdb, sense);
    return cdb[0] << 24 | (sense[2] & 0x0F) << 16 | sense[12] << 8 | sense[13];
}

TEST_P(BothTransports, TheRecordersTimeOutFaultLeavesTheSameResultAndSense) {
    vdrive::UnitConfig config;
    config.vendor = "ACME";
    config.product = "CD-RW 40X";
    config.readyDelayMs = 0;
    config.faults = {{16, vdrive::FaultKind::kTimeout}};
    std::string id;
    ASSERT_TRUE(vdrive::addUnit(config, &id).ok());
    ASSERT_TRUE(vdrive::insertBlank(id, vdrive::Media::kCdr74).ok());
    open(GetParam());
    const int32_t unit = unitNamed(kFaultyName);
    ASSERT_GE(unit, 0);
    proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, unit);
    const struct {
        const char* what;
        uint8_t block;  // READ(10) of one block there
        int32_t result, lastSense;
    } cases[] = {
        {"unrecorded block", 0, XV_ERR_COMMAND, 0x28052100},
        // The time-out brings no sense of its own: the earlier failure's is not kept.
        {"the unit's time-out", 16, XV_ERR_TIMEOUT, 0x28000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, c.block, 0, 0, 1, 0};
        uint8_t data[2352];
        EXPECT_EQ(proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session_, unit, 10, cdb, sizeof data,
                                                               data, XV_DIR_IN, 5000),
                  c.result);
        EXPECT_EQ(lastSenseCode(session_, unit), c.lastSense);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, BothTransports,
                         ::testing::Values(XV_TRANSPORT_HELPER, XV_TRANSPORT_ASPI),
                         [](const auto& info) {
                             return info.param == XV_TRANSPORT_ASPI ? "Aspi" : "Helper";
                         });

// Opens the unit's gate after a while, should the engine still wait on it then: a transport
// that waits for the unit instead of its time-out fails the test rather than hanging it.
class Watchdog {
  public:
    explicit Watchdog(scsi::testing::FakeUnit& unit)
        : thread_([&unit, this] {
              if (!done_.wait(8000)) unit.gate.set();
          }) {}
    ~Watchdog() {
        done_.set();
        thread_.join();
    }

  private:
    sync::Event done_{true};
    std::thread thread_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(Timeouts, AspiGivesUpOnAUnitThatNeverAnswersWithinTheTimeItAllows) {
    open(XV_TRANSPORT_ASPI);
    const int32_t unit = unitNamed(kSilentName);
    ASSERT_GE(unit, 0);
    const int32_t units = count_;
    silent_->mode = scsi::testing::FakeUnit::Mode::kBlock;
    Watchdog watchdog(*silent_);

    const uint8_t testUnitReady[6] = {};
    auto start = Clock::now();
    EXPECT_EQ(proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session_, unit, 6, testUnitReady, 0,
                                                           nullptr, XV_DIR_NONE, 300),
              XV_ERR_TIMEOUT);
    EXPECT_LT(secondsSince(start), 1.5);
    EXPECT_EQ(lastSenseCode(session_, unit), 0);

    // The scan waits 3 s for each unit's identity and goes on without the silent one.
    start = Clock::now();
    EXPECT_EQ(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), units - 1);
    EXPECT_LT(secondsSince(start), 6.0);
}

}  // namespace
}  // namespace vexa::xv
