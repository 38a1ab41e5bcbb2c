// The compare pass: a writer reads its recorder's disc back and compares it with the source
// node by node. Data blocks of mode 1 must be where the layout puts them; audio and mode 2
// blocks are searched in a window around their place, since drives read audio a few samples
// early or late.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

class TrackComparer {
  public:
    TrackComparer(UnitIo io, const Track& track);

    // Opens the track for reading at the highest speed: 1 or the failure.
    int32_t open();
    // Compares the node's source blocks with the disc at the running address: 1, or -18 with
    // the first differing address (big-endian) in bytes 8-11 of the unit's sense data, or a
    // read failure.
    int32_t compare(const uint8_t* source, int32_t blocks);
    void close();

  private:
    int32_t compareData(const uint8_t* source, int32_t blocks);
    int32_t compareInWindow(const uint8_t* source, int32_t blocks);
    bool findInWindow(const uint8_t* block, int32_t address, size_t compared);
    int32_t loadWindow(int32_t around);
    int32_t mismatch(int32_t address);

    UnitIo io_;
    Track track_;
    uint32_t blockBytes_;
    int32_t address_;
    std::vector<uint8_t> window_;
    int32_t windowStart_ = 0, windowBlocks_ = 0;
    int64_t offset_ = 0;  // bytes the disc's audio lies late (positive) or early
};

}  // namespace vexa::xv
