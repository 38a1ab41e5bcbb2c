// The MPEG frame walk over arbitrary bytes, and over runs of real frames that the input fills
// and damages, so that chains, breaks and resynchronisation are all reached.
#include "decoder/src/frame_walk.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using vexa::xvwave::mpeg::FrameLayout;

void check(const uint8_t* data, size_t size) {
    vexa::xvwave::MemorySource source({data, size});
    const FrameLayout layout = vexa::xvwave::mpeg::walkFrames(source);
    // Frames and junk lie inside the audio bytes, which lie inside the input.
    if (layout.audioBytes > size || layout.frameBytes + layout.junkBytes > layout.audioBytes)
        __builtin_trap();
    if (layout.frames == 0 && (layout.frameBytes != 0 || layout.isMpegAudio())) __builtin_trap();
    // The runs are the frame bytes, in order, apart from one another.
    uint64_t covered = 0, previousEnd = 0;
    for (const auto& run : layout.runs) {
        if (run.begin < previousEnd || run.end <= run.begin || run.end > size) __builtin_trap();
        covered += run.end - run.begin;
        previousEnd = run.end;
    }
    if (covered != layout.frameBytes) __builtin_trap();
    // Reading the runs one after another gives their bytes.
    vexa::xvwave::mpeg::FrameRunSource frames(source, layout.runs);
    uint8_t byte = 0;
    uint64_t offset = 0;
    for (const auto& run : layout.runs) {
        if (frames.readAt(offset, &byte, 1) != 1 || byte != data[run.begin]) __builtin_trap();
        offset += run.end - run.begin;
    }
    if (frames.size() != covered || frames.readAt(covered, &byte, 1) != 0) __builtin_trap();
}

// Frames with the header the input's first bytes make (sync bits forced), their bodies filled
// from the input; every 97th input byte then overwrites a byte of the whole.
std::vector<uint8_t> framesFrom(const uint8_t* data, size_t size) {
    if (size < 4) return {};
    const uint8_t header[4] = {0xFF, uint8_t(data[1] | 0xE0), data[2], data[3]};
    auto frame = vexa::xvwave::mpeg::parseFrameHeader(header);
    if (!frame) return {};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 24; ++i) {
        out.insert(out.end(), header, header + 4);
        for (size_t b = 4; b < frame->bytes; ++b) out.push_back(data[(i + b) % size]);
    }
    for (size_t i = 4; i + 1 < size; i += 97)
        out[(size_t(data[i]) << 8 | data[i + 1]) % out.size()] ^= 0xFF;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, size);
    const std::vector<uint8_t> frames = framesFrom(data, size);
    check(frames.data(), frames.size());
    return 0;
}
