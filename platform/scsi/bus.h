// The host adapters as the transports present them: every unit of every backend gets an
// address (host adapter, target, LUN 0). ATAPI units and SCSI units sit on separate adapters,
// seven units to an adapter (targets 0-6; target 7 is the adapter's own id), so a bus may hold
// more units than there are drive letters. Which backends are active is a setting of the
// system root (the virtual recorders always; real drives through SG_IO unless switched off).
//
// A unit keeps its address for the life of the bus (the process, or until setBackends), and an
// address is never handed to another unit: a caller holding the address of a unit that has
// gone finds no unit there rather than another drive. The first scan places ATAPI units
// before SCSI units; adapters needed later are added after the existing ones.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scsi/backend.h"

namespace vexa::scsi {

constexpr uint8_t kAdapterOwnId = 7;
constexpr uint8_t kUnitsPerAdapter = 7;

struct Address {
    uint8_t adapter = 0, target = 0, lun = 0;
    bool operator==(const Address&) const = default;
};

struct AdapterInfo {
    Bus bus;
    std::string identifier;  // 16 characters, e.g. "VEXA ATAPI      "
};

struct BusUnit {
    Address address;
    UnitInfo info;
};

class HostBus {
  public:
    // The process-wide bus, built from the backends on first use.
    static HostBus& instance();
    // Enumerates the backends again (after units were added or removed).
    void rescan();

    std::vector<AdapterInfo> adapters();
    // The units present, in bus order (by adapter, then target).
    std::vector<BusUnit> units();
    // Null when no unit has that address.
    std::shared_ptr<Unit> find(const Address& address);
    // The drive letters held by units of the bus, in alphabetical order: the system's CD-ROM
    // drives, as a drive list shows them.
    std::string cdRomLetters();

    // Tests and tools may supply their own backends instead of the configured ones (an empty
    // list is a bus without units); the bus is enumerated again at once.
    void setBackends(std::vector<std::shared_ptr<Backend>> backends);

  private:
    // A unit's place for the life of the bus: which backend offers it under which id.
    struct Placement {
        size_t backend;
        std::string id;
        Address address;
    };

    bool scannedNow();
    Address place(Bus bus);  // the next address never given before on that bus

    std::mutex mutex_;
    bool scanned_ = false;
    bool backendsChosen_ = false;  // by setBackends, or from the settings at the first scan
    std::vector<std::shared_ptr<Backend>> backends_;
    std::vector<AdapterInfo> adapters_;
    std::vector<uint8_t> targetsGiven_;  // per adapter
    std::vector<Placement> placements_;  // units present at the last scan
    std::vector<BusUnit> units_;
};

}  // namespace vexa::scsi
