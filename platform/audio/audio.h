// Wave output: PCM frames to the sound card through ALSA, and the desktop's simple beep.
//
// The device is named by $VEXA_AUDIO_DEVICE, else by the string "Device" of
// HKEY_CURRENT_USER\Software\Vexa\Audio, else "default". Tests use ALSA's "null" device, or
// its file plugin ("file:'/path/out.raw',raw") to capture what is played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace vexa::audio {

constexpr const char* kSettingsKey = "Software\\Vexa\\Audio";
constexpr const char* kDeviceValue = "Device";

// Why a device could not be opened.
enum class OpenError {
    kNone,
    kNoDevice,  // no such device, or it cannot take the format
    kBusy,      // the device is in use by someone else
};

// Interleaved signed 16-bit little-endian PCM.
struct Format {
    uint32_t sampleRate = 44100;
    uint16_t channels = 2;
    // How much sound the device holds ahead of what is heard; a stop drops it at once.
    uint32_t latencyMicroseconds = 100000;
};

// The device name in force (see above).
std::string deviceName();

// One open playback stream; closing it (the destructor) stops at once.
class Output {
  public:
    // Opens without waiting for a busy device.
    static std::optional<Output> open(const Format& format,
                                      const std::string& device = deviceName(),
                                      OpenError* error = nullptr);
    Output(Output&& other) noexcept;
    Output& operator=(Output&& other) noexcept;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    const Format& format() const { return format_; }
    // Plays `frames` frames (channels samples each), waiting while the device's buffer is
    // full; false when the device fails.
    bool write(const int16_t* samples, size_t frames);
    // Waits until everything written has been played.
    void drain();
    // Holds or resumes the sound. A device that cannot hold drops what it holds instead.
    void pause(bool on);

  private:
    Output(snd_pcm_t* pcm, Format format) : pcm_(pcm), format_(format) {}
    snd_pcm_t* pcm_ = nullptr;
    Format format_;
};

// Plays a short sound from memory on a thread of this library, returning at once (the
// asynchronous sound of the desktop). A new sound cuts one still playing; a device that cannot
// be opened plays nothing.
void playAsync(const Format& format, std::vector<int16_t> samples);

// The simple beep: the terminal bell on the controlling terminal, when there is one; nothing
// is heard otherwise.
void beep();

}  // namespace vexa::audio
