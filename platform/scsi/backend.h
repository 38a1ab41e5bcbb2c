// The SCSI command path shared by both transports (the helper device and the ASPI layer):
// a unit takes a command descriptor block with its data phase and answers SCSI status and
// sense data. Backends provide units: the virtual recorder (scsi/vdrive) and Linux SG_IO
// (scsi/sg). Neither transport nor the engine above it knows which backend a unit has.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::scsi {

enum class Direction : uint8_t { kNone = 0, kIn = 1, kOut = 2 };

// SCSI status bytes.
enum : uint8_t { kStatusGood = 0x00, kStatusCheckCondition = 0x02, kStatusBusy = 0x08 };

struct Command {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 0;
    Direction direction = Direction::kNone;
    uint8_t* data = nullptr;  // dataLength bytes: filled for kIn, read for kOut
    uint32_t dataLength = 0;
    uint32_t timeoutMs = 0;
};

// Fixed-format sense data (response code 0x70): key in byte 2, additional length 10 in byte 7,
// additional sense code in byte 12, qualifier in byte 13; 18 bytes, the transports pass on 14.
struct Sense {
    std::array<uint8_t, 18> bytes{};
    static Sense make(uint8_t key, uint8_t asc, uint8_t ascq);
    uint8_t key() const { return bytes[2] & 0x0F; }
    uint8_t asc() const { return bytes[12]; }
    uint8_t ascq() const { return bytes[13]; }
};

struct Result {
    uint8_t status = kStatusGood;
    Sense sense;              // meaningful with kStatusCheckCondition
    bool timedOut = false;    // the unit did not finish within the command's time-out
    uint32_t transferred = 0; // bytes actually moved in the data phase

    static Result good(uint32_t transferred = 0);
    static Result check(uint8_t key, uint8_t asc, uint8_t ascq);
    static Result timeout();
};

enum class Bus : uint8_t { kAtapi, kScsi };

// One unit as a backend offers it. execute() may be called from several threads for
// different units at once; one unit is driven by one thread at a time.
class Unit {
public:
    virtual ~Unit() = default;
    virtual Result execute(Command& command) = 0;
    // Take the unit from the system's CD driver for exclusive use, and give it back.
    virtual bool claim() { return true; }
    virtual bool release() { return true; }
};

struct UnitInfo {
    std::string id;          // backend-unique and stable: "E", "vd3", "/dev/sg1"
    Bus bus = Bus::kAtapi;
    char letter = 0;         // 'D'..'Z', or 0 for a unit without a drive letter
    bool identifiable = true;  // answers INQUIRY
    std::shared_ptr<Unit> unit;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    // The units present now, in a stable order.
    virtual std::vector<UnitInfo> units() = 0;
};

}  // namespace vexa::scsi
