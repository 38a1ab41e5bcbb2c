/*
 * Keeps the band list and a bank of peaking biquads built from it behind one mutex: edits and
 * apply() only mark the bank stale, and the next process() call on the output thread rebuilds it
 * for the rate it is given. process() does nothing until apply() has been called, and again after
 * release() until the next apply().
 */
#include "player/playback/kit/eq.h"

#include <cmath>

namespace lumetra::kit {
namespace {

// Filters are two thirds of their band wide: neighbours overlap little.
constexpr double kWidthShare = 2.0 / 3.0;

}  // namespace

void EQ::addBand(double low, double high, int gain) {
    std::lock_guard lock(lock_);
    bands_.push_back({low, high, gain});
    changed_ = true;
}

size_t EQ::bandCount() const {
    std::lock_guard lock(lock_);
    return bands_.size();
}

EQ::Band EQ::band(size_t index) const {
    std::lock_guard lock(lock_);
    return index < bands_.size() ? bands_[index] : Band{};
}

void EQ::setGain(size_t index, int decibels) {
    std::lock_guard lock(lock_);
    if (index >= bands_.size()) return;
    bands_[index].gain = decibels;
    changed_ = true;
}

void EQ::apply() {
    std::lock_guard lock(lock_);
    active_ = true;
    changed_ = true;
}

void EQ::reset() {
    std::lock_guard lock(lock_);
    for (Filter& filter : filters_) filter.memory = {};
}

void EQ::release() {
    std::lock_guard lock(lock_);
    bands_.clear();
    filters_.clear();
    active_ = false;
}

bool EQ::flat() const {
    std::lock_guard lock(lock_);
    for (const Band& band : bands_) {
        if (band.gain != 0) return false;
    }
    return true;
}

// Peaking filters after the audio equalizer cookbook: gain A² at the centre, half the gain (in
// dB) at the ends of the width.
void EQ::design(uint32_t sampleRate) {
    std::vector<Filter> designed;
    for (const Band& band : bands_) {
        // A band starting at 0 Hz takes half its top edge as its low edge: 0–31.5 Hz becomes
        // 15.75–31.5, centred near 22.3 Hz.
        const double low = band.low > 0 ? band.low : band.high / 2;
        const double centre = std::sqrt(low * band.high);
        // Bands at 0 dB and centres at or above half the rate build no filter, so an all-zero list
        // leaves samples untouched.
        if (band.gain == 0 || centre <= 0 || centre >= sampleRate / 2.0) continue;
        // Example: 250–500 Hz is one octave, so the filter is 0.667 octave wide.
        const double octaves = std::log2(band.high / low) * kWidthShare;
        // A is 10^(dB/40): +12 dB gives A ≈ 2.0, so A² ≈ 4 at the centre.
        const double a = std::pow(10.0, band.gain / 40.0);
        const double w0 = 2 * M_PI * centre / sampleRate;
        const double alpha =
            std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
        const double a0 = 1 + alpha / a;
        Filter filter{(1 + alpha * a) / a0, -2 * std::cos(w0) / a0, (1 - alpha * a) / a0,
                      -2 * std::cos(w0) / a0, (1 - alpha / a) / a0};
        // A filter kept from the last design keeps its memory, so a gain change does not click.
        if (designed.size() < filters_.size()) filter.memory = filters_[designed.size()].memory;
        designed.push_back(filter);
    }
    // Memory carries over by position in the filter list, counting only bands that built a filter.
    filters_ = std::move(designed);
    designedRate_ = sampleRate;
    changed_ = false;
}

void EQ::process(float* samples, size_t frames, uint16_t channels, uint32_t sampleRate) {
    std::lock_guard lock(lock_);
    // Inactive, or more than 8 channels, leaves the samples unchanged.
    if (!active_ || channels > kMaxChannels) return;
    if (changed_ || sampleRate != designedRate_) design(sampleRate);
    // Filters run in series; each channel keeps its own memory row, and arithmetic is in double
    // before rounding back to float.
    for (Filter& f : filters_) {
        for (uint16_t c = 0; c < channels; ++c) {
            auto& [x1, x2, y1, y2] = f.memory[c];
            float* s = samples + c;
            for (size_t i = 0; i < frames; ++i, s += channels) {
                const double x = *s;
                const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                *s = float(y);
            }
        }
    }
}

}  // namespace lumetra::kit
