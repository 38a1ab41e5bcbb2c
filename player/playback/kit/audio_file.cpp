/*
 * Opens an audio file through one of two decoders, libmpg123 for MPEG extensions and libsndfile
 * for everything else, each wrapped as a FrameSource that reports its format and length and
 * delivers interleaved signed 16-bit frames. AudioFile keeps the current source, the name and a
 * count of frames handed out behind one mutex, so opening, seeking and reading from different
 * threads see one consistent source. Millisecond positions and lengths are derived from frame
 * counts and the stream's rate; with no file open, position, duration, format and read give zero
 * or an empty format and setPosition an error.
 */
#include "player/playback/kit/audio_file.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs/fs.h"

namespace lumetra::kit {
namespace {

constexpr uint16_t kMpegLayer3Tag = 0x55;

// MPEG audio through libmpg123, decoded to signed 16-bit at the stream's own rate.
class MpegSource : public FrameSource {
  public:
    // The source owns the handle at once, so each early nullptr return closes and deletes it
    // through the destructor. The output format is locked to the stream's own rate and channel
    // count in signed 16-bit, and mpg123_scan reads the whole stream so mpg123_length gives an
    // exact frame count.
    static std::unique_ptr<FrameSource> open(const std::filesystem::path& path) {
        int error = MPG123_OK;
        mpg123_handle* handle = mpg123_new(nullptr, &error);
        if (!handle) return nullptr;
        auto source = std::unique_ptr<MpegSource>(new MpegSource(handle));
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_open(handle, path.c_str()) != MPG123_OK ||
            mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK ||
            mpg123_format_none(handle) != MPG123_OK ||
            mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_scan(handle) != MPG123_OK) {
            return nullptr;
        }
        const off_t length = mpg123_length(handle);
        // A stream whose length is unknown or zero is refused like an unreadable one.
        if (length <= 0) return nullptr;
        source->format_ = {uint32_t(rate), 16, uint16_t(channels), kMpegLayer3Tag};
        source->frames_ = uint64_t(length);
        return source;
    }
    ~MpegSource() override {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    long read(int16_t* samples, size_t frames) override {
        // mpg123_read counts bytes, two per sample: a stereo frame is 4 bytes, so 4096 bytes
        // become 1024 frames.
        const size_t frameBytes = size_t(format_.channels) * 2;
        size_t done = 0;
        const int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(samples),
                                   frames * frameBytes, &done);
        if (rc != MPG123_OK && rc != MPG123_DONE && done == 0) return rc == MPG123_DONE ? 0 : -1;
        return long(done / frameBytes);
    }
    bool seek(uint64_t frame) override { return mpg123_seek(handle_, off_t(frame), SEEK_SET) >= 0; }
    uint64_t frames() const override { return frames_; }
    AudioFormat format() const override { return format_; }

  private:
    explicit MpegSource(mpg123_handle* handle) : handle_(handle) {}
    mpg123_handle* handle_;
    AudioFormat format_;
    uint64_t frames_ = 0;
};

// WAV and the other formats of libsndfile, read as signed 16-bit.
class SndfileSource : public FrameSource {
  public:
    static std::unique_ptr<FrameSource> open(const std::filesystem::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return nullptr;
        auto source = std::unique_ptr<SndfileSource>(new SndfileSource(file));
        // A file that opens but reports no frames, channels or rate is refused; the source already
        // owns the handle, so it is closed on this return.
        if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) return nullptr;
        source->format_ = {uint32_t(info.samplerate), bitsOf(info.format), uint16_t(info.channels),
                           formatTagOf(info.format)};
        source->frames_ = uint64_t(info.frames);
        return source;
    }
    ~SndfileSource() override { sf_close(file_); }
    long read(int16_t* samples, size_t frames) override {
        // libsndfile converts whatever the file stores to shorts, so this count is in 16-bit
        // frames whatever bitsOf reports.
        return long(sf_readf_short(file_, samples, sf_count_t(frames)));
    }
    bool seek(uint64_t frame) override { return sf_seek(file_, sf_count_t(frame), SEEK_SET) >= 0; }
    uint64_t frames() const override { return frames_; }
    AudioFormat format() const override { return format_; }

