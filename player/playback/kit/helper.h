// The kit's helper: time texts, file names and the decibel conversions of volume controls.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra::kit {

// "m:ss.t" (t tenths of a second) of a millisecond count; negative counts read as 0.
std::string timeText(int64_t milliseconds);
// The file name of a full path (after the last "\" or "/").
std::string fileName(const std::string& path);
// 20 × log10(volume / reference); volume 0 gives -infinity.
double decibels(double volume, double reference);
// reference × 10^(dB / 20).
double volumeFor(double decibels, double reference);

}  // namespace lumetra::kit
