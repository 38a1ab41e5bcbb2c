// Where the blocks of a track come from while it is recorded: audio files decoded by XvWave,
// other files read through a read-ahead buffer of about 1.2 MB.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/src/session.h"

namespace vexa::xv {

class TrackSource {
  public:
    virtual ~TrackSource() = default;
    // The next `blocks` blocks into `out`; *bytes receives the bytes stored. 1, or -20 when
    // the source fails or ends early.
    virtual int32_t fill(uint8_t* out, int32_t blocks, uint32_t* bytes) = 0;
};

// Blocks of `fileBlock` bytes read from `fd` (at its position, which it owns), each stored as
// its first `nodeBlock` bytes; `trackBytes` in all.
std::unique_ptr<TrackSource> makeFileSource(int fd, uint32_t fileBlock, uint32_t nodeBlock,
                                            uint64_t trackBytes);

// Opens track `index` of the session's list. `nodeBlockBytes` is what a block takes in a node
// (a mode 2 block of 2336 bytes shortened to 2332 in track at once). 1, -15 or -20.
int32_t openTrackSource(const Session& session, int32_t index, uint32_t nodeBlockBytes,
                        std::unique_ptr<TrackSource>* out);

}  // namespace vexa::xv