  private:
    explicit SndfileSource(SNDFILE* file) : file_(file) {}
    // Reports the depth stored in the file, not the 16 bits read() delivers: an 8-bit WAV reports
    // 8; unlisted sub-formats, 16-bit PCM among them, report 16.
    static uint16_t bitsOf(int format) {
        switch (format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
                return 8;
            case SF_FORMAT_PCM_24:
                return 24;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:
                return 32;
            case SF_FORMAT_DOUBLE:
                return 64;
            default:
                return 16;
        }
    }
    // Float and double both give 3, the float tag; any unlisted sub-format gives 1, PCM.
    static uint16_t formatTagOf(int format) {
        switch (format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_FLOAT:
            case SF_FORMAT_DOUBLE:
                return 3;
            case SF_FORMAT_ULAW:
                return 7;
            case SF_FORMAT_ALAW:
                return 6;
            case SF_FORMAT_IMA_ADPCM:
                return 0x11;
            case SF_FORMAT_MS_ADPCM:
                return 2;
            default:
                return 1;
        }
    }
    SNDFILE* file_;
    AudioFormat format_;
    uint64_t frames_ = 0;
};

bool isMpeg(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Case is folded, so song.MP3 also goes to libmpg123.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".mp3" || extension == ".mp2" || extension == ".mpa";
}

std::filesystem::path hostPath(const std::string& path) {
    // Only text with ':' as its second character is mapped through vexa::fs::toHost; when that
    // gives nothing, or for any other path, the text is used unchanged.
    if (path.size() >= 2 && path[1] == ':') {
        if (auto host = vexa::fs::toHost(path)) return *host;
    }
    return path;
}

int64_t framesToMs(uint64_t frames, uint32_t rate) {
    // Truncates to whole ms: 44100 frames at 44100 Hz give 1000, 44099 give 999; a rate of 0 gives
    // 0 rather than dividing.
    return rate ? int64_t(frames * 1000 / rate) : 0;
}

}  // namespace

AudioFile::AudioFile() = default;
AudioFile::~AudioFile() = default;

KitError AudioFile::setFileName(const std::string& path) {
    std::lock_guard lock(lock_);
    // The old source is dropped before anything is checked, so a failed open leaves the reader
    // closed while name_ still holds the requested path.
    source_.reset();
    name_ = path;
    nextFrame_ = 0;
    const std::filesystem::path host = hostPath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(host, error)) {
        return {kFileNotFound, "File not found"};
    }
    source_ = isMpeg(host) ? MpegSource::open(host) : SndfileSource::open(host);
    if (!source_) return {kCannotPlay, "The file format is not supported"};
    return {};
}

std::string AudioFile::fileName() const {
    std::lock_guard lock(lock_);
    return name_;
}

bool AudioFile::isOpen() const {
    std::lock_guard lock(lock_);
    return source_ != nullptr;
}

void AudioFile::close() {
    std::lock_guard lock(lock_);
    source_.reset();
    nextFrame_ = 0;
}

int64_t AudioFile::position() const {
    std::lock_guard lock(lock_);
    return source_ ? framesToMs(nextFrame_, source_->format().sampleRate) : 0;
}

KitError AudioFile::setPosition(int64_t milliseconds) {
    std::lock_guard lock(lock_);
    if (!source_) return {kCannotPlay, "No file is open"};
    const uint64_t frame =
        uint64_t(std::max<int64_t>(milliseconds, 0)) * source_->format().sampleRate / 1000;
    if (frame > source_->frames() || !source_->seek(frame)) {
        return {kCannotPlay, "The position is out of range"};
    }
    nextFrame_ = frame;
    return {};
}

int64_t AudioFile::playLength() const {
    return duration();
}

int64_t AudioFile::duration() const {
    std::lock_guard lock(lock_);
    return source_ ? framesToMs(source_->frames(), source_->format().sampleRate) : 0;
}

AudioFormat AudioFile::format() const {
    std::lock_guard lock(lock_);
    return source_ ? source_->format() : AudioFormat{};
}

long AudioFile::read(int16_t* samples, size_t frames) {
    std::lock_guard lock(lock_);
    if (!source_) return 0;
    // The lock is held across decoding so a seek or reopen cannot swap the source mid-read; only
    // positive counts advance nextFrame_.
    const long done = source_->read(samples, frames);
    if (done > 0) nextFrame_ += uint64_t(done);
    return done;
}

}  // namespace lumetra::kit
