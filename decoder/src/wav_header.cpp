#include "decoder/src/wav_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/bytes/byte_order.h"

namespace vexa::xvwave {

namespace {

constexpr size_t kMaxFormatBody = 512;
constexpr uint32_t kPcmFormatTag = 1;

constexpr uint32_t fourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct Chunk {
    uint32_t id;
    uint32_t size;
    uint64_t bodyOffset;
    // Where the next chunk starts: bodies are padded to an even length.
    uint64_t end() const { return bodyOffset + size + (size & 1); }
};

std::optional<Chunk> chunkAt(ByteSource& source, uint64_t offset) {
    uint8_t header[8];
    if (source.readAt(offset, header, sizeof header) != sizeof header) return std::nullopt;
    return Chunk{bytes::le32(header), bytes::le32(header + 4), offset + 8};
}

// The first chunk called `id` among the chunks from `from` up to `limit`.
std::optional<Chunk> findChunk(ByteSource& source, uint64_t from, uint64_t limit, uint32_t id) {
    for (uint64_t offset = from; offset + 8 <= limit;) {
        auto chunk = chunkAt(source, offset);
        if (!chunk) return std::nullopt;
        if (chunk->id == id) return chunk;
        offset = chunk->end();
    }
    return std::nullopt;
}

// The first top-level RIFF chunk whose form type is "WAVE".
std::optional<Chunk> findWaveForm(ByteSource& source) {
    for (uint64_t offset = 0;;) {
        auto chunk = findChunk(source, offset, source.size(), fourCc("RIFF"));
        if (!chunk) return std::nullopt;
        uint8_t form[4];
        if (source.readAt(chunk->bodyOffset, form, 4) != 4) return std::nullopt;
        if (chunk->size >= 4 && bytes::le32(form) == fourCc("WAVE")) return chunk;
        offset = chunk->end();
    }
}

}  // namespace

bool WavFormat::isCdAudio() const {
    return formatTag == kPcmFormatTag && sampleRate == 44100 && bitsPerSample == 16 &&
           channels == 2;
}

bool readWavHeader(ByteSource& source, WavFormat* format) {
    auto riff = findWaveForm(source);
    if (!riff) return false;
    const uint64_t formEnd = riff->bodyOffset + riff->size;
    auto fmt = findChunk(source, riff->bodyOffset + 4, formEnd, fourCc("fmt "));
    if (!fmt || fmt->size > kMaxFormatBody) return false;
    // A short body leaves the fields it lacks at zero.
    std::array<uint8_t, kMaxFormatBody> body{};
    if (source.readAt(fmt->bodyOffset, body.data(), fmt->size) != int64_t(fmt->size)) return false;
    auto data = findChunk(source, fmt->end(), formEnd, fourCc("data"));
    if (!data) return false;
    // A header written to a pipe says 0xFFFFFFFF, a cut file more than it holds: the audio is
    // what the chunk claims or what the file holds past the chunk's start, whichever is less.
    const uint32_t dataSize =
        uint32_t(std::min<uint64_t>(data->size, source.size() - data->bodyOffset));
    if (dataSize == 0) return false;

    WavFormat f;
    f.formatTag = bytes::le16(&body[0]);
    f.channels = bytes::le16(&body[2]);
    f.sampleRate = bytes::le32(&body[4]);
    f.averageBytesPerSecond = bytes::le32(&body[8]);
    if (f.sampleRate == 0 || f.channels == 0) return false;
    f.bitsPerSample = f.averageBytesPerSecond / f.sampleRate / f.channels * 8;
    f.dataOffset = data->bodyOffset;
    f.dataSize = dataSize;
    *format = f;
    return true;
}

}  // namespace vexa::xvwave
