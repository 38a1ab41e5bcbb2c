// Blanking rewritable discs: one thread per unit under the operation's worker.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/transport.h"

namespace vexa::xv {

// XvEraseDisc flags: bit 0 or 1 asks for blanking; 0x02 blanks the whole disc, else the
// minimal blanking.
constexpr int32_t kEraseFlags = 0x03;
constexpr int32_t kEraseWholeDisc = 0x02;

// The worker body: 1, or 81 after an abort. Each unit's state is its result.
int32_t runErase(Session& session, Transport& transport, int32_t flags);

}  // namespace vexa::xv
