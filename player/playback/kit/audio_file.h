// The kit's file reader: opens an audio file by name (MP3 through libmpg123, WAV and the other
// formats libsndfile reads), describes it, and hands its sound out as interleaved signed 16-bit
// frames to the output's thread. Every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra::kit {

// The kit's errors: a number and a description. 0 is no error.
struct KitError {
    int32_t number = 0;
    std::string description;
    explicit operator bool() const { return number != 0; }
};

inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kCannotPlay = int32_t(0x8000FFFF);
inline constexpr int32_t kFullFileVolume = 32768;  // the volume that leaves the sound as it is

struct AudioFormat {
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint16_t formatTag = 0;  // 1 PCM, 3 float, 0x55 MPEG layer 3, ...
};

// One source of frames: a decoder behind the reader.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Up to `frames` frames; 0 at the end. Negative on a decoding failure.
    virtual long read(int16_t* samples, size_t frames) = 0;
    virtual bool seek(uint64_t frame) = 0;
    virtual uint64_t frames() const = 0;
    virtual AudioFormat format() const = 0;
};

class AudioFile {
  public:
    AudioFile();
    ~AudioFile();

    // Opening: a Windows or host path. A missing file gives kFileNotFound, a file no decoder
    // takes kCannotPlay; the reader is then closed.
    KitError setFileName(const std::string& path);
    std::string fileName() const;
    bool isOpen() const;
    void close();

    int64_t position() const;  // ms of the next frame read
    KitError setPosition(int64_t milliseconds);
    int64_t playLength() const;  // ms from the start to the end
    int64_t duration() const;
    AudioFormat format() const;
    int32_t volume() const { return volume_; }
    // 0 is silent, kFullFileVolume leaves the sound as it is.
    void setVolume(int32_t volume) { volume_ = volume; }

    // The output's side: up to `frames` frames at the file's rate and channel count, the
    // volume not yet applied; 0 at the end, negative on a decoding failure.
    long read(int16_t* samples, size_t frames);

  private:
    mutable std::mutex lock_;
    std::unique_ptr<FrameSource> source_;
    std::string name_;
    uint64_t nextFrame_ = 0;
    std::atomic<int32_t> volume_{8231};
};

}  // namespace lumetra::kit
