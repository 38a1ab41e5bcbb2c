#include "decoder/src/mpeg_kit.h"

#include "decoder/include/xvwave/xvwave.h"
#include "decoder/src/frame_walk.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

namespace vexa::xvwave::mpeg {

namespace {

constexpr int kCdRate = 44100;
constexpr size_t kStereoFrameBytes = 4;

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

ssize_t readCursor(void* handle, void* buffer, size_t n) {
    auto* cursor = static_cast<SourceCursor*>(handle);
    int64_t got = cursor->source->readAt(cursor->position, buffer, n);
    if (got > 0) cursor->position += uint64_t(got);
    return static_cast<ssize_t>(got);
}

off_t seekCursor(void* handle, off_t offset, int whence) {
    auto* cursor = static_cast<SourceCursor*>(handle);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? int64_t(cursor->position)
                                        : int64_t(cursor->source->size());
    if (offset < 0 && -offset > base) return -1;
    cursor->position = uint64_t(base + offset);
    return static_cast<off_t>(cursor->position);
}

// A handle for the frame runs of a file (it skips ID3v2 tags unread and resynchronises
// should its input hold anything else), that removes the encoder delay and padding an Info
// tag announces, and yields signed 16-bit samples in the given channel modes. It prints
// nothing, whatever the input: its parameters are quiet from the start.
mpg123_handle* newHandle(int channelModes, long extraFlags) {
    initialiseLibrary();
    mpg123_pars* pars = mpg123_new_pars(nullptr);
    if (!pars) return nullptr;
    mpg123_par(pars, MPG123_VERBOSE, 0, 0);
    mpg123_par(pars, MPG123_ADD_FLAGS,
               MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_GAPLESS | extraFlags, 0);
    mpg123_par(pars, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_fmt_none(pars);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_fmt(pars, rates[i], channelModes, MPG123_ENC_SIGNED_16);
    mpg123_handle* handle = mpg123_parnew(pars, nullptr, nullptr);
    mpg123_delete_pars(pars);
    return handle;
}

// The Info tag's encoder delay and padding describe the stream as it was encoded, in samples
// of its first frame's format. Where the sample rate or the frame size changes, or damage
// cost frames, the library's trimming no longer matches the frames: such a stream is
// delivered whole and counted frame by frame.
bool trimsExactly(const FrameLayout& layout) {
    return !layout.formatChanges && layout.junkBytes == 0;
}

void trimOnlyIntactStreams(mpg123_handle* handle, const FrameLayout& layout) {
    if (!trimsExactly(layout)) mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
}

int32_t openSource(mpg123_handle* handle, SourceCursor* cursor) {
    if (mpg123_replace_reader_handle(handle, readCursor, seekCursor, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, cursor) != MPG123_OK)
        return XVWAVE_MPEG_ERR_INTERNAL;
    return 0;
}

std::string tagText(const uint8_t* field, size_t width) {
    std::string text(reinterpret_cast<const char*>(field), width);
    text.resize(std::min(text.find('\0'), text.size()));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Id3v1Tag readId3v1(ByteSource& source) {
    Id3v1Tag tag;
    uint8_t raw[128];
    if (source.size() < sizeof raw ||
        source.readAt(source.size() - sizeof raw, raw, sizeof raw) != sizeof raw ||
        std::memcmp(raw, "TAG", 3) != 0)
        return tag;
    tag.present = true;
    tag.title = tagText(raw + 3, 30);
    tag.artist = tagText(raw + 33, 30);
    tag.album = tagText(raw + 63, 30);
    tag.year = tagText(raw + 93, 4);
    tag.comment = tagText(raw + 97, 30);
    tag.genre = raw[127];
    return tag;
}

constexpr Version kVersions[] = {Version::kMpeg1, Version::kMpeg2, Version::kMpeg25};
constexpr Mode kModes[] = {Mode::kStereo, Mode::kJointStereo, Mode::kDualChannel,
                           Mode::kSingleChannel};

void recordFrame(const mpg123_frameinfo2& info, Analysis* a) {
    Version version = kVersions[std::clamp<int>(info.version, 0, 2)];
    Mode mode = kModes[std::clamp<int>(info.mode, 0, 3)];
    if (a->frames == 0) {
        a->version = version;
        a->layer = info.layer;
        a->bitrateKbps = info.bitrate;
        a->sampleRate = int(info.rate);
        a->mode = mode;
        a->channels = mode == Mode::kSingleChannel ? 1 : 2;
    } else {
        auto flag = [](bool changed, ChangedField field) { return changed ? uint32_t(field) : 0u; };
        a->changed |= flag(version != a->version, kVersionChanged) |
                      flag(info.layer != a->layer, kLayerChanged) |
                      flag(info.bitrate != a->bitrateKbps, kBitrateChanged) |
                      flag(info.rate != a->sampleRate, kSampleRateChanged) |
                      flag(mode != a->mode, kModeChanged);
    }
    ++a->frames;
}

// Per-channel samples of each sample rate.
using SamplesByRate = std::map<long, uint64_t>;

// The sum over the rates of samples / rate, in whole milliseconds, computed exactly over the
// least common multiple of the rates (a rate of 0 holds no time).
uint32_t playingMs(const SamplesByRate& samples) {
    uint64_t common = 1;
    for (const auto& [rate, count] : samples)
        if (rate > 0) common = std::lcm(common, uint64_t(rate));
    unsigned __int128 units = 0;  // in 1 / common seconds
    for (const auto& [rate, count] : samples)
        if (rate > 0) units += (unsigned __int128)count * (common / uint64_t(rate));
    return uint32_t(std::min<unsigned __int128>(units * 1000 / common, UINT32_MAX));
}

}  // namespace

int32_t analyse(ByteSource& source, Analysis* analysis) {
    const FrameLayout layout = walkFrames(source);
    if (!layout.isMpegAudio()) return XVWAVE_MPEG_ERR_INVALID_FRAME;
    mpg123_handle* handle = newHandle(MPG123_MONO | MPG123_STEREO, 0);
    if (!handle) return XVWAVE_MPEG_ERR_NO_MEMORY;
    trimOnlyIntactStreams(handle, layout);
    FrameRunSource frames(source, layout.runs);
    SourceCursor cursor{&frames};
    Analysis a;
    SamplesByRate samples;
    int32_t code = openSource(handle, &cursor);
    int step = MPG123_OK;
    while (code == 0 && (step = mpg123_framebyframe_next(handle)) != MPG123_DONE) {
        if (step != MPG123_OK && step != MPG123_NEW_FORMAT) break;  // the stream stops here too
        mpg123_frameinfo2 info{};
        mpg123_info2(handle, &info);
        recordFrame(info, &a);
        samples[info.rate] += uint64_t(std::max(mpg123_spf(handle), 0));
    }
    if (code == 0 && a.frames == 0) code = XVWAVE_MPEG_ERR_INVALID_FRAME;
    if (code == 0) {
        if (trimsExactly(layout)) {
            // After the walk the library knows the frame count and the gapless trim exactly.
            a.samples = uint64_t(std::max<off_t>(mpg123_length(handle), 0));
            a.playingMs = playingMs({{a.sampleRate, a.samples}});
        } else {
            for (const auto& [rate, count] : samples) a.samples += count;
            a.playingMs = playingMs(samples);
        }
        a.tag = readId3v1(source);
        *analysis = a;
    }
    mpg123_delete(handle);
    return code;
}

int32_t analyseFile(const std::string& windowsPath, Analysis* analysis) {
    OpenError error;
    auto file = FileSource::open(windowsPath, &error);
    if (!file) return XVWAVE_MPEG_ERR_CANNOT_OPEN;
    return analyse(*file, analysis);
}

// Stereo 16-bit audio at any rate to 44100 Hz.
class Decoder::RateConverter {
  public:
    explicit RateConverter(int inputRate) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kCdRate, &stereo,
                                AV_SAMPLE_FMT_S16, inputRate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0)
            swr_free(&swr_);
    }
    ~RateConverter() { swr_free(&swr_); }
    bool ok() const { return swr_ != nullptr; }

