// A command or a scan on the ASPI transport gives up on a unit that never answers within the
// time it allows. (What a unit's own time-out leaves in the session, on both transports, is
// tested with the virtual recorders' faults.)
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

constexpr const char* kSilentName = "VEXA FAKE RECORDER 1.00";

// The engine opened on the ASPI transport over the root's virtual recorders and a unit of our
// own.
class AspiTimeouts : public ::testing::Test {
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

    void open() {
        scsi::HostBus::instance().setBackends({vdrive::makeBackend(), backend_});
        ASSERT_EQ(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_ASPI), XV_TRANSPORT_ASPI);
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

TEST_F(AspiTimeouts, AUnitThatNeverAnswersIsGivenUpWithinTheTimeAllowed) {
    open();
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

    // The scan waits 3 s for each unit's identity and goes on without the silent one.
    start = Clock::now();
    EXPECT_EQ(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), units - 1);
    EXPECT_LT(secondsSince(start), 6.0);
}

}  // namespace
}  // namespace vexa::xv
