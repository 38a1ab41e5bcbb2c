/*
 * Reads back each track a writer recorded and checks it against the source. A TrackComparer keeps
 * a running address that advances only when a node compares equal. Mode 1 tracks are read at the
 * exact addresses and compared whole. Other tracks are compared block by block against a buffered
 * window of disc blocks. The byte offset found for one block is tried first for the next, so a
 * steady drift costs one comparison per block. Any difference ends with mismatch, which records
 * the address for the unit.
 */
#include "engine/src/compare.h"

#include <algorithm>
#include <cstring>

#include "engine/include/xv/xv.h"
#include "engine/src/commands.h"
#include "engine/src/track_read.h"

namespace vexa::xv {
namespace {

constexpr int32_t kWindowMargin = 16;  // blocks read on each side of a node
constexpr int32_t kAttempts = 3;
// Both lengths are multiples of 4, so the window search's 4-byte step can reach every alignment
// they need.
constexpr size_t kMode2Form1Compared = 514 * 4;
constexpr size_t kMode2Form2Compared = 583 * 4;

size_t comparedBytes(const Track& t, const uint8_t* block) {
    if (t.mode == 0) return kAudioBlockBytes;
    // In the non-audio case, bit 0x20 of the source block's byte 2 selects the longer compared
    // length.
    return (block[2] & 0x20) ? kMode2Form2Compared : kMode2Form1Compared;
}

}  // namespace

TrackComparer::TrackComparer(UnitIo io, const Track& track)
    : io_(io), track_(track), blockBytes_(trackBlockBytes(track)), address_(track.start) {}

int32_t TrackComparer::open() {
    if (int32_t r = openTrackRead(io_, track_, kSpeedHighest); r != XV_OK) return r;
    // Mode 1 reads on demand, so only the other modes need a window loaded before the first
    // compare.
    return track_.mode == 1 ? XV_OK : loadWindow(track_.start);
}

void TrackComparer::close() {
    closeTrackRead(io_, track_);
}

int32_t TrackComparer::compare(const uint8_t* source, int32_t blocks) {
    const int32_t r =
        track_.mode == 1 ? compareData(source, blocks) : compareInWindow(source, blocks);
    // A failed node leaves address_ unchanged.
    if (r == XV_OK) address_ += blocks;
    return r;
}

int32_t TrackComparer::mismatch(int32_t address) {
    // Fixed-format sense data (response code 0x70) with the failing block address in bytes 8-11.
    uint8_t sense[14] = {0x70};
    putBe32(&sense[8], uint32_t(address));
    io_.slot.command.keep(read10(uint32_t(address), 1, nullptr, blockBytes_), sense);
    return XV_ERR_VERIFY;
}

int32_t TrackComparer::compareData(const uint8_t* source, int32_t blocks) {
    std::vector<uint8_t> disc(size_t(blocks) * blockBytes_);
    int32_t differs = -1;
    // Up to three attempts. A read failure in an earlier attempt moves on to the next attempt, but
    // in the last attempt it is returned as is. A data difference also triggers a reread, so a
    // block that reads differently only once does not fail the compare.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int32_t r = readTrackBlocks(io_, track_, address_, blocks, disc.data());
        for (int32_t i = 0; r != XV_OK && i < blocks; ++i) {
            r = readTrackBlocks(io_, track_, address_ + i, 1, &disc[size_t(i) * blockBytes_]);
            if (r != XV_OK && attempt + 1 == kAttempts) return r;
        }
        if (r != XV_OK) continue;
        differs = -1;
        for (int32_t i = 0; i < blocks && differs < 0; ++i) {
            const size_t at = size_t(i) * blockBytes_;
            if (std::memcmp(&disc[at], source + at, blockBytes_) != 0) differs = address_ + i;
        }
        if (differs < 0) return XV_OK;
    }
    // Reports the first differing block found in the last attempt.
    return mismatch(differs < 0 ? address_ : differs);
}

int32_t TrackComparer::loadWindow(int32_t around) {
    const int32_t end = track_.start + track_.length;
    windowStart_ = std::max(track_.start, around - kWindowMargin);
    // The window runs from 16 blocks before `around` to 48 after, clipped to the track. With a
    // track starting at 0 that is 2000 blocks long, around 1000 gives blocks 984 to 1047 (64
    // blocks), while around 0 gives 48 blocks.
    windowBlocks_ = std::min(end, around + 2 * kWindowMargin + kWindowMargin) - windowStart_;
    if (windowBlocks_ <= 0) {
        windowBlocks_ = 0;
        return XV_OK;
    }
    window_.resize(size_t(windowBlocks_) * blockBytes_);
    return readTrackBlocks(io_, track_, windowStart_, windowBlocks_, window_.data());
}

// Looks for the block near its place: at the offset found last, then at every 4-byte step
// of the window.
bool TrackComparer::findInWindow(const uint8_t* block, int32_t address, size_t compared) {
    const int64_t size = int64_t(window_.size());
    auto matchesAt = [&](int64_t at) {
        return at >= 0 && at + int64_t(compared) <= size &&
               std::memcmp(&window_[size_t(at)], block, compared) == 0;
    };
    // Worked example: with the window starting at 984, block 1000 with 2352-byte blocks is
    // expected at byte 37632. If the disc lies 8 bytes late, the block is found at 37640 and
    // offset_ becomes 8.
    const int64_t expected = int64_t(address - windowStart_) * blockBytes_;
    if (matchesAt(expected + offset_)) return true;
    for (int64_t at = 0; at + int64_t(compared) <= size; at += 4) {
        if (matchesAt(at)) {
            offset_ = at - expected;
            return true;
        }
    }
    return false;
}

int32_t TrackComparer::compareInWindow(const uint8_t* source, int32_t blocks) {
    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* block = source + size_t(i) * blockBytes_;
        const int32_t address = address_ + i;
        const size_t compared = comparedBytes(track_, block);
        const int32_t windowEnd = windowStart_ + windowBlocks_;
        // The window slides forward once the address comes within 8 blocks of its end, unless the
        // window already reaches the track's end.
        if (address + kWindowMargin / 2 >= windowEnd && windowEnd < track_.start + track_.length) {
            if (int32_t r = loadWindow(address); r != XV_OK) return r;
        }
        bool found = findInWindow(block, address, compared);
        // A block that is not found makes the window reread around it up to three times, covering
        // a bad read before a mismatch is reported.
        for (int restart = 0; !found && restart < kAttempts; ++restart) {
            if (int32_t r = loadWindow(address); r != XV_OK) return r;
            found = findInWindow(block, address, compared);
        }
        if (!found) return mismatch(address);
    }
    return XV_OK;
}

}  // namespace vexa::xv
