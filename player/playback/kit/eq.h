// The kit's equalizer: a list of bands (low and high edge in Hz, gain in whole dB) shaping the
// sound as a bank of peaking filters, one per band, centred on the band's geometric middle and
// two thirds of the band wide (in octaves), so that a band's gain is met at its centre and a
// tone two bands away moves by less than 1 dB. A band at 0 dB is no filter: all bands at 0 dB
// leave the sound exactly as it is.
//
// The band list is set from the user-interface thread; process() runs on the output's thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumetra::kit {

class EQ {
  public:
    struct Band {
        double low = 0;
        double high = 0;
        int gain = 0;
    };

    void addBand(double low, double high, int gain);
    size_t bandCount() const;
    Band band(size_t index) const;
    // Gains of bands not in the list are ignored.
    void setGain(size_t index, int decibels);
    // Makes the bands loaded so far take effect.
    void apply();
    // Forgets the filters' memory of the sound played (at stop).
    void reset();
    // Drops every band.
    void release();
    bool flat() const;

    // Shapes interleaved samples (any scale) in place.
    void process(float* samples, size_t frames, uint16_t channels, uint32_t sampleRate);

  private:
    static constexpr size_t kMaxChannels = 8;
    struct Filter {
        double b0, b1, b2, a1, a2;                                 // normalised so a0 = 1
        std::array<std::array<double, 4>, kMaxChannels> memory{};  // x1 x2 y1 y2
    };
    void design(uint32_t sampleRate);

    mutable std::mutex lock_;
    std::vector<Band> bands_;
    bool active_ = false;
    bool changed_ = true;
    uint32_t designedRate_ = 0;
    std::vector<Filter> filters_;  // only bands with a gain, for the designed rate
};

}  // namespace lumetra::kit
