/*
 * Models the buffer as a fill level in bytes that drains at the current rate while running. update
 * applies the elapsed time, take adds bytes and sleeps off any excess over capacity, and a level
 * below zero at the next take is the underrun.
 */
#include "platform/scsi/vdrive/drive_buffer.h"

#include <thread>

namespace vexa::vdrive {

void DriveBuffer::update() {
    auto now = std::chrono::steady_clock::now();
    if (running_) level_ -= std::chrono::duration<double>(now - last_).count() * rate_;
    last_ = now;
}

bool DriveBuffer::take(uint32_t bytes, double bytesPerSecond) {
    update();
    // Resetting before answering false lets the next take start a fresh recording.
    if (running_ && level_ < 0) {
        reset();
        return false;
    }
    rate_ = bytesPerSecond;
    if (!running_) level_ = 0;
    running_ = true;
    double over = level_ + bytes - capacity_;
    if (over > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(over / rate_));
        update();
    }
    level_ += bytes;
    return true;
}

void DriveBuffer::drain() {
    update();
    if (running_ && level_ > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(level_ / rate_));
    reset();
}

uint32_t DriveBuffer::freeBytes() {
    update();
    double level = level_ > 0 ? level_ : 0;
    return level >= capacity_ ? 0 : uint32_t(capacity_ - level);
}

}  // namespace vexa::vdrive
