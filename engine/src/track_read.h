// Track reads: the read command each unit needs for a track's kind of blocks, the block
// length it must be set to first, and the fallback of vendor READ CD-DA units that refuse it.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

constexpr uint32_t kMode1BlockBytes = 2048;
constexpr uint32_t kMode2BlockBytes = 2336;
constexpr uint32_t kReadCdC2BlockBytes = 2648;
constexpr int32_t kMaxReadBlocks = 0xFFFF;

// Bytes a block of the track takes in a read buffer: 2352 audio, 2048 mode 1, 2336 mode 2.
uint32_t trackBlockBytes(const Track& track);
// Bytes a block of XvReadBlocksC2 takes on this unit.
uint32_t c2BlockBytes(const Unit& unit);

// The track record for a host's track number: null when it is not below the track count or
// is the invisible track.
const Track* readableTrack(const Session& session, int32_t track);

// Sets the block length the read command needs, then the read speed (except on families
// that take none).
int32_t openTrackRead(UnitIo& io, const Track& track, uint32_t speed);
// Blocks [block, block + count) of the track into `buffer` (count × trackBlockBytes), each
// read tried up to 6 times.
int32_t readTrackBlocks(UnitIo& io, const Track& track, int32_t block, int32_t count,
                        uint8_t* buffer);
// Audio blocks with their C2 error bits and block error byte (count × c2BlockBytes).
int32_t readTrackBlocksC2(UnitIo& io, const Track& track, int32_t block, int32_t count,
                          uint8_t* buffer);
// Puts the block length back to 2048 where openTrackRead changed it.
int32_t closeTrackRead(UnitIo& io, const Track& track);

}  // namespace vexa::xv