    // Converts the samples (none: drains what the converter holds); false when it fails.
    bool convert(const uint8_t* pcm, size_t bytes, const uint8_t** out, size_t* outBytes) {
        int inFrames = int(bytes / kStereoFrameBytes);
        int capacity = swr_get_out_samples(swr_, inFrames);
        if (capacity < 0) return false;
        buffer_.resize(size_t(capacity) * kStereoFrameBytes);
        uint8_t* outPlanes[] = {buffer_.data()};
        const uint8_t* inPlanes[] = {pcm};
        int made = swr_convert(swr_, outPlanes, capacity, pcm ? inPlanes : nullptr, inFrames);
        if (made < 0) return false;
        *out = buffer_.data();
        *outBytes = size_t(made) * kStereoFrameBytes;
        return true;
    }

  private:
    SwrContext* swr_ = nullptr;
    std::vector<uint8_t> buffer_;
};

Decoder::Decoder(mpg123_handle* handle, Output output) : handle_(handle), output_(output) {}

Decoder::~Decoder() {
    closeInput();
    mpg123_delete(handle_);
}

std::unique_ptr<Decoder> Decoder::create(Output output, int32_t* code) {
    bool cd = output == Output::kCdAudio;
    mpg123_handle* handle =
        newHandle(cd ? MPG123_STEREO : MPG123_MONO | MPG123_STEREO, cd ? MPG123_FORCE_STEREO : 0);
    *code = handle ? 0 : XVWAVE_MPEG_ERR_NO_MEMORY;
    return handle ? std::unique_ptr<Decoder>(new Decoder(handle, output)) : nullptr;
}

void Decoder::setOutputChannels(int32_t channels) {
    if (output_ != Output::kNative) return;
    if (channels == 1) mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_MONO_MIX, 0);
    if (channels == 2) mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO, 0);
}

