// The drive buffer of a recorder that takes real time: the host fills it, the laser empties it
// at the write speed from the first block on. When it runs empty while the recording goes on,
// that is a buffer underrun.
#pragma once

#include <chrono>
#include <cstdint>

namespace vexa::vdrive {

class DriveBuffer {
  public:
    void configure(uint32_t capacityBytes) { capacity_ = capacityBytes; }
    // Takes `bytes` to be written at `bytesPerSecond`, waiting while the buffer is full.
    // False when the buffer had run empty before they arrived.
    bool take(uint32_t bytes, double bytesPerSecond);
    void drain();  // waits until every taken byte is written, then stops
    void reset() { level_ = 0, running_ = false; }
    uint32_t capacity() const { return capacity_; }
    uint32_t freeBytes();

  private:
    void update();
    uint32_t capacity_ = 2u << 20;
    double level_ = 0, rate_ = 0;
    bool running_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vexa::vdrive
