// The MPEG file analyser over arbitrary bytes.
#include "decoder/src/mpeg_kit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::xvwave::MemorySource source({data, size});
    vexa::xvwave::mpeg::Analysis analysis;
    // Success (0) must come with at least one frame and a positive sample rate, otherwise the
    // fuzzer traps.
    if (vexa::xvwave::mpeg::analyse(source, &analysis) == 0) {
        if (analysis.frames == 0 || analysis.sampleRate <= 0) __builtin_trap();
    }
    return 0;
}
