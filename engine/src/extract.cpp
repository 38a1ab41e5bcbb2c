/*
 * Copies a range of disc blocks from one track into an output file, optionally behind a 44-byte
 * WAV header, and runs that copy on a worker thread. startExtraction creates the file on the
 * caller's thread and hands startWorker a plan. The plan's body finds the track holding the first
 * block, and extract then writes the header, opens the track, lets BlockCopier move the blocks and
 * closes the track. BlockCopier reads 16 blocks at a time into one buffer, writes the buffer out
 * whenever another read would not fit, and checks the session's abort request between reads.
 * copyTrackBlocks exposes the same copier to callers that open and close the track themselves.
 */
#include "engine/src/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/output_file.h"
#include "engine/src/track_read.h"
#include "engine/src/unit_io.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

// Blocks asked of the unit per read; append also keeps this much room free in the buffer before it
// flushes.
constexpr int32_t kBlocksPerRead = 16;
// Reads gathered into one write of the output file.
constexpr int32_t kReadsPerWrite = 28;
// The last blocks of a range are read apart from the rest, so a failure there fills zeros and
// marks the unit instead of ending the copy.
constexpr int32_t kTailBlocks = 2;
// Byte rate for the WAV header: 44100 frames a second of 4 bytes each (two 16-bit channels).
constexpr uint32_t kBytesPerSecond = 44100 * 4;

// Writes v least significant byte first, as RIFF requires: 0x12345678 becomes 78 56 34 12.
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

// Returns the first track record whose [start, start + length) holds block, skipping no-track
// records; e.g. start 150, length 1000 covers 150 to 1149. Null when none does; the count is
// capped at kTrackRecords.
const Track* trackHolding(const Session& s, int32_t block) {
    const int32_t count = std::min<int32_t>(s.layout.trackCount, kTrackRecords);
    for (int32_t i = 0; i < count; ++i) {
        const Track& t = s.tracks[size_t(i)];
        if (t.mode != kModeNoTrack && block >= t.start && block < t.start + t.length) return &t;
    }
    return nullptr;
}

// Copies a range of a track's blocks into a file, gathering reads into large writes.
class BlockCopier {
  public:
    // The track and range are held as copies; the buffer is sized once for 16 × 28 = 448 blocks of
    // this track's block size and never grows.
    BlockCopier(UnitIo io, Session& session, const Track& track, const BlockRange& range,
                OutputFile& file)
        : io_(io),
          session_(session),
          track_(track),
          range_(range),
          file_(file),
          blockBytes_(trackBlockBytes(track)),
          buffer_(size_t(kBlocksPerRead) * kReadsPerWrite * blockBytes_) {}

    // copyBlocks leaves the last partial buffer unwritten, so writeOut flushes it here; after a
    // failure nothing more is written.
    int32_t run() {
        int32_t r = copyBlocks();
        if (r == XV_OK) r = writeOut();
        return r;
    }

  private:
    // Example: count 35 gives tail 2 and main 33, read as 16, 16 and 1 before the tail; count 1
    // gives main 0 and a one-block tail; count 0 appends nothing.
    int32_t copyBlocks() {
        const int32_t tail = std::min(kTailBlocks, range_.count);
        const int32_t main = range_.count - tail;
        for (int32_t done = 0; done < main;) {
            if (session_.operation.abortRequested) return XV_ABORTED;
            const int32_t n = std::min(kBlocksPerRead, main - done);
            const int32_t r = read(range_.start + done, n);
            // With zeroFill a failed read has already left zeros in the buffer, so those blocks
            // are kept and the copy goes on.
            if (r != XV_OK && !range_.zeroFill) return r;
            if (int32_t w = append(n); w != XV_OK) return w;
            done += n;
        }
        if (session_.operation.abortRequested) return XV_ABORTED;
        // A failed tail read does not end the copy: its zeros are still appended, and the state is
        // set on the range's own unit.
        if (tail > 0 && read(range_.start + main, tail) != XV_OK) {
            session_.units[size_t(range_.unit)].state = XV_ZERO_FILLED;
        }
        return append(tail);
    }

    // Reads into the buffer after what it holds; a failed read leaves zeros there.
    int32_t read(int32_t block, int32_t count) {
        uint8_t* at = buffer_.data() + filled_;
        const int32_t r = readTrackBlocks(io_, track_, block, count, at);
        if (r != XV_OK) std::fill_n(at, size_t(count) * blockBytes_, 0);
        return r;
    }

