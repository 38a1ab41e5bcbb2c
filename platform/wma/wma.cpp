#include "platform/wma/wma.h"

#include "platform/codepage/codepage.h"
#include "platform/fs/fs.h"
#include "platform/module/export_guard.h"
#include "platform/sync/sync.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCdRate = 44100;
constexpr int kStereoFrameBytes = 4;
constexpr std::u16string_view kDurationName = u"Duration";

// A single channel goes to both sides at full level, as it sounds from a mono source; the
// resampler's own mix would put it 3 dB lower.
bool copyMonoToBothSides(SwrContext* swr, int inputChannels) {
    static constexpr double kBothSides[] = {1.0, 1.0};  // [output channel][the one input]
    return inputChannels != 1 || swr_set_matrix(swr, kBothSides, 1) >= 0;
}

// The decoding side: an ASF file's first audio stream, converted to CD audio.
class AudioSource {
  public:
    ~AudioSource();
    int32_t open(const std::string& hostPath);
    int64_t durationMs() const;
    // Calls deliver(data, bytes) for the converted audio of every packet, then for what the
    // decoder and converter hold; stops as soon as deliver answers false.
    template <typename Deliver>
    void run(Deliver&& deliver);

  private:
    template <typename Deliver>
    bool drainDecoder(Deliver& deliver);
    template <typename Deliver>
    bool convert(const AVFrame* frame, Deliver& deliver);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    int streamIndex_ = -1;
    std::vector<uint8_t> converted_;
};

AudioSource::~AudioSource() {
    swr_free(&swr_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

int32_t AudioSource::open(const std::string& hostPath) {
    // Only the ASF demuxer and the local file protocol: the file's contents cannot make the
    // reader open anything else.
    const AVInputFormat* asf = av_find_input_format("asf");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&format_, ("file:" + hostPath).c_str(), asf, &options);
    av_dict_free(&options);
    if (rc < 0) return rc == AVERROR(ENOENT) ? WMA_E_FILE_NOT_FOUND : WMA_E_FAIL;
    if (avformat_find_stream_info(format_, nullptr) < 0) return WMA_E_FAIL;
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex_ < 0 || !decoder) return WMA_E_FAIL;
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ ||
        avcodec_parameters_to_context(codec_, format_->streams[streamIndex_]->codecpar) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0)
        return WMA_E_FAIL;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kCdRate, &codec_->ch_layout,
                            codec_->sample_fmt, codec_->sample_rate, 0, nullptr) < 0 ||
        !copyMonoToBothSides(swr_, codec_->ch_layout.nb_channels) || swr_init(swr_) < 0)
        return WMA_E_FAIL;
    return WMA_S_OK;
}

int64_t AudioSource::durationMs() const {
    if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return -1;
    return (format_->duration + 999) / 1000;  // rounded up: the length covers all the audio
}

