// The WAV header walk over arbitrary bytes.
#include "decoder/src/wav_header.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::xvwave::MemorySource source({data, size});
    vexa::xvwave::WavFormat format;
    if (vexa::xvwave::readWavHeader(source, &format)) {
        // A header that passes names a meaningful format and audio the input really holds.
        if (format.sampleRate == 0 || format.channels == 0 || format.dataSize == 0 ||
            format.dataOffset + format.dataSize > size)
            __builtin_trap();
    }
    return 0;
}
