// The decoder as the player uses it: file information through XVWAVE.DLL's ordinal 1000, the
// library loaded at the first call.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

struct AudioFileInfo {
    int32_t kind = 0;  // the decoder's answer: 3 MP3, 4 WAV, 5 WMA, 2 other
    bool usable = false;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sectors = 0;
    int32_t milliseconds() const { return static_cast<int32_t>(int64_t{sectors} * 1000 / 75); }
};

// Asks the decoder about a file (a Windows path); an unusable answer when the decoder cannot
// be loaded.
AudioFileInfo XvWaveGetFileInfo(const std::string& path);

}  // namespace lumetra
