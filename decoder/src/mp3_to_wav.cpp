// XvWaveMp3ToWav: an MP3 file's audio, at its own rate, as a PCM WAV file.
#include "decoder/src/mp3_to_wav.h"

#include "decoder/include/xvwave/xvwave.h"
#include "decoder/src/mpeg_kit.h"
#include "decoder/src/wav_writer.h"

namespace vexa::xvwave {

namespace {

constexpr int32_t kKeepOutputSetting = -1;

// Frames that fail this way are passed over; any other result ends the conversion.
bool skippable(int32_t code) {
    return code == XVWAVE_MPEG_ERR_INVALID_FRAME || code == XVWAVE_MPEG_ERR_INTERNAL;
}

int32_t decodeAll(mpeg::Decoder& decoder, mpeg::WavWriter& output) {
    for (;;) {
        const uint8_t* pcm = nullptr;
        size_t bytes = 0;
        int32_t code = decoder.decodeFrame(&pcm, &bytes);
        if (code == 0) code = output.write(pcm, bytes, decoder.sampleRate(), decoder.channels());
        if (code != 0 && !skippable(code)) return code;
    }
}

}  // namespace

int32_t mp3ToWav(const std::string& mp3Path, const std::string& wavPath, int32_t outputSetting) {
    int32_t code = 0;
    auto decoder = mpeg::Decoder::create(mpeg::Output::kNative, &code);
    if (!decoder) return code;
    auto output = mpeg::WavWriter::open("wav:" + wavPath, &code);
    if (!output) return code;
    if (outputSetting != kKeepOutputSetting) decoder->setOutputChannels(outputSetting);
    code = decoder->nameInput(mp3Path);
    if (code == 0) code = decoder->openInput();
    if (code != 0) return code;
    code = decodeAll(*decoder, *output);
    decoder->closeInput();
    // An input that ends before any audio is no MP3 at all: a WAV of nothing would hide that.
    if (code == XVWAVE_MPEG_END_OF_INPUT && !output->hasAudio())
        code = XVWAVE_MPEG_ERR_INVALID_FRAME;
    bool whole = code == XVWAVE_MPEG_END_OF_INPUT;
    int32_t closed = output->close(whole);
    if (!whole) return code;
    return closed == 0 ? 1 : closed;
}

}  // namespace vexa::xvwave
