// The five exports and the ordinal table, the library's only dynamic symbol.
#include "decoder/include/xvwave/xvwave.h"
#include "decoder/src/mp3_to_wav.h"
#include "decoder/src/stream.h"
#include "platform/module/export_guard.h"
#include "platform/module/module.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace vexa::xvwave {

namespace {

// In the order extensions are compared.
constexpr const KindHandler* kHandlers[] = {&kMp3Handler, &kWavHandler, &kWmaHandler};

// The extension runs from the last "." of the path to its end; a "." inside a folder name
// therefore gives an extension that matches nothing.
const KindHandler* handlerFor(const char* path) {
    // A null path gives no handler. The comparison starts at the dot itself and ignores case.
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) return nullptr;
    for (const KindHandler* handler : kHandlers) {
        if (strcasecmp(dot, handler->extension) == 0) return handler;
    }
    return nullptr;
}

// Writes only when the caller passed a pointer and the handler set a value; otherwise the caller's
// variable keeps its contents.
void put(int32_t* out, const std::optional<int32_t>& value) {
    if (out && value) *out = *value;
}

}  // namespace

}  // namespace vexa::xvwave

using namespace vexa::xvwave;
using vexa::module::guardExport;

extern "C" {

static int32_t XvWaveGetFileInfo(const char* path, void*, int32_t* isUsable, int32_t* channels,
                                 int32_t* sampleRate, int32_t* sectors) {
    return guardExport<int32_t>(XVWAVE_KIND_NOT_USABLE, XVWAVE_KIND_NOT_USABLE, [&] {
        // With no dot, the result is NOT_USABLE before the file is touched.
        if (!path || !std::strrchr(path, '.')) return int32_t(XVWAVE_KIND_NOT_USABLE);
        OpenError error;
        // The open comes before the extension check, so a missing or unreadable file gives -2 even
        // with an unknown extension; the opened source is released at once.
        if (!FileSource::open(path, &error)) return int32_t(XVWAVE_KIND_UNREADABLE);
        const KindHandler* handler = handlerFor(path);
        if (!handler) return int32_t(XVWAVE_KIND_NOT_USABLE);
        FileInfo info;
        int32_t kind = handler->info(path, &info);
        put(isUsable, info.isUsable);
        put(channels, info.channels);
        put(sampleRate, info.sampleRate);
        put(sectors, info.sectors);
        return kind;
    });
}

static int32_t XvWaveOpen(XvWaveStream** stream, const char* path) {
    return guardExport<int32_t>(XVWAVE_ERR_NO_MEMORY, XVWAVE_ERR_NOT_USABLE, [&] {
        // A null stream pointer skips the handler lookup and yields NOT_USABLE, as xvwave.h
        // states.
        const KindHandler* handler = stream ? handlerFor(path) : nullptr;
        return handler ? handler->open(path, stream) : int32_t(XVWAVE_ERR_NOT_USABLE);
    });
}

static int32_t XvWaveRead(XvWaveStream* stream, int32_t sectors, int32_t* sectorsRead, void* buffer,
                          int32_t* ended) {
    return guardExport<int32_t>(XVWAVE_ERR_NO_MEMORY, XVWAVE_ERR_NOT_USABLE, [&] {
        // A null buffer is accepted only when zero sectors are asked for.
        if (!stream || sectors < 0 || !sectorsRead || !ended || (!buffer && sectors > 0))
            return int32_t(XVWAVE_ERR_NOT_USABLE);
        int32_t result =
            stream->handler->read(*stream, sectors, static_cast<uint8_t*>(buffer), ended);
        // Only a non-negative result sets *sectorsRead, always to the count asked for; on failure
        // it is left untouched.
        if (result >= 0) *sectorsRead = sectors;
        return result;
    });
}

static int32_t XvWaveClose(XvWaveStream* stream) {
    return guardExport<int32_t>(1, 1, [&] {
        // Taking ownership first means the stream is deleted even if stop throws; a null stream is
        // a no-op that still returns 1.
        std::unique_ptr<XvWaveStream> owned(stream);
        if (owned) owned->handler->stop(*owned);
        return 1;
    });
}

static int32_t XvWaveMp3ToWav(const char* mp3Path, const char* wavPath, int32_t outputSetting) {
    return guardExport<int32_t>(XVWAVE_MPEG_ERR_NO_MEMORY, XVWAVE_MPEG_ERR_INTERNAL, [&] {
        // A null path is reported as the decoder's cannot-open code.
        if (!mp3Path || !wavPath) return int32_t(XVWAVE_MPEG_ERR_CANNOT_OPEN);
        return mp3ToWav(mp3Path, wavPath, outputSetting);
    });
}

// These keep each export's signature identical to the pointer type hosts cast the ordinal to in
// xvwave.h.
static_assert(std::is_same_v<decltype(&XvWaveGetFileInfo), XvWaveGetFileInfoProc>);
static_assert(std::is_same_v<decltype(&XvWaveOpen), XvWaveOpenProc>);
static_assert(std::is_same_v<decltype(&XvWaveRead), XvWaveReadProc>);
static_assert(std::is_same_v<decltype(&XvWaveClose), XvWaveCloseProc>);
static_assert(std::is_same_v<decltype(&XvWaveMp3ToWav), XvWaveMp3ToWavProc>);

#define XVWAVE_ENTRY(ordinal, function) \
    { ordinal, reinterpret_cast<void (*)(void)>(&function) }

// Default visibility makes this table the library's exported dynamic symbol, while the functions
// above stay static.
__attribute__((visibility("default"))) extern const OrdinalEntry OrdinalTable[];
// The entry {0, nullptr} ends the table.
const OrdinalEntry OrdinalTable[] = {
    XVWAVE_ENTRY(XVWAVE_ORD_GET_FILE_INFO, XvWaveGetFileInfo),
    XVWAVE_ENTRY(XVWAVE_ORD_OPEN, XvWaveOpen),
    XVWAVE_ENTRY(XVWAVE_ORD_READ, XvWaveRead),
    XVWAVE_ENTRY(XVWAVE_ORD_CLOSE, XvWaveClose),
    XVWAVE_ENTRY(XVWAVE_ORD_MP3_TO_WAV, XvWaveMp3ToWav),
    {0, nullptr},
};

}  // extern "C"
