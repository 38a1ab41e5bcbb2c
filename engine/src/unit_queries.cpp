/*
 * Answers the host's questions about one unit from its scan results (type, listed class and
 * CD-TEXT codes), gives the result code a block of sense data stands for, and runs the simple unit
 * commands within a session. Each command goes through the transport, with the session's slot
 * receiving the command record. Sense bytes are packed into one number, key << 16 | code << 8 |
 * qualifier, so range tables and per-family matches both compare a single value.
 */
#include "engine/src/unit_queries.h"

#include <algorithm>
#include <array>

#include "engine/include/xv/xv.h"
#include "engine/src/family.h"

namespace vexa::xv {
namespace {

// Unit types of the device types other than CD class.
struct DeviceTypeCode {
    int32_t deviceType, unitType;
};
constexpr DeviceTypeCode kDeviceTypeCodes[] = {
    {0, XV_TYPE_DISK},  // host adapter entries too
    {4, XV_TYPE_WORM},
    {8, XV_TYPE_CHANGER},
};

// Reads the low four bits of byte 2 and bytes 12 and 13, so the block must hold at least 14 bytes;
// key 3, code 0x0C, qualifier 0x07 packs to 0x030C07.
constexpr uint32_t senseKey(const uint8_t* sense) {
    return uint32_t(sense[2] & 0x0F) << 16 | uint32_t(sense[12]) << 8 | sense[13];
}

struct SenseClass {
    uint32_t first, last;
    int32_t result;
};
// Inclusive ranges, tried in order after the family's underrun match; 0x023001 falls in
// 0x023000..0x023002 and classifies as a medium error.
constexpr SenseClass kSenseClasses[] = {
    {0x020600, 0x020600, XV_ERR_MEDIUM},   {0x023000, 0x023002, XV_ERR_MEDIUM},
    {0x025700, 0x025700, XV_ERR_MEDIUM},   {0x040900, 0x040903, XV_ERR_MEDIUM},
    {0x030C00, 0x030C00, XV_ERR_WRITE},    {0x030C08, 0x030C08, XV_ERR_WRITE},
    {0x030C07, 0x030C07, XV_ERR_UNDERRUN}, {0x030C09, 0x030C0A, XV_ERR_UNDERRUN},
};

// Classes 4 to 9 answer with the class number itself, the lowest set class first; only class 10
// has its own code, and a CD unit with no class flag is a reader.
int32_t cdClassType(const Unit& unit) {
    for (int32_t c = kFirstClass; c <= 9; ++c) {
        if (unit.hasClass(c)) return c;
    }
    return unit.hasClass(10) ? XV_TYPE_CLASS_10 : XV_TYPE_READER;
}

// Readiness by the sense of a failed TEST UNIT READY, first match wins; others are -10.
struct Readiness {
    SenseMatch sense;
    int32_t result;
};
// The exact becoming-ready entry comes before the entry masked to key 2 alone, so 0x020401 is not
// reported as plain not-ready.
constexpr Readiness kReadiness[] = {
    {{0x020401, 0xFFFFFF}, XV_BECOMING_READY},
    {{0x020000, 0xFF0000}, XV_NOT_READY},
    {{0x062800, 0xFFFFFF}, XV_MEDIUM_CHANGED},
};

int32_t readinessOf(int32_t result, const UnitSlot& slot) {
    if (result == XV_OK) return XV_READY;
    // Transport failures other than a command failure are also reported as a command failure,
    // without reading the sense.
    if (result != XV_ERR_COMMAND) return XV_ERR_COMMAND;
    const uint32_t key = senseKey(slot.command.sense.data());
    for (const Readiness& r : kReadiness) {
        if (r.sense.matches(key)) return r.result;
    }
    return XV_ERR_COMMAND;
}

// START STOP UNIT byte 4 for the first action bit set, in this order; none: stop.
struct StartStopAction {
    uint32_t bit;
    uint8_t code;
};
constexpr StartStopAction kStartStopActions[] = {
    {XV_ACTION_EJECT, startstop::kEject},
    {XV_ACTION_LOAD, startstop::kLoad},
    {XV_ACTION_START, startstop::kStart},
};

// With several bits set, the table order decides: eject and load together give eject; no bit gives
// stop.
uint8_t startStopAction(uint32_t action) {
    for (const StartStopAction& a : kStartStopActions) {
        if (action & a.bit) return a.code;
    }
    return startstop::kStop;
}

}  // namespace

int32_t unitType(const Unit& unit) {
    if (unit.deviceType == kCdDeviceType) return cdClassType(unit);
    // Checked before the unidentified test, so an unidentified unit whose device type is 0 is
    // reported as a disk.
    for (const DeviceTypeCode& code : kDeviceTypeCodes) {
        if (unit.deviceType == code.deviceType) return code.unitType;
    }
    if (unit.unidentified) {
        return unit.bus == kBusAtapi ? XV_TYPE_UNIDENTIFIED_ATAPI : XV_TYPE_UNIDENTIFIED_SCSI;
    }
    return XV_TYPE_OTHER;
}

int32_t unitClass(const Unit& unit) {
    return unit.tableFlag ? XV_CLASS_LISTED : XV_CLASS_UNLISTED;
}

int32_t cdTextSupport(const Unit& unit) {
    if (unit.cdTextRead && unit.cdTextWrite) return XV_CDTEXT_BOTH;
    if (unit.cdTextRead) return XV_CDTEXT_READ;
    if (unit.cdTextWrite) return XV_CDTEXT_WRITE;
    return XV_CDTEXT_NONE;
}

int32_t classifySense(const Unit& unit, const uint8_t* sense) {
    if (!sense) return XV_ERR_COMMAND;
    const uint32_t key = senseKey(sense);
    // The family's own underrun pattern comes first, so it overrides the fixed table even for a
    // code the table would call a write error.
    if (traitsOf(unit.family).underrun.matches(key)) return XV_ERR_UNDERRUN;
    for (const SenseClass& c : kSenseClasses) {
        if (key >= c.first && key <= c.last) return c.result;
    }
    return XV_ERR_COMMAND;
}

int32_t testUnitReady(Transport& transport, const Unit& unit, UnitSlot& slot) {
    const int32_t result =
        readinessOf(transport.execute(unit.address, xv::testUnitReady(), &slot.command), slot);
    // The slot keeps the readiness code, not the transport's result.
    slot.state = result;
    return result;
}

int32_t lockMedium(Transport& transport, const Unit& unit, UnitSlot& slot, bool lock) {
    // Families without medium locking report success without sending a command.
    if (!traitsOf(unit.family).lockMedium) return XV_OK;
    return transport.execute(unit.address, preventAllowMediumRemoval(lock), &slot.command);
}

int32_t loadEject(Transport& transport, const Unit& unit, UnitSlot& slot, uint32_t action) {
    // An immediate request is honoured only when the family supports it; otherwise the command is
    // sent without it.
    const bool immediate =
        (action & XV_ACTION_IMMEDIATE) != 0 && traitsOf(unit.family).immediateEject;
    return transport.execute(unit.address, startStopUnit(startStopAction(action), immediate),
                             &slot.command);
}

int32_t sendCommand(Transport& transport, const Unit& unit, UnitSlot& slot, int32_t cdbLength,
                    const uint8_t* cdb, int32_t dataLength, void* buffer, int32_t direction,
                    int32_t timeoutMs) {
    Cdb c;
    // The block must be 1 byte up to the Cdb's capacity; a zero data length needs no buffer.
    const bool blockFits = cdb && cdbLength > 0 && cdbLength <= int32_t(c.bytes.size());
    const bool dataFits = dataLength >= 0 && (dataLength == 0 || buffer);
    if (!blockFits || !dataFits || direction < XV_DIR_NONE || direction > XV_DIR_OUT) {
        return XV_ERR_IO;
    }
    std::copy_n(cdb, cdbLength, c.bytes.begin());
    c.length = uint8_t(cdbLength);
    c.direction = Direction(direction);
    c.buffer = static_cast<uint8_t*>(buffer);
    c.dataLength = uint32_t(dataLength);
    c.timeoutMs = uint32_t(timeoutMs);
    return transport.execute(unit.address, c, &slot.command);
}

}  // namespace vexa::xv
