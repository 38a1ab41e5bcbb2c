// The library's tunes, played from memory on a thread of the library's own.
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/sound_memory.h"
#include "services/src/support.h"
#include "services/src/tunes.h"

namespace vexa::hlvacc {
namespace {

// Frames handed to the device at a time: a stop is noticed within one piece.
constexpr size_t kPieceFrames = 1024;

struct Pcm {
    audio::Format format;
    std::vector<int16_t> samples;
};

const WaveResource* findResource(int id) {
    for (const auto& r : waveResources()) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

std::optional<Pcm> decode(const WaveResource& resource) {
    SoundMemory memory{{resource.data, resource.data + resource.size}};
    SF_VIRTUAL_IO io = SoundMemory::io();
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) return std::nullopt;
    Pcm pcm{{uint32_t(info.samplerate), uint16_t(info.channels)},
            std::vector<int16_t>(size_t(info.frames * info.channels))};
    sf_count_t got = sf_readf_short(file, pcm.samples.data(), info.frames);
    sf_close(file);
    pcm.samples.resize(size_t(std::max<sf_count_t>(got, 0) * info.channels));
    return pcm;
}

// At most one tune plays at a time. The player owns its thread and joins it when the tune is
// stopped, when the next one starts and when the library is unloaded.
class TunePlayer {
  public:
    ~TunePlayer() { stop(); }

    // 1 when the tune started (or, without a device, the beep sounded); 0 when a tune is
    // playing, the resource does not exist or the device is busy.
    int play(int id) {
        std::lock_guard lock(mutex_);
        if (playing_) return 0;
        join();
        const WaveResource* resource = findResource(id);
        auto pcm = resource ? decode(*resource) : std::nullopt;
        if (!pcm) return 0;
        audio::OpenError error = audio::OpenError::kNone;
        auto output = audio::Output::open(pcm->format, audio::deviceName(), &error);
        if (!output) {
            if (error == audio::OpenError::kBusy) return 0;
            audio::beep();
            return 1;
        }
        stopping_ = false;
        playing_ = true;
        thread_ = std::thread(
            [this, pcm = std::move(*pcm), out = std::move(*output)]() mutable { run(pcm, out); });
        return 1;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        join();
    }

  private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    void run(const Pcm& pcm, audio::Output& out) {
        size_t frames = pcm.samples.size() / pcm.format.channels;
        for (size_t at = 0; at < frames && !stopping_; at += kPieceFrames) {
            size_t n = std::min(kPieceFrames, frames - at);
            if (!out.write(pcm.samples.data() + at * pcm.format.channels, n)) break;
        }
        if (!stopping_) out.drain();
        playing_ = false;
    }

    std::mutex mutex_;  // one caller at a time starts or stops
    std::thread thread_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopping_{false};
};

TunePlayer& player() {
    static TunePlayer instance;
    return instance;
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa::hlvacc;

extern "C" int SoundATune(int resource) {
    return guarded(0, [&] {
        if (resource == 0) {
            player().stop();
            return 1;
        }
        return player().play(resource & 0xFFFF);
    });
}
