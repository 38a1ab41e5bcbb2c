#pragma once

#include <cstdint>
#include <string>

namespace vexa::xvwave {

// Decodes every frame it can (invalid frames are passed over) into a WAV file that appears at
// wavPath only when the whole input was read and held audio: 1, or the decoder code that ended
// it (INVALID_FRAME for an input without audio).
int32_t mp3ToWav(const std::string& mp3Path, const std::string& wavPath, int32_t outputSetting);

}  // namespace vexa::xvwave