template <typename Deliver>
bool AudioSource::convert(const AVFrame* frame, Deliver& deliver) {
    int inFrames = frame ? frame->nb_samples : 0;
    int capacity = swr_get_out_samples(swr_, inFrames);
    if (capacity <= 0) return true;
    converted_.resize(size_t(capacity) * kStereoFrameBytes);
    uint8_t* out[] = {converted_.data()};
    int made =
        swr_convert(swr_, out, capacity,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
    return made <= 0 || deliver(converted_.data(), uint32_t(made) * kStereoFrameBytes);
}

template <typename Deliver>
bool AudioSource::drainDecoder(Deliver& deliver) {
    AVFrame* frame = av_frame_alloc();
    bool go = frame != nullptr;
    while (go && avcodec_receive_frame(codec_, frame) == 0) {
        go = convert(frame, deliver);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return go;
}

template <typename Deliver>
void AudioSource::run(Deliver&& deliver) {
    AVPacket* packet = av_packet_alloc();
    bool go = packet != nullptr;
    while (go && av_read_frame(format_, packet) >= 0) {
        // A packet the decoder refuses is skipped; the rest of the file still plays.
        if (packet->stream_index == streamIndex_ && avcodec_send_packet(codec_, packet) >= 0)
            go = drainDecoder(deliver);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (go && avcodec_send_packet(codec_, nullptr) >= 0) go = drainDecoder(deliver);
    if (go) convert(nullptr, deliver);
}

// The reader object handed to the host; `base` must stay the first member.
struct Reader {
    WmaReader base;
    WmaCallback* callback;
    AudioSource source;
    std::unique_ptr<vexa::sync::Thread> thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<std::thread::id> readerThread{};

    void deliverAll();
};

Reader* self(WmaReader* reader) {
    return reinterpret_cast<Reader*>(reader);
}

// A decoding failure, memory included, ends the audio where it happened: the host still
// hears of the end, so that no request waits for ever.
void Reader::deliverAll() {
    readerThread = std::this_thread::get_id();
    vexa::module::guardExport<bool>(false, false, [this] {
        source.run([this](const uint8_t* data, uint32_t bytes) {
            if (stopRequested) return false;
            if (callback->table->OnSample(callback, data, bytes, 0) < 0) stopRequested = true;
            return !stopRequested.load();
        });
        return true;
    });
    if (!stopRequested) callback->table->OnStatus(callback, WMA_STATUS_END_OF_AUDIO, 0, nullptr);
}

int32_t queryInterface(WmaReader*, const void*, void** object) {
    if (object) *object = nullptr;
    return WMA_E_NOINTERFACE;
}

uint32_t addRef(WmaReader*) {
    return 1;
}

int32_t stop(WmaReader* reader) {
    Reader* r = self(reader);
    r->stopRequested = true;
    // From a sample callback on the reader's own thread the thread ends once the callback
    // returns. `thread` belongs to the host's thread, which set it in start(): the reader's
    // thread must not look at it.
    if (r->readerThread.load() != std::this_thread::get_id() && r->thread) r->thread->join();
    return WMA_S_OK;
}

uint32_t release(WmaReader* reader) {
    stop(reader);
    delete self(reader);
    return 0;
}

int32_t getAttributeByName(WmaReader* reader, const char16_t* name, int32_t* type, uint8_t* value,
                           uint16_t* length) {
    if (!name || !type || !value || !length) return WMA_E_INVALIDARG;
    if (kDurationName != name) return WMA_E_FAIL;
    int64_t ms = self(reader)->source.durationMs();
    if (ms < 0) return WMA_E_FAIL;
    if (*length < sizeof(uint64_t)) return WMA_E_INVALIDARG;
    for (size_t i = 0; i < sizeof(uint64_t); ++i) value[i] = uint8_t(uint64_t(ms) >> (8 * i));
    *type = WMA_TYPE_QWORD;
    *length = sizeof(uint64_t);
    return WMA_S_OK;
}

int32_t notImplemented(WmaReader*) {
    return WMA_E_NOTIMPL;
}

int32_t start(WmaReader* reader) {
    Reader* r = self(reader);
    if (r->thread) return WMA_E_UNEXPECTED;
    r->thread = vexa::sync::Thread::start([r] { r->deliverAll(); });
    return r->thread ? WMA_S_OK : WMA_E_FAIL;
}

constexpr WmaReaderTable kReaderTable = {
    queryInterface, addRef, release, getAttributeByName, notImplemented, notImplemented,
    notImplemented, start,  stop,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t WMAudioCreateReader(const char16_t* path,
                                                                              WmaCallback* callback,
                                                                              WmaReader** reader,
                                                                              uint32_t reserved) {
    if (!path || !callback || !reader || reserved != 0) return WMA_E_INVALIDARG;
    *reader = nullptr;
    return vexa::module::guardExport<int32_t>(WMA_E_OUTOFMEMORY, WMA_E_FAIL, [&] {
        auto host = vexa::fs::toHost(vexa::codepage::wideToAnsi(path));
        if (!host) return int32_t(WMA_E_FILE_NOT_FOUND);
        auto made = std::make_unique<Reader>();
        made->base.table = &kReaderTable;
        made->callback = callback;
        if (int32_t rc = made->source.open(host->string()); rc != WMA_S_OK) return rc;
        *reader = &made.release()->base;
        return int32_t(WMA_S_OK);
    });
}
