// The cue sheet of a session written at once: catalogue number, lead-in, index 0 and index 1
// entries per track, lead-out; 8-byte entries as SEND CUE SHEET takes them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/src/family.h"
#include "engine/src/session.h"

namespace vexa::xv {

constexpr uint8_t kCueLeadOutTrack = 0xAA;
constexpr uint8_t kLeadInCdText = 0x41;
constexpr int32_t kLongDataPregap = 225;

struct CueRequest {
    const Session& session;
    int32_t firstTrack;  // index of the session's first track record
    int32_t start;       // block address of the session's first pregap
    const FamilyTraits& traits;
    bool cdText;  // the recorder writes CD-TEXT and the session holds some
};

// Data form of a track's index-1 entry for the family.
uint8_t cueDataForm(const Track& track, const FamilyTraits& traits);
// Whether the recorder makes the blocks of a track's index-0 entry itself (form 0x01).
bool recorderMakesPregap(const Track& track, int32_t pregap, const FamilyTraits& traits);
// Index past the session's last track record.
int32_t sessionEnd(const Session& session, int32_t firstTrack);

std::vector<uint8_t> buildCueSheet(const CueRequest& request);

}  // namespace vexa::xv
