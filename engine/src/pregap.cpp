/*
 * Measures an audio track's pregap by playing audio and reading the position back from the Q
 * sub-channel. measurePregap takes a window before the track start, capped by the previous track's
 * length. narrow bisects that window with short probe plays until it is narrower than 224 blocks.
 * firstIndexZero then plays the rest and polls until index 0 appears. Between steps a host
 * callback, if one is set, handles window messages, and playback is always stopped at the end.
 */
#include "engine/src/pregap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/include/xv/xv.h"

namespace vexa::xv {
namespace {

// Upper bound on the searched span; the previous track's length less the margin caps it further.
constexpr int32_t kLongestWindow = 3600;
constexpr int32_t kPreviousTrackMargin = 300;
constexpr int32_t kSmallestSearchedWindow = 224;
// Each bisection probe plays this many blocks, then reads the position.
constexpr uint16_t kProbeBlocks = 16;
// Block addresses are MSF minus 150: 00:02:00 gives (0*60+2)*75+0-150 = 0.
constexpr int32_t kMsfOffset = 150;
constexpr uint8_t kAudioPlaying = 0x11;
constexpr auto kPollPause = std::chrono::milliseconds(2);
constexpr auto kPollLimit = std::chrono::seconds(10);

// Atomic, so setMessagePump and a running measurement may touch it from different threads.
std::atomic<MessagePump> gPump{nullptr};

void pumpMessages() {
    if (MessagePump pump = gPump.load()) pump();
}

// The current position from READ SUB-CHANNEL (Q, MSF, format 1).
struct Position {
    bool playing = false;
    uint8_t index = 0;
    int32_t block = 0;
};

// Returns 1 with `out` filled, or the failing command's result. Bytes 9..11 are minutes, seconds
// and frames, so 00:04:10 gives (0*60+4)*75+10-150 = 160.
int32_t readPosition(UnitIo& io, Position* out) {
    uint8_t answer[kSubChannelBytes] = {};
    if (int32_t r = io.run(readSubChannel(answer)); r != 1) return r;
    out->playing = answer[1] == kAudioPlaying;
    out->index = answer[7];
    out->block = (answer[9] * 60 + answer[10]) * 75 + answer[11] - kMsfOffset;
    return 1;
}

// Binary search of the window [from, to) while it is wide: a probe in index 0 moves its end
// back, any other index its start up.
int32_t narrow(UnitIo& io, int32_t& from, int32_t& to) {
    // Each probe halves the window. For example, [0, 3600) is probed at 1800, so the window
    // becomes 1800 wide.
    while (to - from >= kSmallestSearchedWindow) {
        const int32_t middle = from + (to - from) / 2;
        if (int32_t r = io.run(playAudio10(uint32_t(middle), kProbeBlocks)); r != 1) return r;
        Position p;
        if (int32_t r = readPosition(io, &p); r != 1) return r;
        (p.index == 0 ? to : from) = middle;
        pumpMessages();
    }
    return 1;
}

// Plays the rest of the window and watches for index 0: its first block, or -1.
int32_t firstIndexZero(UnitIo& io, int32_t from, int32_t to) {
    // Plays up to the track start, not the narrowed end; the span stays within the longest window,
    // so it fits 16 bits.
    if (io.run(playAudio10(uint32_t(from), uint16_t(to - from))) != 1) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        Position p;
        if (readPosition(io, &p) != 1) return -1;
        if (p.index == 0) return p.block;
        // Playback that ends before index 0 shows cannot find it.
        if (!p.playing) return -1;
        pumpMessages();
        std::this_thread::sleep_for(kPollPause);
    }
    return -1;
}

}  // namespace

void setMessagePump(MessagePump pump) {
    gPump.store(pump);
}

int32_t measurePregap(UnitIo& io, const Session& session, int32_t track) {
    // Track 0 has no previous track to measure against.
    if (track < 1 || track >= int32_t(kTrackRecords)) return XV_ERR_SOURCE;
    const Track& previous = session.tracks[size_t(track - 1)];
    const Track& t = session.tracks[size_t(track)];
    if (previous.mode != 0 || t.mode != 0) return XV_ERR_SOURCE;
    // A previous track of 1000 blocks gives min(3600, 700) = 700. One of 200 blocks gives 0, so
    // nothing is searched and the result is XV_ERR_LAYOUT.
    const int32_t window =
        std::min(kLongestWindow, std::max(0, previous.length - kPreviousTrackMargin));
    int32_t from = std::max(0, t.start - window), to = t.start;
    int32_t found = -1;
    if (from < to && narrow(io, from, to) == 1) found = firstIndexZero(io, from, t.start);
    io.run(stopPlayScan());
    // An index 0 found after the start is rejected. Otherwise start 20000 and found 19850 give
    // 150.
    if (found < 0 || found > t.start) return XV_ERR_LAYOUT;
    return t.start - found;
}

}  // namespace vexa::xv
