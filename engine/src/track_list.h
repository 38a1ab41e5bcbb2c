// Composing a disc: the track list of XvBeginTrackList and XvAddTrack, its lay-out (lengths,
// pregaps, start addresses in a compare pass) and the conversion of a disc-at-once list to
// track at once for recorders whose quirks ask for it.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/unit.h"

namespace vexa::xv {

constexpr int32_t kMinimumAudioBlocks = 300;
constexpr int32_t kDataBlockBytes = 2048;

// Recorder quirks of the recorder table.
namespace quirk {
enum : int32_t {
    kAudioTrackAtOnce = 0x01,
    kDataTrackAtOnce = 0x02,
    kMixedTrackAtOnce = 0x04,
    kTrackAtOnceLoses150 = 0x08,
    kMixedFirstLoses75 = 0x10,
};
}

// Disc kinds that take a new session (with the disc status that makes 178 appendable).
constexpr int32_t kDiscBlank = 187;
constexpr int32_t kDiscStatusBlank = 73;
constexpr int32_t kDiscStatusAppendable = 75;

// XvBeginTrackList once the arguments passed: -20 when the disc in the layout read before
// takes no new session. `firstQuirks` are the first recorder's.
int32_t beginTrackList(Session& session, const int32_t* units, int32_t count, uint32_t speed,
                       uint32_t flags, int32_t firstQuirks);

// XvAddTrack once the session is known: -2 without a begun list.
int32_t addTrack(Session& session, const char* path, int32_t trackFlags, int32_t pregap,
                 const char* isrc);

// Index of the record after the list's last track (the lead-out marker).
int32_t listEnd(const Session& session);

// The quirk conversion, applied once before the pipeline runs.
void applyQuirkConversion(Session& session, int32_t quirks);

// Whether the disc stays open for another session after writing up to `track`.
bool leavesSessionOpen(const Session& session, int32_t track);

}  // namespace vexa::xv
