/*
 * Builds the cue sheet of one session. CueWriter turns each entry into 8 bytes of control and ADR,
 * track, index, form and a minute-second-frame address. It also remembers the last control and
 * form, which the long-pregap and lead-out entries copy. buildCueSheet runs over the session's
 * track records in order, keeping a running block address `a` that each pregap and track length
 * moves forward. Family traits choose the data forms and whether zero pregaps get an index 0
 * entry.
 */
#include "engine/src/cue_sheet.h"

#include <cstdlib>

namespace vexa::xv {
namespace {

constexpr uint8_t kAdrPosition = 0x01;
constexpr uint8_t kAdrCatalogue = 0x02;
constexpr uint8_t kRecorderMadeAudio = 0x01;
constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kFramesPerMinute = 60 * kFramesPerSecond;

uint8_t controlOf(const Track& t) {
    // Control bits: 0x4 for a data track, 0x2 for copy permitted, 0x1 for pre-emphasis. The writer
    // puts them in the high nibble beside the ADR.
    return uint8_t((t.mode != 0 ? 0x4 : 0) | (t.copyPermitted ? 0x2 : 0) |
                   (t.preEmphasis ? 0x1 : 0));
}

class CueWriter {
  public:
    void entry(uint8_t control, uint8_t adr, uint8_t track, uint8_t index, uint8_t form,
               int32_t address) {
        lastControl_ = control, lastForm_ = form;
        // Negative addresses are written as 00:00:00. For example, 4650 blocks gives 01:02:00,
        // since 4650 = 4500 + 2 × 75 + 0.
        const int32_t a = address < 0 ? 0 : address;
        bytes_.insert(
            bytes_.end(),
            {uint8_t(control << 4 | adr), track, index, form, 0, uint8_t(a / kFramesPerMinute),
             uint8_t(a % kFramesPerMinute / kFramesPerSecond), uint8_t(a % kFramesPerSecond)});
    }
    void raw(const uint8_t (&e)[8]) { bytes_.insert(bytes_.end(), e, e + 8); }
    uint8_t lastControl() const { return lastControl_; }
    uint8_t lastForm() const { return lastForm_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
    uint8_t lastControl_ = 0, lastForm_ = 0;
};

uint8_t leadInForm(const CueRequest& r, const Track& first) {
    // A CD-TEXT lead-in takes precedence over the family's own lead-in form.
    if (r.cdText) return kLeadInCdText;
    switch (r.traits.leadInForm) {
        case LeadInForm::kOne:
            return 0x01;
        case LeadInForm::kTrackForm:
            return cueDataForm(first, r.traits);
        case LeadInForm::kZero:
            break;
    }
    return 0x00;
}

void catalogueEntries(CueWriter& w, const std::array<char, 14>& number) {
    uint8_t first[8] = {kAdrCatalogue}, second[8] = {kAdrCatalogue};
    // The first 13 characters of the number are split 7 + 6 across two ADR 2 entries; the 14th
    // character is not sent.
    for (int i = 0; i < 7; ++i) first[1 + i] = uint8_t(number[size_t(i)]);
    for (int i = 0; i < 6; ++i) second[1 + i] = uint8_t(number[size_t(7 + i)]);
    w.raw(first);
    w.raw(second);
}

}  // namespace

uint8_t cueDataForm(const Track& t, const FamilyTraits& traits) {
    // Audio tracks, and every track of a family that leaves forms zero, get form 0. Otherwise mode
    // 2 gets 0x20 and any other mode gets 0x10, each with 0x04 added for vendor forms.
    if (traits.dataFormsLeftZero || t.mode == 0) return 0x00;
    const uint8_t form = t.mode == 2 ? 0x20 : 0x10;
    return traits.vendorDataForms ? uint8_t(form | 0x04) : form;
}

bool recorderMakesPregap(const Track& t, int32_t pregap, const FamilyTraits& traits) {
    return traits.vendorDataForms && t.mode == 0 && pregap >= 0;
}

int32_t sessionEnd(const Session& s, int32_t first) {
    int32_t i = first;
    // The scan stops at the record limit, at an empty record, or at the first record that belongs
    // to another session.
    while (i < int32_t(kTrackRecords) && s.tracks[size_t(i)].mode != kModeNoTrack &&
           s.tracks[size_t(i)].session == s.tracks[size_t(first)].session)
        ++i;
    return i;
}

std::vector<uint8_t> buildCueSheet(const CueRequest& r) {
    const Session& s = r.session;
    const Track& first = s.tracks[size_t(r.firstTrack)];
    CueWriter w;
    // The catalogue number is written only in the first session, and only when its first character
    // is non-zero.
    if (first.session == 1 && s.catalogueNumber[0] != 0) catalogueEntries(w, s.catalogueNumber);
    w.entry(controlOf(first), kAdrPosition, 0, 0, leadInForm(r, first), 0);
    int32_t a = r.start + kStandardPregap;
    const int32_t end = sessionEnd(s, r.firstTrack);
    for (int32_t i = r.firstTrack; i < end; ++i) {
        const Track& t = s.tracks[size_t(i)];
        const int32_t p = s.pregaps[size_t(i)];
        const uint8_t number = uint8_t(i + 1), control = controlOf(t),
                      form = cueDataForm(t, r.traits);
        // A data pregap of 225 blocks or more gets two index 0 entries. The first keeps the
        // previous entry's control and form; the second, one second (75 blocks) later, switches to
        // this track's. For example, a = 10000 puts them at 10000 and 10075.
        if (std::abs(p) >= kLongDataPregap && t.mode != 0) {
            w.entry(w.lastControl(), kAdrPosition, number, 0, w.lastForm(), a);
            w.entry(control, kAdrPosition, number, 0, form, a + kFramesPerSecond);
            a += std::abs(p);
        } else if (p != 0 || r.traits.indexZeroForZeroPregap) {
            const uint8_t pregapForm =
                recorderMakesPregap(t, p, r.traits) ? kRecorderMadeAudio : form;
            // A negative pregap places index 0 before `a` without moving it, so p = -150 at a =
            // 10000 puts index 0 at 9850 and index 1 at 10000. A positive pregap of 150 puts them
            // at 10000 and 10150.
            w.entry(control, kAdrPosition, number, 0, pregapForm, p < 0 ? a + p : a);
            if (p > 0) a += p;
        }
        w.entry(control, kAdrPosition, number, 1, form, a);
        a += t.length;
    }
    // The lead-out entry uses the last control and form written, at the address just past the
    // final track.
    w.entry(w.lastControl(), kAdrPosition, kCueLeadOutTrack, 1, w.lastForm(), a);
    return w.take();
}

}  // namespace vexa::xv
