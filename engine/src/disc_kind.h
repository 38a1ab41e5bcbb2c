// Classification of a disc from its track records and a few of its blocks: audio, data,
// mixed, multi-session, track-at-once, Video CD, Photo CD, a game console's disc, or a
// packet-written disc.
#pragma once

#include <cstdint>
#include <string>

#include "engine/src/bytes.h"
#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

namespace kind {
enum : int32_t {
    kAudio = 161,
    kAudioThenEmptySession = 162,
    kAudioThenData = 164,
    kAudioAppendable = 165,
    kMixed = 177,
    kMixedTrackAtOnce = 178,
    kMixedPhotoCd = 179,
    kVideoCd = 180,
    kMixedConsole = 182,
    kBlank = 187,
    kOther = 205,
    kData = 209,
    kPhotoCdTrackAtOnce = 210,
    kMode1TrackAtOnceClosed = 211,
    kDataTrackAtOnceClosed = 212,
    kMultiSessionMode2 = 213,
    kPacketWritten = 215,
    kMode1TrackAtOnceAppendable = 216,
    kDataTrackAtOnceAppendable = 217,
};
}

constexpr int32_t kStatusEmpty = 73, kStatusComplete = 74, kStatusIncomplete = 75;

// Settings of ours under HKLM "Software\Vexa\Xv": the 11-character system identifier that
// marks a game console's disc, and the unit name (first 18 characters) of the read-only
// model that reads run-out blocks with READ(10).
std::string consoleSystemId();
std::string runOutRead10Model();

// Block tests, on a block as the track read gives it (mode 2: subheader first).
// An anchor volume descriptor pointer: tag identifier 2, CRC length at most 496, CRC-16 of
// the descriptor matching.
bool isUdfAnchor(Bytes block);
bool hasPhotoCdMarker(Bytes block);
bool isVideoCdInfo(Bytes block);
// A raw block whose mode byte carries the run-out block indicator.
bool isRunOutBlock(Bytes raw);

// Classifies the disc in the session's layout and stores the kind (and the track-at-once mark).
// `runOutBack`: how many blocks before the first track's end its run-out is looked for.
void classifyDisc(UnitIo& io, Session& session, int32_t runOutBack);

}  // namespace vexa::xv
