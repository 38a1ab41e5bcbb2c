// WAV files: the data chunk read straight from the file, zeros after it.
#include "decoder/src/stream.h"
#include "decoder/src/wav_header.h"

#include <algorithm>
#include <cstring>

namespace vexa::xvwave {

namespace {

int32_t wavInfo(const std::string& path, FileInfo* info) {
    OpenError error;
    auto file = FileSource::open(path, &error);
    WavFormat format;
    if (!file || !readWavHeader(*file, &format)) {
        info->isUsable = 0;
        return XVWAVE_KIND_WAV;
    }
    info->channels = format.channels;
    info->sampleRate = int32_t(format.sampleRate);
    info->isUsable = format.isCdAudio() ? 1 : 0;
    if (format.isCdAudio())
        info->sectors =
            int32_t((uint64_t(format.dataSize) + XVWAVE_SECTOR_BYTES - 1) / XVWAVE_SECTOR_BYTES);
    return XVWAVE_KIND_WAV;
}

// The format is not checked: callers ask for the file information first.
int32_t wavOpen(const std::string& path, XvWaveStream** out) {
    std::unique_ptr<XvWaveStream> stream(newStream(kWavHandler));
    if (!stream) return XVWAVE_ERR_NO_MEMORY;
    OpenError error;
    stream->file = FileSource::open(path, &error);
    if (!stream->file) return XVWAVE_ERR_CANNOT_OPEN;
    WavFormat format;
    if (!readWavHeader(*stream->file, &format)) return XVWAVE_ERR_NOT_USABLE;
    stream->filePosition = format.dataOffset;
    stream->dataLeft = format.dataSize;
    *out = stream.release();
    return XVWAVE_OPENED;
}

// A file shorter than its data chunk claims yields what it has, then silence.
int32_t wavRead(XvWaveStream& s, int32_t sectors, uint8_t* buffer, int32_t* ended) {
    size_t bytes = size_t(sectors) * XVWAVE_SECTOR_BYTES;
    size_t wanted = size_t(std::min<uint64_t>(bytes, s.dataLeft));
    int64_t got = s.file->readAt(s.filePosition, buffer, wanted);
    if (got < 0) return XVWAVE_ERR_NOT_USABLE;
    std::memset(buffer + got, 0, bytes - size_t(got));
    s.filePosition += uint64_t(got);
    s.dataLeft -= uint64_t(got);
    *ended = 0;  // the caller counts the sectors it asked for
    return XVWAVE_READ_WAV_OK;
}

void wavStop(XvWaveStream& s) {
    s.file.reset();
}

}  // namespace

const KindHandler kWavHandler = {".WAV", XVWAVE_KIND_WAV, wavInfo, wavOpen, wavRead, wavStop};

}  // namespace vexa::xvwave