    // Keeps the blocks just read; the buffer goes to the file once another read would not fit.
    int32_t append(int32_t count) {
        // Example: after 27 reads of 16, 432 of 448 blocks are filled and one more read fits;
        // after the 28th, 448 + 16 exceeds the size and the buffer is written.
        filled_ += size_t(count) * blockBytes_;
        session_.units[0].blocksDone += count;
        const size_t nextRead = size_t(kBlocksPerRead) * blockBytes_;
        return filled_ + nextRead > buffer_.size() ? writeOut() : XV_OK;
    }

    int32_t writeOut() {
        if (!file_.write(buffer_.data(), filled_)) return XV_FILE_WRITE_FAILED;
        filled_ = 0;
        return XV_OK;
    }

    UnitIo io_;
    Session& session_;
    const Track track_;
    const BlockRange range_;
    OutputFile& file_;
    const uint32_t blockBytes_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
};

// The WAV header is sized from request.count before any block is read, so it stays valid when
// zeros replace unreadable blocks. The track is closed whatever the copy returns.
int32_t extract(UnitIo io, Session& s, const Extraction& request, const Track& track,
                OutputFile& file) {
    if (request.wave) {
        uint8_t header[kWaveHeaderBytes];
        waveHeader(uint32_t(request.count), header);
        if (!file.write(header, sizeof header)) return XV_FILE_WRITE_FAILED;
    }
    const uint32_t speed = request.readMode ? uint32_t(request.readMode) : kSpeedHighest;
    if (int32_t r = openTrackRead(io, track, speed); r != XV_OK) return r;
    // Unreadable blocks become zeros only for WAV output with the flag set; a raw copy stops at
    // the first failed read before the tail.
    const bool zeroFill = request.wave && (request.flags & XV_FLAG_ZERO_UNREADABLE);
    const int32_t r = copyTrackBlocks(io, s, track, {request.start, request.count, zeroFill,
                                                     request.unit}, file);
    closeTrackRead(io, track);
    return r;
}

}  // namespace

int32_t copyTrackBlocks(UnitIo io, Session& session, const Track& track, const BlockRange& range,
                        OutputFile& file) {
    return BlockCopier(io, session, track, range, file).run();
}

void waveHeader(uint32_t blocks, uint8_t* out) {
    const uint32_t data = blocks * kAudioBlockBytes;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the data.
    putLe32(out + 4, data + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    putLe32(out + 16, 16);
    putLe16(out + 20, 1);  // PCM
    putLe16(out + 22, 2);
    putLe32(out + 24, 44100);
    putLe32(out + 28, kBytesPerSecond);
    // Block align of 4 bytes (two channels of 16 bits), then 16 bits per sample.
    putLe16(out + 32, 4);
    putLe16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    putLe32(out + 40, data);
}

int32_t startExtraction(Transport& transport, Unit& unit, Session& session,
                        const Extraction& request) {
    if (session.holdsOperation()) return XV_ERR_RUNNING;
    auto host = fs::toHost(request.path);
    if (!host) return XV_ERR_OUTPUT;
    // The file is created here on the caller's thread, so a path that cannot be opened fails the
    // call before any worker starts.
    auto file = std::make_shared<OutputFile>(*host);
    if (!file->isOpen()) return XV_ERR_OUTPUT;
    const int32_t units[] = {request.unit};
    WorkerPlan plan;
    plan.units = units;
    plan.unitState = XV_UNIT_READING;
    plan.recordArguments = [&](Session& s) {
        s.operation.sourceUnit = request.unit;
        s.operation.flags = request.flags;
        s.operation.fileName = request.path;
        s.operation.totalBlocks = request.count;
        s.operation.readRange = {request.start, request.count, request.readMode};
    };
    // The body holds the request by value and shares ownership of the file, so both remain valid
    // while the worker runs.
    plan.body = [&transport, &unit, request, file](Session& s) -> int32_t {
        const Track* track = trackHolding(s, request.start);
        // A start outside every track, or a count below 1, deletes the file and ends with a
        // bad-track state.
        if (!track || request.count < 1) {
            file->discard();
            return XV_ERR_BAD_TRACK;
        }
        UnitIo io{transport, unit, s.units[size_t(request.unit)]};
        int32_t result = extract(io, s, request, *track, *file);
        // Only a fully successful copy is kept; if keeping fails, success becomes a write failure.
        if (result == XV_OK && !file->keep()) result = XV_FILE_WRITE_FAILED;
        file->discard();  // before the final state is seen: deletes the file unless kept
        return result;
    };
    return startWorker(session, std::move(plan));
}

}  // namespace vexa::xv
