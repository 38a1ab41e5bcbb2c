// The MPEG audio frames of a file, found from their headers alone: which bytes are tags,
// which are frames that follow one another, and which are neither. A file is taken as MPEG
// audio only when chained frames cover the bytes between its tags, save for a little damage.
#pragma once

#include "decoder/src/byte_source.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa::xvwave::mpeg {

struct FrameHeader {
    int versionIndex;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int layer;         // 1, 2 or 3
    int sampleRate;    // Hz
    uint32_t bytes;    // the whole frame, header included
    uint32_t samples;  // per channel
};

// The frame a 4-byte header begins, or nothing when the bytes cannot begin one. Free-format
// frames (bit rate index 0) do not count: their length is not in the header.
std::optional<FrameHeader> parseFrameHeader(const uint8_t* header);

// Bytes [begin, end) of the input.
struct ByteRange {
    uint64_t begin, end;
};

struct FrameLayout {
    uint64_t audioBytes = 0;  // outside the ID3v2, ID3v1, APE and Lyrics3 tags
    uint64_t frameBytes = 0;  // covered by frames that follow one another
    uint64_t junkBytes = 0;   // neither tags nor frames: damage, or not audio at all
    uint32_t frames = 0;
    bool formatChanges = false;  // the sample rate or the samples per frame change
    // The runs of frames that follow one another, in file order; tags and junk lie between.
    std::vector<ByteRange> runs;
    // Frames cover the audio bytes, save for damage of at most 1/32 of them in a few places.
    bool isMpegAudio() const;
};

// The frame runs of an input, one after another: what a decoder reads so that it meets
// neither tags nor junk, and never takes a stray sync pattern for a frame.
class FrameRunSource final : public ByteSource {
  public:
    FrameRunSource(ByteSource& input, std::vector<ByteRange> runs);
    uint64_t size() const override { return size_; }
    int64_t readAt(uint64_t offset, void* buffer, size_t n) override;

  private:
    ByteSource& input_;
    std::vector<ByteRange> runs_;
    std::vector<uint64_t> starts_;  // where each run begins in this source
    uint64_t size_ = 0;
};

// Walks the frames from the first byte after the leading tags to the trailing tags. Where the
// chain breaks it resynchronises at the next header that begins a run of consistent frames;
// the bytes passed over are junk. The walk stops early once the junk rules the file out.
FrameLayout walkFrames(ByteSource& source);

}  // namespace vexa::xvwave::mpeg
