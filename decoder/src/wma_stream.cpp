// WMA files: the Windows Media Audio reader, loaded at the first WMA request, calls back with
// decoded CD audio on its own thread; the callbacks fill the caller's buffer.
#include "decoder/src/stream.h"

#include "platform/codepage/codepage.h"
#include "platform/module/module.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vexa::xvwave {

namespace {

constexpr size_t kMaxWidePath = 1024;  // wide characters, the terminator included
constexpr uint16_t kAttributeBufferBytes = 512;

// The reader sees only the callback object, the link's first member.
static_assert(std::is_standard_layout_v<WmaLink>);

// Loaded once per process; a failed load is remembered and not retried.
WMAudioCreateReaderProc createReaderProc() {
    static const WMAudioCreateReaderProc proc = []() -> WMAudioCreateReaderProc {
        vexa::module::Handle sdk = vexa::module::load("WMAUDSDK.DLL");
        if (!sdk) return nullptr;
        return reinterpret_cast<WMAudioCreateReaderProc>(
            vexa::module::byName(sdk, "WMAudioCreateReader"));
    }();
    return proc;
}

WmaLink& linkOf(WmaCallback* callback) {
    return *reinterpret_cast<WmaLink*>(callback);
}

int32_t callbackQueryInterface(WmaCallback*, const void*, void** object) {
    if (object) *object = nullptr;
    return WMA_E_NOINTERFACE;
}

uint32_t callbackNoCount(WmaCallback*) {
    return 0;
}

// Copies the audio into the open requests, waiting for each; a stop ends the delivery.
int32_t onSample(WmaCallback* callback, const uint8_t* data, uint32_t length, uint64_t) {
    WmaLink& link = linkOf(callback);
    if (link.stopped) return WMA_S_OK;
    XvWaveStream& s = *link.stream;
    do {
        if (vexa::sync::waitAny({&s.stopEvent, &s.requestEvent}, vexa::sync::kInfinite) == 0) {
            link.stopped = 1;
            link.reader->table->Stop(link.reader);
            return WMA_E_UNEXPECTED;
        }
        size_t n = std::min<size_t>(length, s.bytesWanted);
        std::memcpy(s.writePos, data, n);
        s.writePos += n;
        s.bytesWanted -= n;
        data += n;
        length -= uint32_t(n);
        if (s.bytesWanted == 0) {
            s.requestEvent.reset();
            s.filledEvent.set();
        }
    } while (length > 0);
    return WMA_S_OK;
}

// The end of the audio completes the open request: its unwritten part is already silence.
int32_t onStatus(WmaCallback* callback, int32_t status, int32_t, const void*) {
    if (status != WMA_STATUS_END_OF_AUDIO) return WMA_S_OK;
    XvWaveStream& s = *linkOf(callback).stream;
    s.ended = 1;
    s.filledEvent.set();
    return WMA_S_OK;
}

constexpr WmaCallbackTable kCallbackTable = {callbackQueryInterface, callbackNoCount,
                                             callbackNoCount, onSample, onStatus};

// Makes a reader for the file with the link as its callback object; false when the reader
// refuses the file or the path is too long for the reader.
bool createReader(WMAudioCreateReaderProc create, const std::string& path, WmaLink* link) {
    link->callback.table = &kCallbackTable;
    std::u16string wide = vexa::codepage::ansiToWide(path);
    if (wide.size() >= kMaxWidePath) return false;
    return create(wide.c_str(), &link->callback, &link->reader, 0) == WMA_S_OK && link->reader;
}

int32_t wmaInfo(const std::string& path, FileInfo* info) {
    WMAudioCreateReaderProc create = createReaderProc();
    if (!create) return XVWAVE_KIND_NOT_USABLE;
    WmaLink link;
    if (!createReader(create, path, &link)) {
        info->isUsable = 0;
        return XVWAVE_KIND_NOT_USABLE;
    }
    uint8_t value[kAttributeBufferBytes] = {};
    uint16_t length = kAttributeBufferBytes;
    int32_t type = 0;
    bool known = link.reader->table->GetAttributeByName(link.reader, u"Duration", &type, value,
                                                        &length) >= 0;
    link.reader->table->Release(link.reader);
    info->isUsable = known ? 1 : 0;
    if (known) {
        uint32_t ms = value[0] | value[1] << 8 | value[2] << 16 | uint32_t(value[3]) << 24;
        info->sectors = sectorsForMilliseconds(ms);
    }
    info->channels = 2;
    info->sampleRate = 44100;
    return XVWAVE_KIND_WMA;
}

int32_t wmaOpen(const std::string& path, XvWaveStream** out) {
    WMAudioCreateReaderProc create = createReaderProc();
    if (!create) return XVWAVE_ERR_NOT_USABLE;
    std::unique_ptr<XvWaveStream> stream(newStream(kWmaHandler));
    if (!stream) return XVWAVE_ERR_NO_MEMORY;
    stream->wma.reset(new (std::nothrow) WmaLink);
    if (!stream->wma) return XVWAVE_ERR_NO_MEMORY;
    stream->wma->stream = stream.get();
    if (!createReader(create, path, stream->wma.get())) return XVWAVE_ERR_NOT_USABLE;
    WmaReader* reader = stream->wma->reader;
    if (reader->table->Start(reader) < 0) {
        reader->table->Release(reader);
        return XVWAVE_ERR_NOT_USABLE;
    }
    *out = stream.release();
    return XVWAVE_OPENED;
}

int32_t wmaRead(XvWaveStream& s, int32_t sectors, uint8_t* buffer, int32_t* ended) {
    return readFromProducer(s, sectors, buffer, ended, true);
}

// A callback waiting for a request sees the stop and returns; Stop from this thread then
// waits until the reader's thread has ended, so no callback runs when the record is freed.
void wmaStop(XvWaveStream& s) {
    s.stopEvent.set();
    WmaReader* reader = s.wma->reader;
    reader->table->Stop(reader);
    reader->table->Release(reader);
}

}  // namespace

const KindHandler kWmaHandler = {".WMA", XVWAVE_KIND_WMA, wmaInfo, wmaOpen, wmaRead, wmaStop};

}  // namespace vexa::xvwave
