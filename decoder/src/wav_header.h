// The RIFF WAVE header walk: the format facts and the place of the audio in a WAV file.
#pragma once

#include "decoder/src/byte_source.h"

#include <cstdint>

namespace vexa::xvwave {

struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t averageBytesPerSecond = 0;
    // Computed from the average byte rate, not read from the header.
    uint32_t bitsPerSample = 0;
    uint64_t dataOffset = 0;  // first audio byte
    // The audio bytes: the data chunk's size field, or the bytes the file holds past the
    // chunk's start when it claims more.
    uint32_t dataSize = 0;

    // 16-bit stereo PCM at 44100 Hz: bytes that are CD audio as they stand.
    bool isCdAudio() const;
};

// Walks the header: the first RIFF chunk of form "WAVE", its "fmt " chunk (body at most 512
// bytes), then a "data" chunk after it holding at least one byte. True with the format; false
// when the header is not such a WAV header or a zero sample rate or channel count makes it
// meaningless.
bool readWavHeader(ByteSource& source, WavFormat* format);

}  // namespace vexa::xvwave
