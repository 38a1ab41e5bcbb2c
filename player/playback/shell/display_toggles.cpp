/*
 * Maps spectrum clicks and the stored setting to a SpectrumStyle; withStyle derives its last two
 * fields from the style number.
 */
#include "player/playback/shell/display_toggles.h"

namespace lumetra {
namespace {

SpectrumStyle withStyle(bool enabled, int style) {
    return {enabled, style, style == 3 ? 1 : 0, style == 3};
}

}  // namespace

SpectrumStyle clickSpectrum(SpectrumStyle current) {
    // Styles of 4 or more wrap to disabled style 0. For example, style 2 clicks to enabled style 3
    // with secondNumber 1 and flag on.
    if (current.style >= 4) return withStyle(false, 0);
    return withStyle(true, current.style + 1);
}

SpectrumStyle spectrumFromStored(std::optional<uint32_t> stored) {
    // A stored 7 becomes style 3, while a stored 0 gives a disabled spectrum.
    const int style = stored && *stored <= 4 ? static_cast<int>(*stored) : 3;
    return withStyle(style != 0, style);
}

}  // namespace lumetra
