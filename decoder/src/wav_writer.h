// The decoder kit's file output: a PCM WAV file with the canonical 44-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vexa::xvwave::mpeg {

// The audio goes to a hidden file beside the target, which takes the target's name only when
// the writer is closed with keep: a failed conversion leaves no file that looks whole.
class WavWriter {
  public:
    // name is "wav:" followed by a Windows path. Null with BAD_OUTPUT or CANNOT_OPEN.
    static std::unique_ptr<WavWriter> open(const std::string& name, int32_t* code);
    ~WavWriter();  // closes without keeping
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends 16-bit PCM; the first call fixes the header's rate and channel count.
    int32_t write(const uint8_t* pcm, size_t bytes, int sampleRate, int channels);
    bool hasAudio() const { return dataBytes_ > 0; }
    // Writes the header's sizes and moves the file to the target (keep) or removes it.
    int32_t close(bool keep);

  private:
    WavWriter(int fd, std::filesystem::path temporary, std::filesystem::path target);
    bool writeHeader();

    int fd_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    uint64_t dataBytes_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
};

}  // namespace vexa::xvwave::mpeg
