// The device access layer as the engine sees it: one execute operation, unit enumeration and
// claiming, over either the ASPI layer or the helper device. Nothing above this interface knows
// which transport is in use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/src/answers.h"
#include "engine/src/commands.h"

namespace vexa::xv {

constexpr size_t kSlotCdbBytes = 12;
constexpr size_t kSenseBytes = 14;

// The block and sense data of a failed command.
struct FailedCommand {
    std::array<uint8_t, kSlotCdbBytes> cdb{};
    std::array<uint8_t, kSenseBytes> sense{};
};

// Where the execute operation keeps the last failed command of a unit. A worker writes it while
// the host may read it (XvGetLastSense): it is written only through keep(), under its lock; the
// thread that runs the unit's commands may read the fields directly, any other thread reads a
// snapshot().
class CommandSlot : public FailedCommand {
  public:
    CommandSlot() = default;
    CommandSlot(const CommandSlot& other) : FailedCommand(other.snapshot()) {}
    CommandSlot& operator=(const CommandSlot& other);

    // The failed command's block; the sense data kept stays as it is.
    void keep(const Cdb& cdb);
    // The failed command's block and its 14 bytes of sense data.
    void keep(const Cdb& cdb, const uint8_t* sense);
    FailedCommand snapshot() const;

  private:
    mutable std::mutex mutex_;
};

// One unit the enumeration found. `asked`: it answered INQUIRY and `inquiry` holds the answer.
struct FoundUnit {
    uint32_t address = 0;
    int32_t bus = 0;
    bool asked = false;
    Inquiry inquiry;
};

class Transport {
  public:
    virtual ~Transport() = default;
    // XV_TRANSPORT_ASPI or XV_TRANSPORT_HELPER.
    virtual int32_t kind() const = 0;
    // Runs one command on the unit at `address` (LUN 0). 1 good status, -8 refused by the
    // transport, -9 no completion in time, -10 error status. On -9 and -10 the command block
    // goes into `slot`, on -10 the sense data as well; `slot` may be null.
    virtual int32_t execute(uint32_t address, const Cdb& cdb, CommandSlot* slot) = 0;
    // Lists the units on the buses, asking each for its identity where it can be asked.
    // Answers the count, or -8 when the transport refused.
    virtual int32_t enumerate(std::vector<FoundUnit>& units) = 0;
    // Takes the unit from the system (claim) or gives it back: 1, -3 on a transport without
    // claiming, -8 refused or not completed in time.
    virtual int32_t claim(uint32_t address, bool claim) = 0;
    // Frees the transport; false when closing failed.
    virtual bool close() = 0;
};

// Keeps a failed command's block, and with it its sense data when given, in the slot (if any).
void keepCommand(CommandSlot* slot, const Cdb& cdb, const uint8_t* sense = nullptr);

// The two transports; null when they cannot be opened.
std::unique_ptr<Transport> openAspiTransport();
std::unique_ptr<Transport> openHelperTransport();

}  // namespace vexa::xv
