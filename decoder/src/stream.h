// The stream record behind an XvWaveStream handle, and the per-kind operations on it.
#pragma once

#include "decoder/include/xvwave/xvwave.h"
#include "decoder/src/byte_source.h"
#include "platform/sync/sync.h"
#include "platform/wma/wma.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct XvWaveStream;

namespace vexa::xvwave {

// WMA: the callback object handed to the reader (its table pointer first), the stream it
// serves, and the reader.
struct WmaLink {
    WmaCallback callback;
    XvWaveStream* stream = nullptr;
    std::atomic<int32_t> stopped{0};
    WmaReader* reader = nullptr;
};

// What XvWaveGetFileInfo reports; an empty field is left unwritten.
struct FileInfo {
    std::optional<int32_t> isUsable, channels, sampleRate, sectors;
};

// The operations of one file kind.
struct KindHandler {
    const char* extension;  // compared as a whole, without regard to case
    int32_t kind;
    // Returns the file kind code; the file is known to be readable.
    int32_t (*info)(const std::string& path, FileInfo* info);
    // Returns XVWAVE_OPENED with *stream, or an XvWaveOpen error code.
    int32_t (*open)(const std::string& path, XvWaveStream** stream);
    int32_t (*read)(XvWaveStream& stream, int32_t sectors, uint8_t* buffer, int32_t* ended);
    // Stops the producer; the record is freed by the caller.
    void (*stop)(XvWaveStream& stream);
};

extern const KindHandler kMp3Handler;
extern const KindHandler kWavHandler;
extern const KindHandler kWmaHandler;

// floor((75 x ms + 3999) / 1000): the playing time in sectors rounded up, plus 3.
int32_t sectorsForMilliseconds(uint32_t ms);

// A zero-filled record with its three events, or null when memory is short.
XvWaveStream* newStream(const KindHandler& handler);

// XvWaveRead on a stream whose producer (decoding thread or reader) fills the caller's buffer.
int32_t readFromProducer(XvWaveStream& stream, int32_t sectors, uint8_t* buffer, int32_t* ended,
                         bool zeroFirst);

}  // namespace vexa::xvwave

struct XvWaveStream {
    const vexa::xvwave::KindHandler* handler = nullptr;
    int32_t kind = 0;
    std::unique_ptr<vexa::xvwave::FileSource> file;  // WAV
    std::unique_ptr<vexa::sync::Thread> thread;      // MP3
    // Created in this order, all manual-reset and clear.
    vexa::sync::Event filledEvent{true};
    vexa::sync::Event requestEvent{true};
    vexa::sync::Event stopEvent{true};
    // The current request: written by the caller before requestEvent, used by the producer
    // until it sets filledEvent.
    uint8_t* writePos = nullptr;
    int32_t sectorsWanted = 0;
    size_t bytesWanted = 0;
    std::atomic<int32_t> result{0};
    std::atomic<int32_t> ended{0};
    uint64_t dataLeft = 0;      // WAV: bytes of the data chunk not yet delivered
    uint64_t filePosition = 0;  // WAV: the next audio byte
    std::string path;           // MP3
    std::unique_ptr<vexa::xvwave::WmaLink> wma;
};
