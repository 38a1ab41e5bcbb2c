/*
 * Plays the connected reader's 16-bit interleaved samples on an audio device, with one worker
 * thread per start. open() takes the reader's format and derives the device latency from the
 * buffer settings. start() reads the first block on the caller's thread and hands it to run(),
 * which shapes, writes and paces each block and then reads the next. pause, restart and join reach
 * the worker only through paused_ and quit_ under lock_, waking it with wake_. The worker leaves
 * state_ alone; at the natural end it queues finished() to the object's thread, which joins it and
 * emits stopped.
 */
#include "player/playback/kit/wave_out.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/mixer/mixer.h"
#include "player/playback/kit/analysers.h"
#include "player/playback/kit/eq.h"

namespace lumetra::kit {

WaveOut::WaveOut(QObject* parent) : QObject(parent) {}

WaveOut::~WaveOut() {
    join();
}

// Only stored here; open() and run() derive the held time from size × count, and start() sizes its
// blocks from size.
void WaveOut::setBuffers(uint32_t size, uint32_t count) {
    bufferSize_ = size;
    bufferCount_ = count;
}

bool WaveOut::open() {
    // Already open: true without reading the format again.
    if (device_) return true;
    if (!source_) return false;
    format_ = source_->format();
    if (format_.channels == 0 || format_.sampleRate == 0) return false;
    const uint64_t bytesPerSecond = uint64_t(format_.sampleRate) * format_.channels * 2;
    // Two bytes per sample, result in microseconds. Example: 44100 Hz stereo is 176400 bytes/s,
    // and 4096 × 50 = 204800 bytes gives 1161004 µs.
    const auto latency = uint32_t(uint64_t(bufferSize_) * bufferCount_ * 1000000 / bytesPerSecond);
    device_ = vexa::audio::Output::open({format_.sampleRate, format_.channels, latency});
    if (!device_) return false;
    state_ = kOpen;
    return true;
}

KitError WaveOut::start() {
    if (!device_ || (state_ & kPlaying)) return {};
    // Bytes per block over two bytes per sample per channel, at least 1. Example: 4096 bytes
    // stereo gives 1024 frames, or 2048 samples.
    const size_t frames = std::max<size_t>(1, bufferSize_ / (2 * format_.channels));
    std::vector<int16_t> first(frames * format_.channels);
    // A file that promised sound but yields none from its start is damaged.
    const long got = source_->read(first.data(), frames);
    if (got <= 0) return {kCannotPlay, "The file cannot be decoded"};
    // A previous join leaves quit_ set, so it must be cleared before the thread starts or the new
    // worker would end at once.
    quit_ = false;
    paused_ = false;
    state_ = kOpen | kPlaying;
    // The first block moves into the worker with the frame count read gave, which may be below the
    // block capacity.
    thread_ = std::thread(&WaveOut::run, this, std::move(first), got);
    return {};
}

void WaveOut::pause() {
    if (!(state_ & kPlaying)) return;
    {
        std::lock_guard lock(lock_);
        // Set under the lock so the worker's predicate waits see it; the notify cuts short a
        // pacing wait.
        paused_ = true;
    }
    wake_.notify_all();
    device_->pause(true);
    state_ |= kPaused;
}

void WaveOut::restart() {
    if (!(state_ & kPaused)) return;
    {
        std::lock_guard lock(lock_);
        paused_ = false;
    }
    device_->pause(false);
    // kPlaying stays set while paused; only kPaused is cleared.
    state_ &= ~uint32_t(kPaused);
    wake_.notify_all();
}

void WaveOut::stop() {
    // Nothing runs, so no stopped signal is sent.
    if (!thread_.joinable()) return;
    join();
    state_ = kOpen;
    // Queued, so stopped arrives after stop() has returned.
    QMetaObject::invokeMethod(this, &WaveOut::stopped, Qt::QueuedConnection);
}

void WaveOut::close() {
    join();
    // join() first, because the worker writes to the device.
    device_.reset();
    state_ = kClosed;
}

void WaveOut::release() {
    shaped_.clear();
    shaped_.shrink_to_fit();
}

void WaveOut::join() {
    {
        std::lock_guard lock(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    // quit_ stays true afterwards; only start() clears it.
    if (thread_.joinable()) thread_.join();
}

void WaveOut::run(std::vector<int16_t> samples, long frames) {
    using Clock = std::chrono::steady_clock;
    // Frames per block, taken from the first block's size.
    const size_t capacity = samples.size() / format_.channels;
    const auto held =
        std::chrono::microseconds(uint64_t(bufferSize_) * bufferCount_ * 1000000 /
                                  (uint64_t(format_.sampleRate) * format_.channels * 2));
    // The reading keeps at most what the device holds ahead of the sound heard, also on a
    // device that takes sound faster than it plays it: the position follows the sound.
    auto base = Clock::now();
    uint64_t sinceBase = 0;
    while (frames > 0) {
        {
            std::unique_lock lock(lock_);
            if (paused_) {
                wake_.wait(lock, [this] { return quit_ || !paused_; });
                // Time spent paused must not count toward pacing, so the clock restarts.
                base = Clock::now();
                sinceBase = 0;
            }
            if (quit_) return;
        }
        process(samples.data(), frames);
        // A failed write ends playing like the end of the sound.
        if (!device_->write(samples.data(), size_t(frames))) break;
        sinceBase += uint64_t(frames);
        // The moment the frames written so far will have been heard, less held. Example: 50 blocks
        // of 1024 frames at 44100 Hz make 1161013 µs, less 1161004 µs held, so about the first 50
        // blocks pass without waiting.
        const auto due =
            base + std::chrono::microseconds(sinceBase * 1000000 / format_.sampleRate) - held;
        {
            std::unique_lock lock(lock_);
            // The wait also ends on pause; the loop top then waits for restart. Only quit_ returns
            // here.
            if (wake_.wait_until(lock, due, [this] { return quit_ || paused_; }) && quit_) return;
        }
        frames = source_->read(samples.data(), capacity);
    }
    // The end of the sound: let the device play what it holds, unless stopped meanwhile.
    std::unique_lock lock(lock_);
    // Waits the held time so the device can drain; a quit meanwhile skips finished().
    if (wake_.wait_for(lock, held, [this] { return quit_; })) return;
    lock.unlock();
    QMetaObject::invokeMethod(this, &WaveOut::finished, Qt::QueuedConnection);
}

// On the object's thread: the sound ended by itself.
void WaveOut::finished() {
    // stop() may have joined the worker already, leaving nothing to do.
    if (!thread_.joinable()) return;
    thread_.join();
    state_ = kOpen;
    emit stopped();
}

// Volume (the reader's and the wave line's), equalizer and displays, in place.
void WaveOut::process(int16_t* samples, long frames) {
    const size_t count = size_t(frames) * format_.channels;
    const float gain = float(source_->volume()) / float(kFullFileVolume) *
                       vexa::mixer::lineGain(vexa::mixer::Line::kWaveOut);
    // Unity gain with no equalizer or a flat one leaves the samples as they are.
    const bool plain = gain == 1.0f && (!eq_ || eq_->flat());
    // With analysers present, the float copy is still made for them, but the samples are left
    // unchanged.
    if (plain && analysers_.empty()) return;
    shaped_.resize(count);
    // The combined gain is applied while scaling to the ±1 range.
    for (size_t i = 0; i < count; ++i) shaped_[i] = float(samples[i]) * gain / 32768.0f;
    if (eq_) eq_->process(shaped_.data(), size_t(frames), format_.channels, format_.sampleRate);
    for (Analyser* analyser : analysers_) {
        analyser->feed(shaped_.data(), size_t(frames), format_.channels, format_.sampleRate);
    }
    if (plain) return;
    for (size_t i = 0; i < count; ++i) {
        // Back to 16 bits, rounded and clamped, so loud equalizer output saturates rather than
        // wrapping.
        samples[i] = int16_t(std::lrint(std::clamp(shaped_[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
}

}  // namespace lumetra::kit
