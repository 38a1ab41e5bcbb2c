// XvScanUnits over 16 virtual units (8 ATAPI, 8 SCSI; listed recorders and unlisted readers
// with and without a capabilities page) on each transport, against the 16 INQUIRY commands
// alone sent through the same transport. Prints the time of each and their ratio.
// Usage: xv_scan_bench [FOLDER]   (default /tmp; the system root is made inside it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"
#include "engine/tests/fake_unit.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace {

using namespace vexa;
using xv::testing::proc;
using Clock = std::chrono::steady_clock;

// With 200 rounds the median is the element at index 100.
constexpr int kRounds = 200;

// The INQUIRY identity a unit reports, and whether the unit offers a capabilities page.
struct Identity {
    const char* vendor;
    const char* product;
    bool capabilitiesPage;
};
// Two of each per bus.
constexpr Identity kIdentities[] = {
    {"VEXA", "VIRTUAL CD-RW", true},
    {"OBERON", "OB-RW1", true},
    {"ACME", "CD-RW 52X", true},
    {"ACME", "CD-ROM 48X", false},
};

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

// Four identities, two copies each, on two buses make 16 units, all ready at once.
void addUnits() {
    for (scsi::Bus bus : {scsi::Bus::kAtapi, scsi::Bus::kScsi}) {
        for (int copy = 0; copy < 2; ++copy) {
            for (const Identity& identity : kIdentities) {
                vdrive::UnitConfig config;
                config.bus = bus;
                config.vendor = identity.vendor;
                config.product = identity.product;
                config.capabilitiesPage = identity.capabilitiesPage;
                config.readyDelayMs = 0;
                std::string id;
                require(vdrive::addUnit(config, &id).ok(), "adding a unit");
            }
        }
    }
}

// Microseconds per round, the median of kRounds.
template <typename F>
double medianMicros(F round) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        round();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
    return times[kRounds / 2];
}

// Each round is one full scan, which must find at least the 16 units; the library is exited after
// the rounds.
double scanMicros(int32_t transport) {
    require(proc<XvInitProc>(XV_ORD_INIT)(transport) == transport, "XvInit");
    const double micros = medianMicros(
        [] { require(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)() >= 16, "XvScanUnits"); });
    proc<XvExitProc>(XV_ORD_EXIT)();
    return micros;
}

// The caller opens the transport, and it is closed here after use. The host bus must list exactly
// 16 units, and each round sends one 36-byte INQUIRY to each of them.
double inquiryMicros(std::unique_ptr<xv::Transport> transport) {
    require(transport != nullptr, "opening the transport");
    const auto units = scsi::HostBus::instance().units();
    require(units.size() == 16, "the host bus");
    const double micros = medianMicros([&] {
        for (const scsi::BusUnit& u : units) {
            std::array<uint8_t, 36> answer{};
            const uint32_t address = xv::packAddress(u.address.adapter, u.address.target, 0, ' ');
            require(transport->execute(address, xv::inquiry(answer.data()), nullptr) == XV_OK,
                    "INQUIRY");
        }
    });
    transport->close();
    return micros;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
    // A fresh root is set through the environment and real drives are turned off before any unit
    // is added, so only the 16 virtual units exist.
    const std::filesystem::path root = folder / "xv-scan-bench-root";
    std::filesystem::remove_all(root);
    setenv("VEXA_ROOT", root.c_str(), 1);
    setenv("VEXA_REAL_DRIVES", "0", 1);
    addUnits();
    // The backend is set once and serves both transports.
    scsi::HostBus::instance().setBackends({vdrive::makeBackend()});

    struct Transport {
        const char* name;
        int32_t code;
        std::unique_ptr<xv::Transport> (*open)();
    } transports[] = {
        {"helper", XV_TRANSPORT_HELPER, xv::openHelperTransport},
        {"ASPI", XV_TRANSPORT_ASPI, xv::openAspiTransport},
    };
    std::printf("16 units, median of %d rounds\n", kRounds);
    for (const Transport& t : transports) {
        // For each transport the scan is timed first and then the bare INQUIRYs; a ratio above 1
        // means the scan costs more than the 16 INQUIRYs alone.
        const double scan = scanMicros(t.code);
        const double inquiries = inquiryMicros(t.open());
        std::printf("%-6s XvScanUnits %8.1f us   16 INQUIRY %8.1f us   ratio %.2f\n", t.name, scan,
                    inquiries, scan / inquiries);
    }
    // The registry database is closed before its root folder is removed.
    reg::closeDatabase();
    std::filesystem::remove_all(root);
    return 0;
}
