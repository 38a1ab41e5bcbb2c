/*
 * Turns the bytes of a SEND CUE SHEET into a CueLayout. A first loop sorts the 8-byte entries into
 * catalog text, skipped ISRC entries and position entries. A second loop walks the position
 * entries between the lead-in and the lead-out, opening a Track at each new track number and a
 * CueRegion at each entry. A last loop fixes each track's length from the next track's pregap or
 * the lead-out. Any entry that breaks the order or numbering rejects the whole sheet with nullopt.
 */
#include "platform/scsi/vdrive/cue_sheet.h"

#include <array>

#include "platform/scsi/vdrive/bytes.h"

namespace vexa::vdrive {
namespace {

// 0x14 and 0x24 carry host data here: the vendor-write families send their data tracks in
// these forms with the full user data of each block.
constexpr std::array<DataForm, 8> kForms{{
    {0x00, 2352, TrackMode::kAudio, 0},
    {0x01, 0, TrackMode::kAudio, 0},
    {0x10, 2048, TrackMode::kMode1, 16},
    {0x11, 2352, TrackMode::kMode1, 0},
    {0x14, 2048, TrackMode::kMode1, 16},
    {0x20, 2336, TrackMode::kMode2, 16},
    {0x21, 2352, TrackMode::kMode2, 0},
    {0x24, 2336, TrackMode::kMode2, 16},
}};

constexpr uint8_t kLeadOutTrack = 0xAA;

// One decoded entry: control is the high nibble of byte 0 and ADR the low one, and lba comes from
// the M/S/F in bytes 5 to 7; byte 4 is not read.
struct Entry {
    uint8_t control, adr, track, index, form;
    int32_t lba;
};

Entry entryAt(const uint8_t* p) {
    return {uint8_t(p[0] >> 4), uint8_t(p[0] & 0x0F), p[1], p[2], p[3], msfToLba(p[5], p[6], p[7])};
}

bool validMsf(const uint8_t* p) {
    return p[5] < 100 && p[6] < 60 && p[7] < 75;
}

}  // namespace

// Linear search of kForms; nullptr for a code not in the table, which the parser takes as an
// invalid sheet.
const DataForm* dataForm(uint8_t code) {
    for (const DataForm& f : kForms)
        if (f.code == code) return &f;
    return nullptr;
}

std::optional<CueLayout> parseCueSheet(const uint8_t* data, size_t size, uint8_t firstTrack,
                                       uint8_t session, int32_t firstStart, int32_t capacity) {
    if (size == 0 || size % 8 || size > 8 * 300) return std::nullopt;
    CueLayout out;
    std::vector<Entry> entries;
    std::string catalog;
    for (size_t i = 0; i < size; i += 8) {
        const uint8_t* p = data + i;
        Entry e = entryAt(p);
        if (e.adr == 2) {
            // ADR 2 entries carry the catalog number. The first gives 7 characters from bytes 1 to
            // 7 and each later one 6 from bytes 1 to 6, so two entries make the 13 checked below.
            catalog.append(reinterpret_cast<const char*>(p + 1), catalog.empty() ? 7 : 6);
            continue;
        }
        if (e.adr == 3) continue;  // ISRC entries: not kept
        if (e.adr != 1 || !validMsf(p)) return std::nullopt;
        entries.push_back(e);
    }
    if (!catalog.empty()) {
        if (catalog.size() != 13) return std::nullopt;
        out.catalog = catalog;
    }
    // There must be at least the lead-in, one track entry and the lead-out, with the lead-in first
    // and the lead-out last.
    if (entries.size() < 3 || entries.front().track != 0 || entries.back().track != kLeadOutTrack)
        return std::nullopt;
    uint8_t leadInForm = entries.front().form;
    out.leadInText = leadInForm == 0x41;
    if (!out.leadInText && !dataForm(leadInForm)) return std::nullopt;
    out.leadOut = entries.back().lba;

    // Starting at the first pregap's address lets the first entry sit 150 blocks before
    // firstStart; after that, addresses may repeat but never go back.
    int32_t previous = firstStart - 150;
    for (size_t i = 1; i + 1 < entries.size(); ++i) {
        const Entry& e = entries[i];
        const DataForm* form = dataForm(e.form);
        bool newTrack = out.tracks.empty() || e.track != out.tracks.back().number;
        uint8_t expected = uint8_t(out.tracks.empty() ? firstTrack : out.tracks.back().number + 1);
        // Rejects unknown forms, a track number that skips or repeats, an index 0 after a track
        // has begun, and a new track that starts past index 1.
        if (!form || e.lba < previous || e.index > 99 || (newTrack && e.track != expected) ||
            (!newTrack && e.index == 0) || (newTrack && e.index > 1))
            return std::nullopt;
        // The first entry is either the pregap at firstStart - 150 or index 1 right at firstStart.
        if (i == 1 && e.lba != firstStart - 150 && !(e.index == 1 && e.lba == firstStart))
            return std::nullopt;
        if (newTrack) {
            Track t;
            t.number = e.track;
            t.session = session;
            t.pregapStart = e.lba;
            t.pregapRecorded = true;
            if (i == 1 && e.index == 1) {  // no index 0: the recorder makes the pregap
                t.pregapStart = firstStart - 150;
                t.pregapRecorded = false;
            }
            out.tracks.push_back(t);
        }
        Track& t = out.tracks.back();
        if (e.index == 1) {
            bool data = e.control & kControlData;
            // A second index 1 for the same track, or a control data bit that disagrees with the
            // form's mode, rejects the sheet.
            if (t.length || data != (form->mode != TrackMode::kAudio)) return std::nullopt;
            t.start = e.lba;
            t.mode = form->mode;
            t.control = e.control;
            t.length = 1;  // marks index 1 as seen; the real length follows below
        }
        // An index 0 whose form the recorder fills itself leaves the pregap unrecorded.
        if (e.index == 0 && !form->hostBytes) t.pregapRecorded = false;
        // Each entry closes the open region at its own address and opens a new empty one, so the
        // regions stay contiguous. Trace: track 1 index 0 at -150, index 1 at 0 and the lead-out
        // at 1000 give regions [-150,0) and [0,1000), and the track gets pregapStart -150, start 0
        // and length 1000.
        if (!out.regions.empty()) out.regions.back().to = e.lba;
        out.regions.push_back({e.lba, e.lba, e.track, form});
        previous = e.lba;
    }
    if (out.tracks.empty() || out.leadOut < previous || out.leadOut > capacity) return std::nullopt;
    out.regions.back().to = out.leadOut;
    for (size_t i = 0; i < out.tracks.size(); ++i) {
        Track& t = out.tracks[i];
        if (!t.length) return std::nullopt;  // no index 1
        int32_t end = i + 1 < out.tracks.size() ? out.tracks[i + 1].pregapStart : out.leadOut;
        t.length = end - t.start;
        if (t.length <= 0) return std::nullopt;
    }
    // Zero-length regions come from two entries at the same address, where the first is closed by
    // the next at the same block.
    std::erase_if(out.regions, [](const CueRegion& r) { return r.from == r.to; });
    return out;
}

}  // namespace vexa::vdrive
