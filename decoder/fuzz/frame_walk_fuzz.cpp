// The MPEG frame walk over arbitrary bytes.
#include "decoder/src/frame_walk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::xvwave::MemorySource source({data, size});
    const vexa::xvwave::mpeg::FrameLayout layout = vexa::xvwave::mpeg::walkFrames(source);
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
    return 0;
}
