// One unit as the reading code drives it: the transport, the unit and the session's slot for
// it, where a failed command leaves its block and sense data.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/src/commands.h"
#include "engine/src/session.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"

namespace vexa::xv {

// A sense key/code/qualifier triple packed as key << 16 | code << 8 | qualifier.
constexpr uint32_t packSense(uint8_t key, uint8_t code, uint8_t qualifier) {
    return uint32_t(key) << 16 | uint32_t(code) << 8 | qualifier;
}

struct UnitIo {
    Transport& transport;
    Unit& unit;
    UnitSlot& slot;

    // 1, or the transport's failure (-8, -9, -10).
    int32_t run(const Cdb& cdb) { return transport.execute(unit.address, cdb, &slot.command); }
    // The sense of the last failed command, packed.
    uint32_t lastSense() const {
        const auto& s = slot.command.sense;
        return packSense(s[2] & 0x0F, s[12], s[13]);
    }
    // The unit name begins with this vendor (names keep the vendor field's first word).
    bool vendorIs(std::string_view vendor) const {
        return unit.name.size() > vendor.size() &&
               unit.name.compare(0, vendor.size(), vendor) == 0 && unit.name[vendor.size()] == ' ';
    }
};

}  // namespace vexa::xv
