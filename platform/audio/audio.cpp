/*
 * Opens ALSA playback streams for interleaved signed 16-bit PCM and writes to them, picks the
 * device name from an environment variable, then a registry setting, then "default", and rings the
 * terminal bell. Output::open first tries the device without blocking, so a busy device fails at
 * once, then switches it to blocking and sets format and latency. write, drain and pause all act
 * on that one handle, which can be moved but not copied. playAsync hands each sound to one static
 * player that joins the previous thread before starting the next, so at most one asynchronous
 * sound plays.
 */
#include "platform/audio/audio.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <utility>

#include "platform/registry/registry.h"

namespace vexa::audio {
namespace {

// ALSA reports its errors on standard error unless told otherwise; ours are result values.
void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Only -EBUSY and -EAGAIN count as busy; any other failure, including a format the device rejects
// in set_params, is reported as kNoDevice.
OpenError openError(int alsaError) {
    return alsaError == -EBUSY || alsaError == -EAGAIN ? OpenError::kBusy : OpenError::kNoDevice;
}

}  // namespace

std::string deviceName() {
    // An empty variable counts as unset, so the registry setting still applies.
    if (const char* env = std::getenv("VEXA_AUDIO_DEVICE"); env && *env) return env;
    std::string device;
    if (reg::readString(reg::kCurrentUser, kSettingsKey, kDeviceValue, &device) == reg::kSuccess &&
        !device.empty()) {
        return device;
    }
    return "default";
}

std::optional<Output> Output::open(const Format& format, const std::string& device,
                                   OpenError* error) {
    // The function-local static installs the handler once, on the first open, and its
    // initialisation is thread-safe by language rules.
    static const int quiet = snd_lib_error_set_handler(silentAlsaErrors);
    (void)quiet;
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0) {
        // Blocking from here on: writes wait for room in the device's buffer.
        snd_pcm_nonblock(pcm, 0);
        // The 1 allows ALSA to resample in software when the card lacks the rate; the latency sets
        // how much sound the device buffers.
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                format.channels, format.sampleRate, 1, format.latencyMicroseconds);
        // The handle is closed here on a parameter failure, so the shared error path below has
        // nothing left to close.
        if (rc < 0) snd_pcm_close(pcm);
    }
    if (rc < 0) {
        if (error) *error = openError(rc);
        return std::nullopt;
    }
    if (error) *error = OpenError::kNone;
    return Output(pcm, format);
}

// The source is left with a null handle, so its destructor and any later assignment into it close
// nothing.
Output::Output(Output&& other) noexcept
    : pcm_(std::exchange(other.pcm_, nullptr)), format_(other.format_) {}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = std::exchange(other.pcm_, nullptr);
        format_ = other.format_;
    }
    return *this;
}

Output::~Output() {
    if (pcm_) {
        // Drop rather than drain: buffered sound is discarded and the close does not wait for it
        // to play.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
}

bool Output::write(const int16_t* samples, size_t frames) {
    // A drained stream is prepared again, so a stream can play several pieces.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP && snd_pcm_prepare(pcm_) < 0) return false;
    while (frames > 0) {
        // writei can take fewer frames than asked. The pointer moves by frames times channels
        // samples: with 2 channels and 300 frames done, it moves 600 samples and 300 frames
        // remain.
        snd_pcm_sframes_t done = snd_pcm_writei(pcm_, samples, frames);
        if (done < 0) {
            // An underrun or a suspend is recovered once; anything else ends the stream.
            if (snd_pcm_recover(pcm_, int(done), 1) < 0) return false;
            // After recovery the same frames are written again from the same position.
            continue;
        }
        samples += size_t(done) * format_.channels;
        frames -= size_t(done);
    }
    return true;
}

void Output::drain() {
    snd_pcm_drain(pcm_);
}

void Output::pause(bool on) {
    // When the device cannot pause, holding drops its buffer instead, and resuming prepares the
    // stream that the drop left in SETUP so later writes are accepted.
    if (snd_pcm_pause(pcm_, on ? 1 : 0) == 0) return;
    if (on) {
        snd_pcm_drop(pcm_);
    } else if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP) {
        snd_pcm_prepare(pcm_);
    }
}

namespace {

// The one thread of asynchronous sounds; joined before the next sound and at exit.
class AsyncSound {
  public:
    ~AsyncSound() { cut(); }
    void play(const Format& format, std::vector<int16_t> samples) {
        std::lock_guard lock(lock_);
        // The old thread is stopped and joined before stop_ is cleared, so the new thread never
        // sees a stale stop; the mutex keeps concurrent play calls from racing on thread_.
        cut();
        stop_ = false;
        thread_ = std::thread([this, format, samples = std::move(samples)] {
            auto out = Output::open(format);
            if (!out) return;
            constexpr size_t kPieceFrames = 512;
            const size_t frames = samples.size() / format.channels;
            // Pieces of 512 frames let a cut take effect between pieces. For example, 1000 frames
            // play as 512 then 488.
            for (size_t at = 0; at < frames && !stop_; at += kPieceFrames) {
                if (!out->write(samples.data() + at * format.channels, std::min(kPieceFrames, frames - at))) return;
            }
            // A cut sound skips the drain, so the Output destructor drops what is buffered at
            // once.
            if (!stop_) out->drain();
        });
    }

  private:
    void cut() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::mutex lock_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace

void playAsync(const Format& format, std::vector<int16_t> samples) {
    static AsyncSound player;
    // Zero channels would divide by zero when the thread counts frames, so nothing plays.
    if (format.channels == 0) return;
    player.play(format, std::move(samples));
}

void beep() {
    // O_NOCTTY keeps the open from making this terminal the process's controlling terminal;
    // without a controlling terminal the open fails and the beep is silent.
    int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    [[maybe_unused]] ssize_t written = ::write(tty, "\a", 1);
    ::close(tty);
}

}  // namespace vexa::audio
