/*
 * Serves the stream records that every file kind shares: the handler table picks the kind's
 * operations, and `newStream` ties a fresh record to them. `readFromProducer` passes one read
 * request to a producer running on another thread and waits for it to be filled.
 */
#include "decoder/src/stream.h"

#include <cstring>
#include <new>

namespace vexa::xvwave {

int32_t sectorsForMilliseconds(uint32_t ms) {
    // Integer division floors the sum, so 1000 ms gives (75000 + 3999) / 1000 = 78 sectors.
    return int32_t((75 * uint64_t(ms) + 3999) / 1000);
}

XvWaveStream* newStream(const KindHandler& handler) {
    auto* stream = new (std::nothrow) XvWaveStream;
    if (stream) {
        stream->handler = &handler;
        stream->kind = handler.kind;
    }
    return stream;
}

int32_t readFromProducer(XvWaveStream& s, int32_t sectors, uint8_t* buffer, int32_t* ended,
                         bool zeroFirst) {
    // A stored error sticks: every later read returns it at once and leaves the buffer untouched.
    if (int32_t error = s.result) return error;
    size_t bytes = size_t(sectors) * XVWAVE_SECTOR_BYTES;
    if (s.ended) {
        std::memset(buffer, 0, bytes);
        *ended = 1;
        return XVWAVE_READ_OK;
    }
    // These request fields must all be in place before requestEvent is set, because the producer
    // reads them as soon as it wakes.
    s.sectorsWanted = sectors;
    s.writePos = buffer;
    s.bytesWanted = bytes;
    // The reader may end in the middle of a request: what it never writes must be silence.
    if (zeroFirst) std::memset(buffer, 0, bytes);
    s.requestEvent.set();
    s.filledEvent.wait();
    // The reset comes before returning so that the next call waits for its own fill, not this one.
    s.filledEvent.reset();
    *ended = s.ended;
    return s.result;
}

}  // namespace vexa::xvwave
