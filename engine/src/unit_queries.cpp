#include "engine/src/unit_queries.h"

#include <algorithm>
#include <array>

#include "engine/include/xv/xv.h"
#include "engine/src/family.h"

namespace vexa::xv {
namespace {

namespace devtype {
enum : int32_t { kDisk = 0, kWriteOnce = 4, kCd = 5, kChanger = 8 };
}

constexpr uint32_t senseKey(const uint8_t* sense) {
    return uint32_t(sense[2] & 0x0F) << 16 | uint32_t(sense[12]) << 8 | sense[13];
}

struct SenseClass {
    uint32_t first, last;
    int32_t result;
};
constexpr SenseClass kSenseClasses[] = {
    {0x020600, 0x020600, XV_ERR_MEDIUM},   {0x023000, 0x023002, XV_ERR_MEDIUM},
    {0x025700, 0x025700, XV_ERR_MEDIUM},   {0x040900, 0x040903, XV_ERR_MEDIUM},
    {0x030C00, 0x030C00, XV_ERR_WRITE},    {0x030C08, 0x030C08, XV_ERR_WRITE},
    {0x030C07, 0x030C07, XV_ERR_UNDERRUN}, {0x030C09, 0x030C0A, XV_ERR_UNDERRUN},
};

int32_t cdClassType(const Unit& unit) {
    for (int32_t c = kFirstClass; c <= 9; ++c) {
        if (unit.hasClass(c)) return c;
    }
    return unit.hasClass(10) ? XV_TYPE_CLASS_10 : XV_TYPE_READER;
}

int32_t readinessOf(int32_t result, const UnitSlot& slot) {
    if (result == XV_OK) return XV_READY;
    if (result != XV_ERR_COMMAND) return XV_ERR_COMMAND;
    const uint32_t key = senseKey(slot.command.sense.data());
    if (key == 0x020401) return XV_BECOMING_READY;
    if ((key >> 16) == 0x02) return XV_NOT_READY;
    if (key == 0x062800) return XV_MEDIUM_CHANGED;
    return XV_ERR_COMMAND;
}

uint8_t startStopAction(uint32_t action) {
    if (action & XV_ACTION_EJECT) return startstop::kEject;
    if (action & XV_ACTION_LOAD) return startstop::kLoad;
    if (action & XV_ACTION_START) return startstop::kStart;
    return startstop::kStop;
}

}  // namespace

int32_t unitType(const Unit& unit) {
    switch (unit.deviceType) {
        case devtype::kCd:
            return cdClassType(unit);
        case devtype::kChanger:
            return XV_TYPE_CHANGER;
        case devtype::kDisk:
            return XV_TYPE_DISK;
        case devtype::kWriteOnce:
            return XV_TYPE_WORM;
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
    if (traitsOf(unit.family).underrun.matches(key)) return XV_ERR_UNDERRUN;
    for (const SenseClass& c : kSenseClasses) {
        if (key >= c.first && key <= c.last) return c.result;
    }
    return XV_ERR_COMMAND;
}

int32_t testUnitReady(Transport& transport, const Unit& unit, UnitSlot& slot) {
    const int32_t result =
        readinessOf(transport.execute(unit.address, xv::testUnitReady(), &slot.command), slot);
    slot.state = result;
    return result;
}

int32_t lockMedium(Transport& transport, const Unit& unit, UnitSlot& slot, bool lock) {
    if (!traitsOf(unit.family).lockMedium) return XV_OK;
    return transport.execute(unit.address, preventAllowMediumRemoval(lock), &slot.command);
}

int32_t loadEject(Transport& transport, const Unit& unit, UnitSlot& slot, uint32_t action) {
    const bool immediate =
        (action & XV_ACTION_IMMEDIATE) != 0 && traitsOf(unit.family).immediateEject;
    return transport.execute(unit.address, startStopUnit(startStopAction(action), immediate),
                             &slot.command);
}

int32_t sendCommand(Transport& transport, const Unit& unit, UnitSlot& slot, int32_t cdbLength,
                    const uint8_t* cdb, int32_t dataLength, void* buffer, int32_t direction,
                    int32_t timeoutMs) {
    Cdb c;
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
