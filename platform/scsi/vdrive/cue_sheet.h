// The cue sheet of a disc-at-once recording (SEND CUE SHEET): 8-byte entries of control and
// ADR, track number, index, data form, SCMS and an absolute minute/second/frame address. It
// becomes the layout of the session to be written: its tracks and the regions the host must
// send block by block in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/vdrive/disc.h"

namespace vexa::vdrive {

// What one data form asks of the host for each block.
struct DataForm {
    uint8_t code;
    uint16_t hostBytes;  // 0: the recorder makes the block itself
    TrackMode mode;
    uint8_t dataOffset;  // where the host's bytes go in a raw data block (0: the whole block)
};
const DataForm* dataForm(uint8_t code);

struct CueRegion {
    int32_t from, to;  // blocks [from, to)
    uint8_t track;
    const DataForm* form;
};

struct CueLayout {
    std::vector<Track> tracks;
    std::vector<CueRegion> regions;  // ascending, contiguous from the first track's pregap
    int32_t leadOut = 0;
    bool leadInText = false;  // lead-in data form 0x41: CD-TEXT as R-W data before the pregap
    std::string catalog;
};

// Nullopt for a cue sheet that does not describe a session starting with track `firstTrack`
// whose index 1 is at `firstStart`, or that runs past `capacity`.
std::optional<CueLayout> parseCueSheet(const uint8_t* data, size_t size, uint8_t firstTrack,
                                       uint8_t session, int32_t firstStart, int32_t capacity);

}  // namespace vexa::vdrive