int32_t Decoder::nameInput(const std::string& windowsPath) {
    path_ = windowsPath;
    return 0;
}

int32_t Decoder::openInput() {
    OpenError error;
    file_ = FileSource::open(path_, &error);
    if (!file_) {
        return error == OpenError::kNotFound       ? XVWAVE_MPEG_ERR_FILE_NOT_FOUND
               : error == OpenError::kAccessDenied ? XVWAVE_MPEG_ERR_ACCESS_DENIED
                                                   : XVWAVE_MPEG_ERR_CANNOT_OPEN;
    }
    FrameLayout layout = walkFrames(*file_);
    hasAudio_ = layout.isMpegAudio();
    trimOnlyIntactStreams(handle_, layout);
    frames_ = std::make_unique<FrameRunSource>(*file_, std::move(layout.runs));
    cursor_ = SourceCursor{frames_.get()};
    int32_t code = openSource(handle_, &cursor_);
    open_ = code == 0;
    return code;
}

void Decoder::closeInput() {
    if (open_) mpg123_close(handle_);
    open_ = false;
    frames_.reset();
    file_.reset();
}

int32_t Decoder::takeNewFormat() {
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK)
        return XVWAVE_MPEG_ERR_INTERNAL;
    outputRate_ = int(rate);
    outputChannels_ = channels;
    converter_.reset();
    drained_ = false;
    if (output_ == Output::kCdAudio && rate != kCdRate) {
        converter_ = std::make_unique<RateConverter>(int(rate));
        if (!converter_->ok()) return XVWAVE_MPEG_ERR_NO_MEMORY;
        outputRate_ = kCdRate;
    }
    return 0;
}

// A decoding error that leaves the input where the previous one did would repeat for ever:
// it is reported as the input failing instead.
int32_t Decoder::decodeError() {
    int err = mpg123_errcode(handle_);
    if (err == MPG123_OUT_OF_MEM) return XVWAVE_MPEG_ERR_NO_MEMORY;
    int64_t position = mpg123_tell_stream(handle_);
    if (err == MPG123_ERR_READER || position == lastErrorPosition_)
        return XVWAVE_MPEG_ERR_READ_FAILED;
    lastErrorPosition_ = position;
    return XVWAVE_MPEG_ERR_INVALID_FRAME;
}

// The converter's last samples come out once, before the format changes or the end is
// reported: true with them in pcm and bytes.
bool Decoder::drainConverter(const uint8_t** pcm, size_t* bytes) {
    bool drain = converter_ && !drained_;
    drained_ = true;
    return drain && converter_->convert(nullptr, 0, pcm, bytes) && *bytes > 0;
}

int32_t Decoder::decodeFrame(const uint8_t** pcm, size_t* bytes) {
    if (!open_) return XVWAVE_MPEG_ERR_INTERNAL;
    if (!hasAudio_) return XVWAVE_MPEG_END_OF_INPUT;
    for (;;) {
        if (formatPending_) {
            formatPending_ = false;
            if (int32_t code = takeNewFormat()) return code;
        }
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t count = 0;
        int step = mpg123_decode_frame(handle_, &frameNumber, &audio, &count);
        if (step == MPG123_NEW_FORMAT) {
            formatPending_ = true;
            if (drainConverter(pcm, bytes)) return 0;
            continue;
        }
        if (step == MPG123_OK) {
            if (!converter_) {
                *pcm = audio;
                *bytes = count;
                return 0;
            }
            return converter_->convert(audio, count, pcm, bytes) ? 0 : XVWAVE_MPEG_ERR_INTERNAL;
        }
        if (step == MPG123_DONE) {
            return drainConverter(pcm, bytes) ? 0 : XVWAVE_MPEG_END_OF_INPUT;
        }
        return decodeError();
    }
}

}  // namespace vexa::xvwave::mpeg
