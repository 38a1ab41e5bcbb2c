/*
 * Writes decoded PCM to a hidden temporary file beside the target and moves it into place only on
 * a kept close. `open` makes the file and writes a header with zero sizes and zero rate. Each
 * `write` appends at 44 plus the bytes written so far, and the first `write` fixes the rate and
 * channel count. `close` rewrites the header with the final sizes, syncs the file, then renames it
 * over the target or removes it.
 */
#include "decoder/src/wav_writer.h"

#include "decoder/include/xvwave/xvwave.h"
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace vexa::xvwave::mpeg {

namespace {

constexpr std::string_view kWavOutputPrefix = "wav:";
constexpr size_t kHeaderBytes = 44;
// The largest data chunk a RIFF file's 32-bit sizes can describe.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Stores the low `bytes` bytes of value in little-endian order.
void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Loops until every byte is written, since pwrite may write only part of a request. An interrupted
// call is retried, and a zero-byte write counts as failure so the loop cannot spin.
bool writeAll(int fd, const uint8_t* data, size_t bytes, off_t offset) {
    while (bytes > 0) {
        ssize_t done = pwrite(fd, data, bytes, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        bytes -= size_t(done);
        offset += done;
    }
    return true;
}

}  // namespace

WavWriter::WavWriter(int fd, std::filesystem::path temporary, std::filesystem::path target)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}

WavWriter::~WavWriter() {
    close(false);
}

std::unique_ptr<WavWriter> WavWriter::open(const std::string& name, int32_t* code) {
    *code = XVWAVE_MPEG_ERR_BAD_OUTPUT;
    // Any name without the "wav:" prefix is refused with BAD_OUTPUT; the code switches to
    // CANNOT_OPEN only past this check.
    if (name.compare(0, kWavOutputPrefix.size(), kWavOutputPrefix) != 0) return nullptr;
    auto target = vexa::fs::toHost(name.substr(kWavOutputPrefix.size()));
    *code = XVWAVE_MPEG_ERR_CANNOT_OPEN;
    if (!target || !target->has_filename()) return nullptr;
    // The process id and this counter give each writer its own name, even across threads and
    // processes writing the same target.
    static std::atomic<unsigned> serial{0};
    auto temporary = target->parent_path() /
                     ("." + target->filename().string() + "." + std::to_string(getpid()) + "." +
                      std::to_string(serial++) + ".part");
    // O_EXCL refuses a file that already exists rather than reusing it.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::unique_ptr<WavWriter> writer(new WavWriter(fd, temporary, *target));
    // On failure the writer's destructor runs close(false), which removes the temporary file.
    if (!writer->writeHeader()) return nullptr;
    *code = 0;
    return writer;
}

bool WavWriter::writeHeader() {
    std::array<uint8_t, kHeaderBytes> h{};
    // 16-bit samples: a stereo frame is 4 bytes, a mono frame 2.
    uint32_t blockAlign = uint32_t(channels_) * 2;
    std::memcpy(&h[0], "RIFF", 4);
    putLe(&h[4], uint32_t(dataBytes_ + kHeaderBytes - 8), 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe(&h[16], 16, 4);
    putLe(&h[20], 1, 2);  // PCM
    putLe(&h[22], uint32_t(channels_), 2);
    putLe(&h[24], uint32_t(sampleRate_), 4);
    // Byte rate, e.g. 44100 × 4 = 176400 for stereo.
    putLe(&h[28], uint32_t(sampleRate_) * blockAlign, 4);
    putLe(&h[32], blockAlign, 2);
    putLe(&h[34], 16, 2);
    std::memcpy(&h[36], "data", 4);
    putLe(&h[40], uint32_t(dataBytes_), 4);
    return writeAll(fd_, h.data(), h.size(), 0);
}

int32_t WavWriter::write(const uint8_t* pcm, size_t bytes, int sampleRate, int channels) {
    // Later calls with another rate or channel count are written as given but leave the header
    // unchanged.
    if (sampleRate_ == 0) {
        sampleRate_ = sampleRate;
        channels_ = channels;
    }
    // Refusing to grow past kMaxDataBytes keeps both header size fields within 32 bits.
    if (dataBytes_ + bytes > kMaxDataBytes ||
        !writeAll(fd_, pcm, bytes, off_t(kHeaderBytes + dataBytes_)))
        return XVWAVE_MPEG_ERR_WRITE_FAILED;
    dataBytes_ += bytes;
    return 0;
}

int32_t WavWriter::close(bool keep) {
    // A second close does nothing, so the destructor after close(true) leaves the renamed file
    // alone.
    if (fd_ < 0) return 0;
    bool written = keep && writeHeader() && fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    bool placed = false;
    if (written) {
        std::filesystem::rename(temporary_, target_, ec);
        placed = !ec;
    }
    if (!placed) std::filesystem::remove(temporary_, ec);
    // close(false) always returns 0; only a kept close that failed to put the file in place
    // reports a write failure.
    return keep && !placed ? XVWAVE_MPEG_ERR_WRITE_FAILED : 0;
}

}  // namespace vexa::xvwave::mpeg
