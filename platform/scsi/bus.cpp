#include "platform/scsi/bus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/scsi/sg/sg_backend.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace vexa::scsi {

namespace {

// The setting that switches real drives off: $VEXA_REAL_DRIVES ("0" off, anything else on)
// wins over HKLM\Software\Vexa\Scsi "RealDrives" (DWORD, 0 off); both absent means on.
bool realDrivesEnabled() {
    if (const char* env = std::getenv("VEXA_REAL_DRIVES")) return std::strcmp(env, "0") != 0;
    uint32_t value = 1;
    if (reg::readDword(reg::kLocalMachine, "Software\\Vexa\\Scsi", "RealDrives", &value) !=
        reg::kSuccess)
        return true;
    return value != 0;
}

std::vector<std::shared_ptr<Backend>> configuredBackends() {
    std::vector<std::shared_ptr<Backend>> backends{vdrive::makeBackend()};
    if (realDrivesEnabled()) backends.push_back(sg::makeBackend());
    return backends;
}

struct BusLayout {
    Bus bus;
    const char* identifier;  // 16 characters
};
// ATAPI adapters come first, then SCSI adapters; each bus has at least one adapter.
constexpr BusLayout kLayouts[] = {
    {Bus::kAtapi, "VEXA ATAPI      "},
    {Bus::kScsi, "VEXA SCSI       "},
};

}  // namespace

HostBus& HostBus::instance() {
    static HostBus bus;
    return bus;
}

void HostBus::rescan() {
    std::lock_guard lock(mutex_);
    if (!backendsChosen_) {
        backends_ = configuredBackends();
        backendsChosen_ = true;
    }

    std::vector<UnitInfo> all;
    for (auto& backend : backends_) {
        if (!backend) continue;
        for (auto& info : backend->units())
            if (info.unit) all.push_back(std::move(info));
    }

    adapters_.clear();
    units_.clear();
    for (const auto& layout : kLayouts) {
        const size_t first = adapters_.size();
        size_t onBus = 0;
        for (auto& info : all) {
            if (info.bus != layout.bus) continue;
            Address address{uint8_t(first + onBus / kUnitsPerAdapter),
                            uint8_t(onBus % kUnitsPerAdapter), 0};
            units_.push_back({address, info});
            ++onBus;
        }
        const size_t count = onBus == 0 ? 1 : (onBus + kUnitsPerAdapter - 1) / kUnitsPerAdapter;
        for (size_t i = 0; i < count; ++i) adapters_.push_back({layout.bus, layout.identifier});
    }
    scanned_ = true;
}

std::vector<AdapterInfo> HostBus::adapters() {
    if (!scannedNow()) rescan();
    std::lock_guard lock(mutex_);
    return adapters_;
}

std::vector<BusUnit> HostBus::units() {
    if (!scannedNow()) rescan();
    std::lock_guard lock(mutex_);
    return units_;
}

std::shared_ptr<Unit> HostBus::find(const Address& address) {
    if (!scannedNow()) rescan();
    std::lock_guard lock(mutex_);
    for (const auto& u : units_)
        if (u.address == address) return u.info.unit;
    return nullptr;
}

std::string HostBus::cdRomLetters() {
    std::string letters;
    for (const BusUnit& u : units())
        if (u.info.letter) letters += u.info.letter;
    std::sort(letters.begin(), letters.end());
    return letters;
}

void HostBus::setBackends(std::vector<std::shared_ptr<Backend>> backends) {
    {
        std::lock_guard lock(mutex_);
        backends_ = std::move(backends);
        backendsChosen_ = true;
    }
    rescan();
}

bool HostBus::scannedNow() {
    std::lock_guard lock(mutex_);
    return scanned_;
}

}  // namespace vexa::scsi
