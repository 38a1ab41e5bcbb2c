// The cue sheet of a session written at once, entry by entry: catalogue number, lead-in forms,
// index-0 entries for positive, negative, zero and long data pregaps, and the lead-out.
#include "engine/src/cue_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vexa::xv {
namespace {

using Entry = std::vector<uint8_t>;

Track track(int32_t mode, int32_t length) {
    Track t;
    t.status = 3;
    t.session = 1;
    t.mode = mode;
    t.length = length;
    t.copyPermitted = true;
    return t;
}

// A session of tracks (mode, length, pregap) from record 0, the lead-out marker after them.
std::unique_ptr<Session> sessionOf(std::vector<std::array<int32_t, 3>> tracks) {
    auto made = std::make_unique<Session>();
    Session& s = *made;
    for (size_t i = 0; i < tracks.size(); ++i) {
        s.tracks[i] = track(tracks[i][0], tracks[i][1]);
        s.pregaps[i] = tracks[i][2];
    }
    s.tracks[tracks.size()].mode = kModeNoTrack;
    return made;
}

std::vector<Entry> entries(const std::vector<uint8_t>& sheet) {
    std::vector<Entry> out;
    for (size_t i = 0; i < sheet.size(); i += 8)
        out.emplace_back(sheet.begin() + i, sheet.begin() + i + 8);
    return out;
}

Entry e(uint8_t ctlAdr, uint8_t number, uint8_t index, uint8_t form, int32_t block) {
    const int32_t a = block + 150;
    return {ctlAdr,         number, index, form, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60),
            uint8_t(a % 75)};
}

TEST(CueSheet, AudioTracksWithPositiveNegativeAndZeroPregaps) {
    const auto s = sessionOf({{0, 300, 150}, {0, 400, -75}, {0, 500, 0}, {0, 200, 150}});
    const auto got = entries(buildCueSheet({*s, 0, -150, traitsOf(2400), false}));
    const std::vector<Entry> want = {
        e(0x21, 0, 0, 0x00, -150),
        e(0x21, 1, 0, 0x00, -150),
        e(0x21, 1, 1, 0x00, 0),
        // A negative pregap overlaps the end of the track before and moves nothing.
        e(0x21, 2, 0, 0x00, 300 - 75),
        e(0x21, 2, 1, 0x00, 300),
        e(0x21, 3, 0, 0x00, 700),
        e(0x21, 3, 1, 0x00, 700),
        e(0x21, 4, 0, 0x00, 1200),
        e(0x21, 4, 1, 0x00, 1350),
        e(0x21, 0xAA, 1, 0x00, 1550),
    };
    EXPECT_EQ(got, want);
}

TEST(CueSheet, FamilyFormsAndTheCatalogueNumber) {
    auto s = sessionOf({{0, 300, 150}, {0, 300, 0}});
    std::memcpy(s->catalogueNumber.data(), "0123456789012", 13);
    struct Case {
        int32_t family;
        bool cdText;
        uint8_t leadInForm;
        uint8_t pregapForm;    // first track's index 0
        bool zeroPregapEntry;  // an index-0 entry for the second track's zero pregap
    };
    const Case cases[] = {
        {2400, false, 0x00, 0x00, true},  {1100, false, 0x01, 0x00, true},
        {1900, false, 0x01, 0x00, false}, {2701, false, 0x01, 0x00, false},
        {2100, false, 0x00, 0x01, false},  // the track's form; the recorder makes audio pregaps
        {2400, true, 0x41, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const auto got = entries(buildCueSheet({*s, 0, -150, traitsOf(c.family), c.cdText}));
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(got[0], (Entry{0x02, '0', '1', '2', '3', '4', '5', '6'}));
        EXPECT_EQ(got[1], (Entry{0x02, '7', '8', '9', '0', '1', '2', 0}));
        EXPECT_EQ(got[2][3], c.leadInForm);
        EXPECT_EQ(got[3][2], 0);
        EXPECT_EQ(got[3][3], c.pregapForm);
        EXPECT_EQ(got.size(), c.zeroPregapEntry ? 8u : 7u);
    }
}

TEST(CueSheet, LongDataPregapHasTwoIndexZeroEntries) {
    const auto s = sessionOf({{0, 300, 150}, {1, 1000, 300}});
    const auto got = entries(buildCueSheet({*s, 0, -150, traitsOf(2400), false}));
    ASSERT_EQ(got.size(), 7u);
    // The first keeps the audio track's control and form, the second is the data track's.
    EXPECT_EQ(got[3], e(0x21, 2, 0, 0x00, 300));
    EXPECT_EQ(got[4], e(0x61, 2, 0, 0x10, 375));
    EXPECT_EQ(got[5], e(0x61, 2, 1, 0x10, 600));
    EXPECT_EQ(got[6], e(0x61, 0xAA, 1, 0x10, 1600));
}

}  // namespace
}  // namespace vexa::xv
