// MP3 files: a decoding thread per stream fills the caller's buffer frame by frame.
#include "decoder/src/mpeg_kit.h"
#include "decoder/src/stream.h"
#include "platform/module/export_guard.h"

#include <algorithm>
#include <cstring>

namespace vexa::xvwave {

namespace {

constexpr size_t kDecoderStackBytes = 64536;

// The part of the last decoded frame not yet delivered: it opens the next request.
struct PendingAudio {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// Fills the current request; at the end of the audio (or at a frame the decoder cannot
// decode) the rest is silence and the stream has ended. True when it has ended.
bool fillRequest(XvWaveStream& s, mpeg::Decoder& decoder, PendingAudio& pending) {
    uint8_t* destination = s.writePos;
    size_t want = s.bytesWanted;
    while (want > 0) {
        if (pending.bytes == 0 && decoder.decodeFrame(&pending.data, &pending.bytes) != 0) {
            std::memset(destination, 0, want);
            pending.bytes = 0;
            s.ended = 1;
            return true;
        }
        size_t n = std::min(pending.bytes, want);
        std::memcpy(destination, pending.data, n);
        destination += n;
        want -= n;
        pending.data += n;
        pending.bytes -= n;
    }
    return false;
}

void produce(XvWaveStream& s) {
    int32_t code = 0;
    auto decoder = mpeg::Decoder::create(mpeg::Output::kCdAudio, &code);
    if (decoder) code = decoder->nameInput(s.path);
    if (code == 0) code = decoder->openInput();
    if (code != 0) {
        s.result = code;
        s.filledEvent.set();
        return;
    }
    PendingAudio pending;
    while (vexa::sync::waitAny({&s.stopEvent, &s.requestEvent}, vexa::sync::kInfinite) == 1) {
        s.requestEvent.reset();
        bool ended = fillRequest(s, *decoder, pending);
        s.filledEvent.set();
        if (ended) return;
    }
}

// The thread's body: an exception becomes the stream's error, which ends the open request
// and every later one.
void produceGuarded(XvWaveStream& s) {
    int32_t code = vexa::module::guardExport<int32_t>(XVWAVE_MPEG_ERR_NO_MEMORY,
                                                      XVWAVE_MPEG_ERR_INTERNAL, [&] {
                                                          produce(s);
                                                          return int32_t(0);
                                                      });
    if (code != 0) {
        s.result = code;
        s.filledEvent.set();
    }
}

int32_t mp3Info(const std::string& path, FileInfo* info) {
    mpeg::Analysis analysis;
    if (mpeg::analyseFile(path, &analysis) != 0) {
        info->isUsable = 0;
        return XVWAVE_KIND_MP3;
    }
    info->isUsable = 1;
    info->channels = analysis.channels;
    info->sampleRate = analysis.sampleRate;
    info->sectors = sectorsForMilliseconds(analysis.playingMs);
    return XVWAVE_KIND_MP3;
}

// The record is complete, path included, before the thread starts.
int32_t mp3Open(const std::string& path, XvWaveStream** out) {
    std::unique_ptr<XvWaveStream> stream(newStream(kMp3Handler));
    if (!stream) return XVWAVE_ERR_NO_MEMORY;
    stream->path = path;
    XvWaveStream* record = stream.get();
    stream->thread =
        vexa::sync::Thread::start([record] { produceGuarded(*record); }, kDecoderStackBytes);
    if (!stream->thread) return XVWAVE_ERR_NO_MEMORY;
    *out = stream.release();
    return XVWAVE_OPENED;
}

int32_t mp3Read(XvWaveStream& s, int32_t sectors, uint8_t* buffer, int32_t* ended) {
    return readFromProducer(s, sectors, buffer, ended, false);
}

// The thread sees the stop while it waits for a request, so this lasts at most one request.
void mp3Stop(XvWaveStream& s) {
    s.stopEvent.set();
    s.thread->join();
}

}  // namespace

const KindHandler kMp3Handler = {".MP3", XVWAVE_KIND_MP3, mp3Info, mp3Open, mp3Read, mp3Stop};

}  // namespace vexa::xvwave
