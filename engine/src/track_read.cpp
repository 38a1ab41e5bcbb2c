/*
 * Picks, per unit and per kind of track, the command that reads the track's blocks and the block
 * length that command needs. openTrackRead sets that length and the speed first; readTrackBlocks
 * or readTrackBlocksC2 then read through withRetries; closeTrackRead puts the length back to 2048
 * only where blockLengthFor says one was set, so open and close must be paired for the same track
 * on the same unit. The unit's audioReadOpcode is the shared state all of these follow. A vendor
 * READ CD-DA refused as an invalid command rewrites it to READ(10) for every later read, and from
 * then on blockLengthFor also asks for 2352-byte blocks for audio.
 */
#include "engine/src/track_read.h"

#include <cstring>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/family.h"
#include "engine/src/mode_parameters.h"

namespace vexa::xv {
namespace {

constexpr int32_t kReadAttempts = 6;
constexpr uint32_t kRawHeaderBytes = 16;
constexpr uint32_t kInvalidCommand = packSense(0x05, 0x20, 0x00);
// The two formats passed to readCdDa: 0 for plain audio in readAudio, 5 for audio with C2 data in
// readAudioC2.
constexpr uint8_t kCdDaPlain = 0, kCdDaWithC2 = 5;

bool isAudio(const Track& t) {
    return t.mode == 0;
}

// Data tracks are read with READ(10) and a block length set by MODE SELECT on units without
// READ CD and on the house's own units.
bool dataByRead10(const UnitIo& io) {
    return io.unit.audioReadOpcode != op::kReadCd || io.vendorIs("VEXA");
}

// The block length openTrackRead sets for the track; 0 when the unit's default serves.
uint32_t blockLengthFor(const UnitIo& io, const Track& t) {
    // Audio needs a length only where READ(10) reads it, at 2352; READ CD and READ CD-DA carry
    // their own block size. On the READ(10) path, data gets 2048 for mode 1 and 2352 otherwise,
    // because mode 2 is read raw and trimmed by readMode2Raw.
    if (isAudio(t)) return io.unit.audioReadOpcode == op::kRead10 ? kAudioBlockBytes : 0;
    if (!dataByRead10(io)) return 0;
    return t.mode == 1 ? kMode1BlockBytes : kAudioBlockBytes;
}

template <typename Read>
int32_t withRetries(Read read) {
    int32_t r = XV_ERR_IO;
    // The loop stops at the first 1. Otherwise the result of the sixth attempt is returned, so a
    // failure reports the last try's error, not the first.
    for (int32_t attempt = 0; attempt < kReadAttempts && r != 1; ++attempt) r = read();
    return r;
}

// A vendor READ CD-DA refused as an invalid command switches the unit to READ(10) for good;
// the block length READ(10) needs is set before the read is repeated.
bool fallBackFromCdDa(UnitIo& io, int32_t result) {
    if (result != XV_ERR_COMMAND || io.lastSense() != kInvalidCommand) return false;
    // The opcode is switched before the block length is set, so later reads go by READ(10) even
    // when setting the length fails.
    io.unit.audioReadOpcode.replace(op::kReadCdDa, op::kRead10);
    return setReadBlockLength(io, kAudioBlockBytes, true) == 1;
}

int32_t readAudio(UnitIo& io, uint32_t lba, int32_t count, uint8_t* buffer) {
    switch (io.unit.audioReadOpcode.load()) {
        case op::kReadCd:
            return io.run(
                readCd(lba, uint32_t(count), readcd::kUserData, buffer, kAudioBlockBytes));
        case op::kReadCdDa: {
            const int32_t r = io.run(readCdDa(lba, uint32_t(count), kCdDaPlain, buffer));
            if (r == 1 || !fallBackFromCdDa(io, r)) return r;
            // This recurses at most once per fallback: the opcode is now READ(10), so the repeat
            // takes the default branch.
            return readAudio(io, lba, count, buffer);
        }
        default:
            return io.run(read10(lba, uint16_t(count), buffer, kAudioBlockBytes));
    }
}

// Raw 2352-byte blocks by READ(10), keeping the 2336 bytes after each block's sync and header.
int32_t readMode2Raw(UnitIo& io, uint32_t lba, int32_t count, uint8_t* buffer) {
    // The raw buffer holds 2352 bytes per block, while `buffer` receives 2336 per block. For
    // example, a count of 10 reads 23520 bytes and keeps 23360.
    std::vector<uint8_t> raw(size_t(count) * kAudioBlockBytes);
    auto keep = [&](int32_t from, int32_t blocks) {
        for (int32_t i = from; i < from + blocks; ++i) {
            std::memcpy(buffer + size_t(i) * kMode2BlockBytes,
                        raw.data() + size_t(i) * kAudioBlockBytes + kRawHeaderBytes,
                        kMode2BlockBytes);
        }
    };
    // All blocks are tried in one read first. On failure each block is read alone, so the blocks
    // before the failing one are already in `buffer` when that block's error is returned.
    if (io.run(read10(lba, uint16_t(count), raw.data(), kAudioBlockBytes)) == 1) {
        keep(0, count);
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* block = raw.data() + size_t(i) * kAudioBlockBytes;
        if (int32_t r = io.run(read10(lba + uint32_t(i), 1, block, kAudioBlockBytes)); r != 1) {
            return r;
        }
        keep(i, 1);
    }
    return 1;
}

int32_t readData(UnitIo& io, const Track& t, uint32_t lba, int32_t count, uint8_t* buffer) {
    const bool read10Path = dataByRead10(io);
    if (t.mode == 1) {
        return read10Path ? io.run(read10(lba, uint16_t(count), buffer, kMode1BlockBytes))
                          : io.run(readCd(lba, uint32_t(count), readcd::kUserData, buffer,
                                          kMode1BlockBytes));
    }
    // Other data modes are either read raw and trimmed, or read by READ CD with the mode 2
    // subheader at 2336 bytes a block.
    return read10Path ? readMode2Raw(io, lba, count, buffer)
                      : io.run(readCd(lba, uint32_t(count), readcd::kMode2Subheader, buffer,
                                      kMode2BlockBytes));
}

int32_t readAudioC2(UnitIo& io, uint32_t lba, int32_t count, uint8_t* buffer) {
    switch (io.unit.audioReadOpcode.load()) {
        case op::kReadCd:
            return io.run(
                readCd(lba, uint32_t(count), readcd::kUserDataC2, buffer, kReadCdC2BlockBytes));
        case op::kReadCdDa: {
            const int32_t r = io.run(readCdDa(lba, uint32_t(count), kCdDaWithC2, buffer));
            if (r == 1 || !fallBackFromCdDa(io, r)) return r;
            return readAudioC2(io, lba, count, buffer);
        }
        default:
            // Units on READ(10) get plain 2352-byte blocks without C2 data, which matches the size
            // c2BlockBytes gives for them.
            return io.run(read10(lba, uint16_t(count), buffer, kAudioBlockBytes));
    }
}

}  // namespace

uint32_t trackBlockBytes(const Track& track) {
    if (isAudio(track)) return kAudioBlockBytes;
    return track.mode == 1 ? kMode1BlockBytes : kMode2BlockBytes;
}

uint32_t c2BlockBytes(const Unit& unit) {
    // This must give the same block size as the command readAudioC2 chooses from the same opcode.
    switch (unit.audioReadOpcode.load()) {
        case op::kReadCd:
            return kReadCdC2BlockBytes;
        case op::kReadCdDa:
            return kCdDaC2BlockBytes;
        default:
            return kAudioBlockBytes;
    }
}

const Track* readableTrack(const Session& session, int32_t track) {
    // The count is capped at the number of records the session holds, so a layout that reports
    // more tracks cannot index past `tracks`.
    const int32_t count = std::min<int32_t>(session.layout.trackCount, kTrackRecords);
    if (track < 0 || track >= count) return nullptr;
    const Track& t = session.tracks[size_t(track)];
    return t.mode == kModeNoTrack ? nullptr : &t;
}

int32_t openTrackRead(UnitIo& io, const Track& track, uint32_t speed) {
    // A length of 0 means the unit's default serves, so no block length is set.
    if (const uint32_t length = blockLengthFor(io, track)) {
        if (int32_t r = setReadBlockLength(io, length, isAudio(track)); r != 1) return r;
    }
    // Read-only units often refuse a speed; the read goes on at the unit's own.
    if (traitsOf(io.unit.family).speedOnTrackRead) io.run(setCdSpeed(speed));
    return XV_OK;
}

int32_t readTrackBlocks(UnitIo& io, const Track& track, int32_t block, int32_t count,
                        uint8_t* buffer) {
    // The track's block number is used as the LBA as it stands.
    const uint32_t lba = uint32_t(block);
    return withRetries([&] {
        return isAudio(track) ? readAudio(io, lba, count, buffer)
                              : readData(io, track, lba, count, buffer);
    });
}

// The track is not consulted: whatever the track's kind, the read follows only the unit's audio
// opcode.
int32_t readTrackBlocksC2(UnitIo& io, const Track&, int32_t block, int32_t count, uint8_t* buffer) {
    return withRetries([&] { return readAudioC2(io, uint32_t(block), count, buffer); });
}

int32_t closeTrackRead(UnitIo& io, const Track& track) {
    // This is the same test openTrackRead makes, so the length is restored only where it was
    // changed, including audio on a unit that has fallen back to READ(10) since the open.
    if (!blockLengthFor(io, track)) return XV_OK;
    const int32_t r = setReadBlockLength(io, kMode1BlockBytes, false);
    return r == 1 ? XV_OK : r;
}

}  // namespace vexa::xv
