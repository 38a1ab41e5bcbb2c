// What the host asks of one unit: its type and class codes, its CD-TEXT support, the meaning of
// its sense data, and the simple unit commands run within a session.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"

namespace vexa::xv {

int32_t unitType(const Unit& unit);
int32_t unitClass(const Unit& unit);
int32_t cdTextSupport(const Unit& unit);
// sense: 14 bytes, or null (classified as any other failure).
int32_t classifySense(const Unit& unit, const uint8_t* sense);

// Commands run within a session: `slot` is the session's slot for the unit.
int32_t testUnitReady(Transport& transport, const Unit& unit, UnitSlot& slot);
int32_t lockMedium(Transport& transport, const Unit& unit, UnitSlot& slot, bool lock);
int32_t loadEject(Transport& transport, const Unit& unit, UnitSlot& slot, uint32_t action);
// Raw pass-through: -8 for a block or direction the command record cannot carry.
int32_t sendCommand(Transport& transport, const Unit& unit, UnitSlot& slot, int32_t cdbLength,
                    const uint8_t* cdb, int32_t dataLength, void* buffer, int32_t direction,
                    int32_t timeoutMs);

}  // namespace vexa::xv
