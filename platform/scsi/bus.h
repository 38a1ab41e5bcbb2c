// The host adapters as the transports present them: every unit of every backend gets an
// address (host adapter, target, LUN 0). ATAPI units and SCSI units sit on separate adapters,
// seven units to an adapter (targets 0-6; target 7 is the adapter's own id), so a bus may hold
// more units than there are drive letters. Which backends are active is a setting of the
// system root (the virtual recorders always; real drives through SG_IO unless switched off).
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
    bool scannedNow();

    std::mutex mutex_;
    bool scanned_ = false;
    bool backendsChosen_ = false;  // by setBackends, or from the settings at the first scan
    std::vector<std::shared_ptr<Backend>> backends_;
    std::vector<AdapterInfo> adapters_;
    std::vector<BusUnit> units_;
};

}  // namespace vexa::scsi
