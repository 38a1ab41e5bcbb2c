// The library's "WAVE" resources: RIFF WAVE files of Microsoft ADPCM, made at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa::hlvacc {

struct WaveResource {
    int id;
    const uint8_t* data;
    size_t size;
};

std::span<const WaveResource> waveResources();

}  // namespace vexa::hlvacc
