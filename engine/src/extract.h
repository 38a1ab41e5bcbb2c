// The reading workers: audio blocks into a WAV file, or blocks of any track as they are read
// into a raw file. The output file is created before the worker starts and deleted on every
// failure and on abort.
#pragma once

#include <cstdint>
#include <string>

#include "engine/src/output_file.h"
#include "engine/src/session.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

constexpr uint32_t kWaveHeaderBytes = 44;

struct Extraction {
    int32_t unit = 0;
    int32_t start = 0;
    int32_t count = 0;
    int32_t readMode = 0;  // speed for the track read; 0 the highest
    uint32_t flags = 0;
    bool wave = true;
    std::string path;  // Windows path
};

// The 44-byte RIFF header of CD audio (PCM, 2 channels, 44100 Hz, 16 bits) for `blocks`.
void waveHeader(uint32_t blocks, uint8_t* out44);

// Blocks [start, start + count) of a track, by disc address. The unit's state becomes
// 10001 when the last two cannot be read (they are zeros then); another failed read ends the
// copy unless `zeroFill` (its blocks are zeros then).
struct BlockRange {
    int32_t start = 0;
    int32_t count = 0;
    bool zeroFill = false;
    int32_t unit = 0;
};

// Copies the range into `file` (after what it holds) on a track opened for reading, 16 blocks
// a read, looking at the session's abort request between reads (81); progress is counted in
// the session's first unit slot. 1, a read failure, or 234 when the file cannot be written.
int32_t copyTrackBlocks(UnitIo io, Session& session, const Track& track, const BlockRange& range,
                        OutputFile& file);

// 78 when started; -19 while the session holds an operation; -22 when the file cannot be
// created; -16 when no thread can be started (file deleted).
int32_t startExtraction(Transport& transport, Unit& unit, Session& session,
                        const Extraction& request);

}  // namespace vexa::xv
