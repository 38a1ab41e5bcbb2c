// The MPEG audio decoder kit: libmpg123 behind the operations the decoding thread, the file
// information call and the WAV conversion use (create, name and open the file input, decode
// one frame, close, delete, analyse a file). Results are 0 or the XVWAVE_MPEG_* codes.
#pragma once

#include "decoder/src/byte_source.h"
#include "decoder/src/frame_walk.h"

#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace vexa::xvwave::mpeg {

// The ID3 version 1 tag at the end of a file, texts without their padding.
struct Id3v1Tag {
    bool present = false;
    std::string title, artist, album, year, comment;
    uint8_t genre = 255;
};

// Which header fields changed between frames.
enum ChangedField : uint32_t {
    kVersionChanged = 1,
    kLayerChanged = 2,
    kBitrateChanged = 4,
    kSampleRateChanged = 8,
    kModeChanged = 16,
};

enum class Version { kMpeg1, kMpeg2, kMpeg25 };
enum class Mode { kStereo, kJointStereo, kDualChannel, kSingleChannel };

// What the analyser reports: the first audio frame's header, the tag and the whole stream's
// length as the decoder delivers it (encoder delay and padding from an Info tag removed).
struct Analysis {
    Version version = Version::kMpeg1;
    int layer = 0;
    int bitrateKbps = 0;
    int sampleRate = 0;
    Mode mode = Mode::kStereo;
    int channels = 0;  // 1 for single-channel mode, else 2
    Id3v1Tag tag;
    uint32_t frames = 0;
    // Per channel, summed over the frames; each frame's samples are at that frame's own rate.
    uint64_t samples = 0;
    uint32_t playingMs = 0;  // the sum over the frames of samples / sample rate
    uint32_t changed = 0;    // ChangedField bits
};

// Walks every frame the decoder will decode (the frame runs of walkFrames: tags and damaged
// bytes passed over) and reads the ID3v1 tag. 0, or INVALID_FRAME when frames do not cover the
// input outside its tags: a file that merely holds a few sync patterns is not MPEG audio.
int32_t analyse(ByteSource& source, Analysis* analysis);
int32_t analyseFile(const std::string& windowsPath, Analysis* analysis);

enum class Output {
    kCdAudio,  // 44100 Hz 16-bit stereo, converted when the stream is not
    kNative,   // 16-bit at the stream's own rate and channel count
};

class Decoder {
  public:
    // "Create decoder": null with the code when the kit cannot make one.
    static std::unique_ptr<Decoder> create(Output output, int32_t* code);
    ~Decoder();  // "delete decoder": closes the input too
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The output control: 1 mixes to mono, 2 forces stereo; other values keep the stream's
    // own channels. Only before openInput(), and only for native output.
    void setOutputChannels(int32_t channels);
    // Names the file input (a Windows path); opening happens in openInput().
    int32_t nameInput(const std::string& windowsPath);
    int32_t openInput();
    // Decodes the next frame: 0 with pcm and bytes set (the bytes stay valid until the next
    // call; a frame may yield none), or END_OF_INPUT, INVALID_FRAME, READ_FAILED, NO_MEMORY.
    // An input that is not MPEG audio ends at once, before any frame.
    int32_t decodeFrame(const uint8_t** pcm, size_t* bytes);
    void closeInput();

    // The output format of the last decoded frame.
    int sampleRate() const { return outputRate_; }
    int channels() const { return outputChannels_; }

  private:
    class RateConverter;
    Decoder(mpg123_handle_struct* handle, Output output);
    int32_t takeNewFormat();
    bool drainConverter(const uint8_t** pcm, size_t* bytes);
    int32_t decodeError();

    mpg123_handle_struct* handle_;
    Output output_;
    std::string path_;
    std::unique_ptr<FileSource> file_;
    std::unique_ptr<FrameRunSource> frames_;  // what the library reads of the file
    SourceCursor cursor_{nullptr};
    bool open_ = false;
    bool hasAudio_ = false;  // the input is MPEG audio (walkFrames); else it ends at once
    bool formatPending_ = false;
    int outputRate_ = 0;
    int outputChannels_ = 0;
    std::unique_ptr<RateConverter> converter_;
    bool drained_ = false;
    int64_t lastErrorPosition_ = -1;
};

}  // namespace vexa::xvwave::mpeg
