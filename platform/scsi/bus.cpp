/*
 * Keeps HostBus's map from backend units to bus addresses. rescan asks each backend for its units
 * and matches them to earlier placements by backend index and unit id. Units seen for the first
 * time get fresh addresses from place. All state sits behind one non-recursive mutex. The public
 * getters start a first scan without holding it, because rescan takes the mutex itself. The
 * backends are read from the environment or HKLM at the first scan, unless setBackends has
 * supplied them.
 */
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
    // Any value other than exactly "0", e.g. "false" or "", leaves real drives on.
    if (const char* env = std::getenv("VEXA_REAL_DRIVES")) return std::strcmp(env, "0") != 0;
    uint32_t value = 1;
    if (reg::readDword(reg::kLocalMachine, "Software\\Vexa\\Scsi", "RealDrives", &value) !=
        reg::kSuccess)
        return true;
    return value != 0;
}

std::vector<std::shared_ptr<Backend>> configuredBackends() {
    // The virtual backend is always index 0 and SG_IO index 1. Placements are matched by this
    // index, so the order must not change.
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

// Returns "" only for a bus missing from kLayouts.
const char* identifierOf(Bus bus) {
    for (const auto& layout : kLayouts)
        if (layout.bus == bus) return layout.identifier;
    return "";
}

}  // namespace

HostBus& HostBus::instance() {
    static HostBus bus;
    return bus;
}

void HostBus::rescan() {
    std::lock_guard lock(mutex_);
    // The settings are read once. Later rescans keep the same backends, so backend indexes in
    // placements stay meaningful.
    if (!backendsChosen_) {
        backends_ = configuredBackends();
        backendsChosen_ = true;
    }

    struct Present {
        size_t backend;
        UnitInfo info;
    };
    std::vector<Present> present;
    for (size_t b = 0; b < backends_.size(); ++b) {
        if (!backends_[b]) continue;
        for (auto& info : backends_[b]->units())
            if (info.unit) present.push_back({b, std::move(info)});
    }

    // Units that have gone give up their places for good; new units get new addresses, those
    // of one bus after the other's.
    std::vector<Placement> kept;
    std::vector<BusUnit> units;
    for (const auto& layout : kLayouts) {
        for (auto& p : present) {
            if (p.info.bus != layout.bus) continue;
            auto same = [&](const Placement& q) {
                return q.backend == p.backend && q.id == p.info.id;
            };
            auto found = std::find_if(placements_.begin(), placements_.end(), same);
            // A known unit keeps its old address. A new one gets one from place, whose per-adapter
            // counters only grow, so addresses of vanished units are never handed out again.
            const Address address = found != placements_.end() ? found->address : place(layout.bus);
            kept.push_back({p.backend, p.info.id, address});
            units.push_back({address, p.info});
        }
        auto onBus = [&](const AdapterInfo& a) { return a.bus == layout.bus; };
        // A bus with no units still gets one adapter. On the first scan this places every ATAPI
        // adapter ahead of the SCSI ones.
        if (std::none_of(adapters_.begin(), adapters_.end(), onBus)) {
            adapters_.push_back({layout.bus, layout.identifier});
            targetsGiven_.push_back(0);
        }
    }
    // Units were gathered bus by bus, but reused addresses can be out of order, hence the sort by
    // adapter, then target.
    std::sort(units.begin(), units.end(), [](const BusUnit& a, const BusUnit& b) {
        return std::pair(a.address.adapter, a.address.target) <
               std::pair(b.address.adapter, b.address.target);
    });
    // Placements of units absent from this scan are dropped. Their addresses stay used up, because
    // targetsGiven_ is not lowered.
    placements_ = std::move(kept);
    units_ = std::move(units);
    scanned_ = true;
}

Address HostBus::place(Bus bus) {
    size_t adapter = adapters_.size();
    for (size_t a = 0; a < adapters_.size(); ++a)
        if (adapters_[a].bus == bus && targetsGiven_[a] < kUnitsPerAdapter) adapter = a;
    if (adapter == adapters_.size()) {
        adapters_.push_back({bus, identifierOf(bus)});
        targetsGiven_.push_back(0);
    }
    // Targets run 0-6 per adapter, so target 7, the adapter's own id, is never handed out. The LUN
    // is always 0.
    return {uint8_t(adapter), targetsGiven_[adapter]++, 0};
}

std::vector<AdapterInfo> HostBus::adapters() {
    // The check and the scan are separate lock sections, since rescan locks the mutex itself and
    // the mutex is not recursive.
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
    // Units come in address order, so the letters are sorted separately to get alphabetical order.
    std::sort(letters.begin(), letters.end());
    return letters;
}

void HostBus::setBackends(std::vector<std::shared_ptr<Backend>> backends) {
    {
        std::lock_guard lock(mutex_);
        backends_ = std::move(backends);
        backendsChosen_ = true;
        // Placements and counters are cleared too, so the new backends get addresses from adapter
        // 0, target 0.
        adapters_.clear();  // a bus of its own: addresses start again
        targetsGiven_.clear();
        placements_.clear();
    }
    // Called after the lock is released, because rescan takes the same mutex.
    rescan();
}

bool HostBus::scannedNow() {
    std::lock_guard lock(mutex_);
    return scanned_;
}

}  // namespace vexa::scsi
