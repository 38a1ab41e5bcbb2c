// The spectrum's display style as its clicks step it, and its start from the stored value.
#pragma once

#include <cstdint>
#include <optional>

namespace lumetra {

struct SpectrumStyle {
    bool enabled = true;
    int style = 3;
    int secondNumber = 1;  // the style's second number: 1 only for style 3
    bool flag = true;      // on only for style 3
};

// A click: enables a disabled spectrum, then steps 0 to 1 to 2 to 3 to 4; from 4 it goes back
// to style 0 and disables the spectrum.
SpectrumStyle clickSpectrum(SpectrumStyle current);
// The style at start-up from "SpectrumMode": 3 when absent or out of range; 0 disables it.
SpectrumStyle spectrumFromStored(std::optional<uint32_t> stored);

}  // namespace lumetra
