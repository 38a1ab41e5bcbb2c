// Pregap measurement of an audio track: the audio is played near the track's start and the
// position's index read back until the first block of index 0 is found.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

// Runs between the steps of a measurement so the host's window messages are handled; the
// host sets it (null: none).
using MessagePump = void (*)();
void setMessagePump(MessagePump pump);

// The pregap of track record `track` (the previous one audio too) in blocks: -20 when either
// is not audio, -13 when it cannot be measured.
int32_t measurePregap(UnitIo& io, const Session& session, int32_t track);

}  // namespace vexa::xv
