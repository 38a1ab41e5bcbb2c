// The layout reader on answers that lie or fail: what it returns, that it stays inside what it
// was given, and that the write parameters it changed are put back on every path.
#include <gtest/gtest.h>

#include <memory>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_kind.h"
#include "engine/src/disc_layout.h"
#include "engine/src/pregap.h"
#include "engine/tests/scripted_transport.h"

namespace vexa::xv {
namespace {

using testing::ScriptedAnswer;
using testing::ScriptedTransport;
using testing::senseOf;
using testing::writeParametersAnswer;
using Data = std::vector<uint8_t>;

// Builds a 24-byte disc information answer whose byte 1 claims 32 following bytes, so the reader
// gets fewer bytes than the header promises. Byte 2 is the status, byte 3 the first track, and
// bytes 5 and 6 the first and last track of the last session.
Data discInformation(uint8_t status, uint8_t first, uint8_t lastFirst, uint8_t lastLast) {
    Data d(24, 0);
    d[1] = 32;
    d[2] = status;
    // Byte 4 stays zero. A zero in byte 3 or 120 in byte 6 is what the "first track 0" and "last
    // track 120" rows send to get the answer refused.
    d[3] = first, d[5] = lastFirst, d[6] = lastLast;
    // The blank disc test reads these three bytes back as the lead-in start: minute 97, second 26,
    // frame 66.
    d[17] = 97, d[18] = 26, d[19] = 66;
    return d;
}

// Builds a 28-byte track information answer. Byte 3 is the session, bytes 8 to 11 the start and
// bytes 24 to 27 the length, both big-endian. Bytes 12 to 15 stay zero unless a test overwrites
// them.
Data trackInformation(uint8_t session, int32_t start, int32_t length, bool blank = false) {
    Data t(28, 0);
    t[1] = 34;
    t[3] = session;
    // Blank and written tracks differ only in bit 0x40 of byte 6.
    t[6] = blank ? 0x4F : 0x0F;
    for (int i = 0; i < 4; ++i) {
        // Each value goes through uint32_t, so negatives keep their two's-complement bytes. For i
        // = 0 the shift is 24 and the top byte is stored first, so a length of -5 is sent as FF FF
        // FF FB.
        t[8 + i] = uint8_t(uint32_t(start) >> (24 - 8 * i));
        t[24 + i] = uint8_t(uint32_t(length) >> (24 - 8 * i));
    }
    return t;
}

// Holds the unit, slot and session that readDiscLayout works on. The session stays in the Reader
// after read, so a test can inspect the layout and pregaps it filled.
struct Reader {
    Unit unit;
    UnitSlot slot;
    std::unique_ptr<Session> session = std::make_unique<Session>();

    // Wraps the transport, unit and slot in a UnitIo for this one call. A caller that passes no
    // lead-in pointer gets the value written into a local instead.
    int32_t read(ScriptedTransport& t, int32_t* leadIn = nullptr) {
        int32_t ignored = 0;
        UnitIo io{t, unit, slot};
        return readDiscLayout(io, *session, 0, leadIn ? leadIn : &ignored);
    }
};

// Each row scripts the disc and track information answers. MODE SENSE(10) gets the write
// parameters page, and all other pages are refused.
TEST(DiscLayoutAnswers, WriteParametersArePutBackOnEveryPath) {
    // A refused command with sense key 5 and additional sense code 0x24, shared by the failing
    // rows and by refused mode pages.
    const ScriptedAnswer failed{XV_ERR_COMMAND, {}, senseOf(5, 0x24, 0)};
    struct Case {
        const char* what;
        ScriptedAnswer discInfo;
        ScriptedAnswer trackInfo;
        int32_t result;
    } cases[] = {
        {"disc information fails", failed, {}, XV_ERR_COMMAND},
        {"no data", {1, Data(24, 0)}, {}, XV_ERR_LAYOUT},
        {"first track 0", {1, discInformation(1, 0, 1, 2)}, {}, XV_ERR_LAYOUT},
        {"last track 120", {1, discInformation(1, 1, 1, 120)}, {}, XV_ERR_LAYOUT},
        {"track information fails", {1, discInformation(1, 1, 1, 2)}, failed, XV_ERR_COMMAND},
        {"negative track length",
         {1, discInformation(1, 1, 1, 2)},
         {1, trackInformation(1, 0, -5)},
         XV_ERR_LAYOUT},
        {"blank disc",
         {1, discInformation(0, 1, 1, 1)},
         {1, trackInformation(1, 0, 333000, true)},
         XV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lambda captures the current row by reference, so each pass of the loop scripts its
        // own answers.
        ScriptedTransport t([&](const Cdb& cdb) -> ScriptedAnswer {
            switch (cdb.opcode()) {
                case op::kModeSense10:
                    return cdb.bytes[2] == page::kWriteParameters ? ScriptedAnswer{1, writeParametersAnswer()}
                                                                  : failed;
                case op::kReadDiscInformation:
                    return c.discInfo;
                case op::kReadTrackInformation:
                    return c.trackInfo;
                default:
                    return {};
            }
        });
        Reader r;
        r.unit.family = 1400;
        EXPECT_EQ(r.read(t), c.result);
        // t.sent is indexed like t.commands, so the data sent with each MODE SELECT(10) is picked
        // out by position.
        std::vector<Data> selects;
        for (size_t i = 0; i < t.commands.size(); ++i) {
            if (t.commands[i].opcode() == op::kModeSelect10) selects.push_back(t.sent[i]);
        }
        // Exactly two selects are sent on every row, even when disc information fails at once: one
        // that changes the write parameters and one that puts them back.
        ASSERT_EQ(selects.size(), 2u);
        const Data original = writeParametersAnswer();
        // Comparison starts at byte 8 to skip the mode parameter header. The page itself must be
        // sent back exactly as MODE SENSE gave it.
        EXPECT_EQ(Data(selects[1].begin() + 8, selects[1].end()),
                  Data(original.begin() + 8, original.end()));
        const uint8_t* changed = &selects[0][8];
        EXPECT_EQ(changed[2] & 0x0F, 1);  // track at once
        EXPECT_EQ(changed[3] & 0x0F, 4);  // data track
        EXPECT_EQ(changed[4], 8);         // mode 1
        // Byte 8 of the changed page is sent as zero.
        EXPECT_EQ(changed[8], 0);
    }
}

// A blank disc whose track information gives a length of 359847 and a next writable address of
// -150. All other commands are refused, and the read must still succeed.
TEST(DiscLayoutAnswers, BlankDiscGivesItsLeadInAndFreeBlocks) {
    ScriptedTransport t([](const Cdb& cdb) -> ScriptedAnswer {
        if (cdb.opcode() == op::kReadDiscInformation) return {1, discInformation(0x10, 1, 1, 1)};
        if (cdb.opcode() == op::kReadTrackInformation) {
            Data ti = trackInformation(1, 0, 359847, true);
            ti[12] = 0xFF, ti[13] = 0xFF, ti[14] = 0xFF, ti[15] = 0x6A;  // -150
            return {1, ti};
        }
        return {XV_ERR_COMMAND, {}, senseOf(5, 0x20, 0)};
    });
    Reader r;
    r.unit.family = 2400;
    int32_t leadIn = 0;
    ASSERT_EQ(r.read(t, &leadIn), XV_OK);
    const DiscLayout& l = r.session->layout;
    // The lead-in out packs bytes 17 to 19 as minute << 16 | second << 8 | frame, which gives
    // 6363714.
    EXPECT_EQ(leadIn, 97 << 16 | 26 << 8 | 66);
    // The same time in blocks is 97 * 4500 + 26 * 75 + 66 = 438516, so the expected lead-in length
    // is 450000 - 438516 = 11484.
    EXPECT_EQ(l.leadInLength, 450000 - (97 * 4500 + 26 * 75 + 66));
    EXPECT_EQ(l.discKind, 187);
    EXPECT_EQ(l.mediaType, 6);  // erasable; the speed could not be set
    EXPECT_EQ(l.discStatus, 73);
    EXPECT_EQ(l.freeBlocks, 359847);
    // The next writable address of -150 shows up as 0 here and as a pregap of 150 on the first
    // track.
    EXPECT_EQ(l.nextWritable, 0);
    EXPECT_EQ(r.session->pregaps[0], 150);
}

// The first READ TOC asks only for the 2-byte length field. The answer gives 0x13, so the whole
// table is 21 bytes. The second request must ask for an even length: 22 normally, and 20 only on
// the row that is both that make and ATAPI.
TEST(DiscLayoutAnswers, TableOfContentsLengthIsMadeEvenRoundingDownOnAtapiToshibaUnits) {
    struct Case {
        const char* name;
        int32_t bus;
        uint16_t asked;
    } cases[] = {
        {"TOSHIBA CD-ROM XM-1502B 1.00", kBusAtapi, 20},
        {"TOSHIBA CD-ROM XM-6201 1.00", kBusScsi, 22},
        {"ACME CD-ROM 48X 1.00", kBusAtapi, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport t([](const Cdb& cdb) -> ScriptedAnswer {
            // Every READ TOC gets the same 4-byte header, and everything else is refused.
            if (cdb.opcode() == op::kReadToc) return {1, Data{0x00, 0x13, 1, 2}};
            return {XV_ERR_COMMAND, {}, senseOf(5, 0x20, 0)};
        });
        Reader r;
        r.unit.family = 2000;
        r.unit.setClass(kReaderClass);
        r.unit.name = c.name;
        r.unit.bus = c.bus;
        // The result is ignored; only the allocation lengths the reader asked for are checked.
        r.read(t);
        std::vector<uint16_t> asked;
        for (const Cdb& cdb : t.commands) {
            if (cdb.opcode() == op::kReadToc)
                asked.push_back(uint16_t(cdb.bytes[7] << 8 | cdb.bytes[8]));
        }
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[0], 2);
        EXPECT_EQ(asked[1], c.asked);
    }
}

// Builds a basic table: a 4-byte header and 8-byte descriptors, with a length field that
// extraLength can make lie. Two descriptors give 20 bytes and a length of 18; an extraLength of -3
// makes it 15, and 4000 makes it 4018.
Data basicToc(std::vector<std::array<uint8_t, 8>> descriptors, int extraLength = 0) {
    Data d(4);
    for (const auto& e : descriptors) d.insert(d.end(), e.begin(), e.end());
    const size_t length = d.size() - 2 + size_t(extraLength);
    d[0] = uint8_t(length >> 8), d[1] = uint8_t(length);
    // First and last track are both 1 whatever the descriptors hold.
    d[2] = 1, d[3] = 1;
    return d;
}

// Packs an 8-byte descriptor. Byte 1 carries ADR 1 in its high nibble and the control in its low
// nibble, byte 2 the track number, and bytes 4 to 7 the start block big-endian.
std::array<uint8_t, 8> entry(uint8_t control, uint8_t number, uint32_t lba) {
    return {0,
            uint8_t(0x10 | control),
            number,
            0,
            uint8_t(lba >> 24),
            uint8_t(lba >> 16),
            uint8_t(lba >> 8),
            uint8_t(lba)};
}

// A length running past the answer is still parsed. An odd length, a missing lead-out, track 0 or
// 100, or a repeated track is refused.
TEST(DiscLayoutAnswers, BasicTablesThatLieAreRefused) {
    struct Case {
        const char* what;
        Data answer;
        bool parsed;
    } cases[] = {
        {"two tracks", basicToc({entry(0, 1, 0), entry(4, 2, 1000), entry(4, 0xAA, 3000)}), true},
        {"header only", basicToc({}), false},
        {"no lead-out", basicToc({entry(0, 1, 0)}), false},
        {"track 0", basicToc({entry(0, 0, 0), entry(0, 0xAA, 100)}), false},
        {"track 100", basicToc({entry(0, 100, 0), entry(0, 0xAA, 100)}), false},
        {"the same track twice", basicToc({entry(0, 1, 0), entry(0, 1, 50), entry(0, 0xAA, 100)}),
         false},
        {"length past the answer", basicToc({entry(0, 1, 0), entry(0, 0xAA, 100)}, 4000), true},
        {"odd length", basicToc({entry(0, 1, 0), entry(0, 0xAA, 100)}, -3), false},
        {"empty", Data{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseBasicToc(c.answer).has_value(), c.parsed);
    }
    // The first row has audio track 1 at 0, track 2 with control 4 at 1000, and the lead-out at
    // 3000.
    auto toc = parseBasicToc(cases[0].answer);
    ASSERT_TRUE(toc);
    std::unique_ptr<Session> s = std::make_unique<Session>();
    ASSERT_TRUE(applyToc(*toc, false, *s));
    EXPECT_EQ(s->layout.trackCount, 2);
    // Lengths are the gaps between starts: 1000 - 0 and 3000 - 1000. The lead-out gives the end
    // block.
    EXPECT_EQ(s->tracks[0].length, 1000);
    EXPECT_EQ(s->tracks[1].mode, 1);
    EXPECT_EQ(s->tracks[1].length, 2000);
    EXPECT_EQ(s->layout.endBlock, 3000);
    // A lead-out before the last track's start.
    auto backwards = parseBasicToc(basicToc({entry(0, 1, 500), entry(0, 0xAA, 100)}));
    // Parsing accepts a lead-out at 100 after a track at 500; applyToc is where this backwards
    // table is refused.
    ASSERT_TRUE(backwards);
    EXPECT_FALSE(applyToc(*backwards, false, *s));
}

// An 11-byte descriptor of a full table.
std::array<uint8_t, 11> full(uint8_t session, uint8_t control, uint8_t point, uint8_t m, uint8_t s,
                             uint8_t f) {
    // Byte 0 is the session, byte 1 ADR 1 with the control, byte 3 the point, bytes 4 to 7 zero,
    // and bytes 8 to 10 the point's minute, second and frame.
    return {session, uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, m, s, f};
}

// The length field counts the bytes after it. The last session is the session byte of the last
// descriptor, or 1 when there are none.
Data fullToc(std::vector<std::array<uint8_t, 11>> descriptors) {
    Data d(4);
    for (const auto& e : descriptors) d.insert(d.end(), e.begin(), e.end());
    d[0] = uint8_t((d.size() - 2) >> 8), d[1] = uint8_t(d.size() - 2);
    d[2] = 1, d[3] = descriptors.empty() ? 1 : descriptors.back()[0];
    return d;
}

TEST(DiscLayoutAnswers, FullTablesInBinaryAndBcdWithSessionsAndPregaps) {
    // Audio session, then an XA data session: lead-out 10:20:30 and 40:00:00.
    const auto binary =
        fullToc({full(1, 0, 0xA0, 1, 0x00, 0), full(1, 0, 0xA2, 10, 20, 30), full(1, 0, 1, 0, 2, 0),
                 full(2, 4, 0xA0, 2, 0x20, 0), full(2, 4, 0xA2, 40, 0, 0),
                 full(2, 4, 2, 12, 52, 30), full(2, 4, 0xB0, 0, 0, 0)});
    // The same table with times above 9 written in BCD, so 10:20:30 becomes 0x10 0x20 0x30. Both
    // forms must give the same records.
    const auto bcd =
        fullToc({full(1, 0, 0xA0, 1, 0x00, 0), full(1, 0, 0xA2, 0x10, 0x20, 0x30),
                 full(1, 0, 1, 0, 2, 0), full(2, 4, 0xA0, 2, 0x20, 0), full(2, 4, 0xA2, 0x40, 0, 0),
                 full(2, 4, 2, 0x12, 0x52, 0x30), full(2, 4, 0xB0, 0, 0, 0)});
    // 10:20:30 is 620 * 75 + 30 - 150 = 46380. Track 1 starts at 00:02:00, which is block 0, so
    // its length is 46380.
    const int32_t leadOut = (10 * 60 + 20) * 75 + 30 - 150;
    for (const Data& answer : {binary, bcd}) {
        auto toc = parseFullToc(answer, leadOut);
        ASSERT_TRUE(toc);
        std::unique_ptr<Session> s = std::make_unique<Session>();
        ASSERT_TRUE(applyToc(*toc, true, *s));
        EXPECT_EQ(s->layout.trackCount, 3);
        EXPECT_EQ(s->tracks[0].length, leadOut);
        EXPECT_EQ(s->tracks[1].session, 2);
        EXPECT_EQ(s->tracks[1].mode, 2);  // data in an XA session
        // 12:52:30 gives 772 * 75 + 30 - 150 = 57780.
        EXPECT_EQ(s->tracks[1].start, (12 * 60 + 52) * 75 + 30 - 150);
        EXPECT_EQ(s->pregaps[1], 225);  // the disc type changed with the session
        // A third record appears in session 3 with mode 69, alongside status 75 and a free count
        // of -1.
        EXPECT_EQ(s->tracks[2].mode, 69);
        EXPECT_EQ(s->tracks[2].session, 3);
        EXPECT_EQ(s->layout.discStatus, 75);
        EXPECT_EQ(s->layout.freeBlocks, -1);
    }
    // Session 0, and no track at all.
    EXPECT_FALSE(parseFullToc(fullToc({full(0, 0, 1, 0, 2, 0)}), -1));
    EXPECT_FALSE(parseFullToc(fullToc({full(1, 0, 0xA2, 1, 0, 0)}), -1));
    // A header claiming 0xFFFF bytes over a 5-byte answer is refused.
    EXPECT_FALSE(parseFullToc(Data{0xFF, 0xFF, 1, 1, 1}, -1));
}

// MODE SENSE(10) of page 1 with a block descriptor of 2048-byte blocks.
Data page1Answer() {
    // Builds a 28-byte MODE SENSE(10) answer. It has an 8-byte header with a data length of 26 and
    // a block descriptor length of 8, a descriptor whose bytes 5 to 7 give 0x000800 = 2048, and
    // page 1 with length 0x0A whose next bytes are 0x04 and 0x05.
    Data a(8 + 8 + 12, 0);
    a[1] = uint8_t(a.size() - 2);
    a[7] = 8;
    a[8 + 6] = 0x08;  // 2048
    a[16] = 0x01, a[17] = 0x0A, a[18] = 0x04, a[19] = 0x05;
    return a;
}

// A 2352-byte raw block with the sync bytes and 0xE1 in byte 15, returned when the block after the
// track is readable.
Data runOutBlock() {
    Data raw(2352, 0);
    std::fill(raw.begin() + 1, raw.begin() + 11, 0xFF);
    raw[15] = 0xE1;
    return raw;
}

// The probe is READ CD on the rows for the family-2400 unit and READ(10) on the others. On the
// last row the probe block is unreadable, yet the kind stays 211 and the at-once mark is still
// set.
TEST(DiscLayoutAnswers, RunOutTestReadsRawWithThePageOneChangesAndPutsThemBack) {
    struct Case {
        const char* name;
        uint8_t opcode;
        int32_t family;
        bool readable;
        uint8_t probe;  // the command that reads the block after the track
        int32_t kind;
    } cases[] = {
        {"VEXA VIRTUAL CD-RW 1.00", op::kReadCd, 2400, true, op::kReadCd, 211},
        {"VEXA VIRTUAL CD-ROM 1.00", op::kReadCd, 0, true, op::kRead10, 211},
        {"ACME CD-ROM 48X 1.00", op::kReadCdDa, 3100, true, op::kRead10, 211},
        {"VEXA VIRTUAL CD-RW 1.00", op::kReadCd, 2400, false, op::kReadCd, 211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The track is 300 blocks long, so block 300 is the first block after it.
        const uint32_t probeBlock = 300;
        ScriptedTransport t([&](const Cdb& cdb) -> ScriptedAnswer {
            // READ(10) and READ CD both carry the address big-endian in bytes 2 to 5.
            const uint32_t lba = uint32_t(cdb.bytes[2] << 24 | cdb.bytes[3] << 16 |
                                          cdb.bytes[4] << 8 | cdb.bytes[5]);
            switch (cdb.opcode()) {
                case op::kModeSense10:
                    return {1, page1Answer()};
                case op::kRead10:
                case op::kReadCd:
                    // Blocks inside the track read as zeros. Only block 300 gets the probe answer,
                    // or a medium error with sense key 3.
                    if (lba != probeBlock) return {1, Data(2352, 0)};
                    if (!c.readable) return {XV_ERR_COMMAND, {}, senseOf(3, 0x11, 0)};
                    return {1, runOutBlock()};
                default:
                    return {};
            }
        });
        Reader r;
        r.unit.name = c.name;
        r.unit.family = c.family;
        r.unit.audioReadOpcode = c.opcode;
        Session& s = *r.session;
        // A closed single-track mode 1 disc, set by hand so classifyDisc runs without a layout
        // read.
        s.layout.trackCount = 1;
        s.layout.discStatus = 74;
        s.tracks[0] = Track{};
        s.tracks[0].session = 1;
        s.tracks[0].mode = 1;
        s.tracks[0].length = int32_t(probeBlock);
        UnitIo io{t, r.unit, r.slot};
        classifyDisc(io, s, 0);
        EXPECT_EQ(s.layout.discKind, c.kind);
        EXPECT_TRUE(s.layout.writtenTrackAtOnce);
        // The probe, and the page 1 sent before it and after it.
        size_t probe = t.commands.size();
        for (size_t i = 0; i < t.commands.size(); ++i) {
            const Cdb& cdb = t.commands[i];
            // Bytes 4 and 5 equal to 0x01 0x2C mean block 300; the first such read is the probe.
            if ((cdb.opcode() == op::kRead10 || cdb.opcode() == op::kReadCd) &&
                cdb.bytes[5] == 44 && cdb.bytes[4] == 1) {
                probe = std::min(probe, i);
            }
        }
        ASSERT_LT(probe, t.commands.size());
        EXPECT_EQ(t.commands[probe].opcode(), c.probe);
        if (c.probe == op::kReadCd) EXPECT_EQ(t.commands[probe].bytes[9], 0xF8);
        // The command right before the probe must be the MODE SELECT that switched the block
        // length and page 1.
        ASSERT_GE(probe, 1u);
        const Data& before = t.sent[probe - 1];
        ASSERT_EQ(before.size(), 24u);
        // The block descriptor must give 2352 during the probe.
        EXPECT_EQ(before[8 + 5] << 16 | before[8 + 6] << 8 | before[8 + 7], 2352);
        // Bytes 18 and 19 are page 1's bytes 2 and 3, set to 0x21 and 1 for the probe.
        EXPECT_EQ(before[18], 0x21);
        EXPECT_EQ(before[19], 1);
        // The first MODE SELECT after the probe must restore 2048 and the page 1 bytes that MODE
        // SENSE gave.
        size_t after = probe + 1;
        while (after < t.commands.size() && t.commands[after].opcode() != op::kModeSelect10)
            ++after;
        ASSERT_LT(after, t.commands.size());
        EXPECT_EQ(t.sent[after][8 + 6], 0x08);  // 2048 again
        EXPECT_EQ(t.sent[after][18], 0x04);
        EXPECT_EQ(t.sent[after][19], 0x05);
    }
}

// A unit playing audio whose position moves one block a question, with index 0 from
// `indexZeroFrom` up to `trackStart`.
struct PlayingUnit {
    // Index 0 covers [indexZeroFrom, trackStart). Position and end are set by each PLAY AUDIO(10).
    // The test passes this object by std::ref, so the state persists between questions.
    int32_t indexZeroFrom, trackStart;
    bool playRefused = false;
    int32_t position = 0, end = 0;

    // PLAY AUDIO(10) takes its start from bytes 2 to 5 and its count from bytes 7 and 8. READ
    // SUB-CHANNEL gets a 16-byte answer. All other commands get an empty answer.
    ScriptedAnswer operator()(const Cdb& cdb) {
        if (cdb.opcode() == op::kPlayAudio10) {
            if (playRefused) return {XV_ERR_COMMAND, {}, senseOf(5, 0x64, 0)};
            position =
                int32_t(cdb.bytes[2] << 24 | cdb.bytes[3] << 16 | cdb.bytes[4] << 8 | cdb.bytes[5]);
            end = position + (cdb.bytes[7] << 8 | cdb.bytes[8]);
            return {};
        }
        if (cdb.opcode() != op::kReadSubChannel) return {};
        Data a(16, 0);
        // Byte 1 is 0x11 while blocks remain and 0x13 at the end. Byte 7 is the index: 0 inside
        // the index 0 span and 1 elsewhere.
        a[1] = position < end ? 0x11 : 0x13;
        a[7] = position >= indexZeroFrom && position < trackStart ? 0 : 1;
        // Bytes 9 to 11 give the absolute time. For example, position 19850 is frame 20000, which
        // is minute 4, second 26, frame 50.
        const int32_t frames = position + 150;
        a[9] = uint8_t(frames / 4500), a[10] = uint8_t(frames / 75 % 60),
        a[11] = uint8_t(frames % 75);
        // The position stops at the end, so later answers repeat the last time.
        if (position < end) ++position;
        return {1, a};
    }
};

// Track 1 starts at 20000, with index 0 beginning at 20000 - pregap. A span of 0 or a refused play
// gives a layout error; a data track before gives a source error.
TEST(DiscLayoutAnswers, PregapMeasurementSearchesThenWatchesForIndexZero) {
    struct Case {
        const char* what;
        int32_t previousMode, pregap;
        bool playRefused;
        int32_t result;
    } cases[] = {
        {"100 blocks", 0, 100, false, 100},
        {"two seconds", 0, 150, false, 150},
        {"none found", 0, 0, false, XV_ERR_LAYOUT},
        {"play refused", 0, 150, true, XV_ERR_LAYOUT},
        {"after a data track", 1, 150, false, XV_ERR_SOURCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int32_t kStart = 20000;
        PlayingUnit playing{kStart - c.pregap, kStart, c.playRefused};
        ScriptedTransport t(std::ref(playing));
        Reader r;
        Session& s = *r.session;
        s.tracks[0].mode = c.previousMode;
        s.tracks[0].length = kStart;
        s.tracks[1].start = kStart;
        s.tracks[1].length = 1000;
        UnitIo io{t, r.unit, r.slot};
        EXPECT_EQ(measurePregap(io, s, 1), c.result);
        // A data track before ends the measurement with no command sent. On every other row the
        // last command is STOP PLAY/SCAN, including the failing rows.
        if (c.result == XV_ERR_SOURCE) {
            EXPECT_TRUE(t.commands.empty());
        } else {
            ASSERT_FALSE(t.commands.empty());
            EXPECT_EQ(t.commands.back().opcode(), op::kStopPlayScan);
        }
    }
}

// A basic table: one data track, lead-out at 302.
Data basicToc() {
    // Track 1 has ADR 1 and control 4 at block 0. The lead-out 0xAA is at 0x012E.
    Data a(4 + 2 * 8, 0);
    a[1] = uint8_t(a.size() - 2), a[2] = 1, a[3] = 1;
    a[5] = 0x14, a[6] = 1;
    a[13] = 0x14, a[14] = 0xAA, a[18] = 0x01, a[19] = 0x2E;
    return a;
}

// Point 0xB0 with its next-program-area time (BCD) in bytes 4-6.
std::array<uint8_t, 11> nextProgramArea(uint8_t session, uint8_t m, uint8_t s, uint8_t f) {
    // Bytes 4 to 6 carry the next program area time, while bytes 8 to 10 stay zero.
    auto d = full(session, 4, 0xB0, 0, 0, 0);
    d[4] = m, d[5] = s, d[6] = f;
    return d;
}

// A basic READ TOC failing with sense key 8 and code 0x8F counts as blank, giving -150. Other
// failures pass the command error on. Otherwise the full table's point 0xB0 gives the address.
TEST(DiscLayoutAnswers, NextWritableAddressFromTheTableOfContents) {
    struct Case {
        const char* how;
        ScriptedAnswer basic;
        Data full;
        int32_t result, address;
    } cases[] = {
        {"blank disc", {XV_ERR_COMMAND, {}, senseOf(8, 0x8F, 0)}, {}, XV_OK, -150},
        {"other failure", {XV_ERR_COMMAND, {}, senseOf(3, 0x02, 0)}, {}, XV_ERR_COMMAND, 0},
        // The last point 0xB0 counts: 02:36:02 is block 11552.
        {"two sessions",
         {1, basicToc()},
         fullToc({nextProgramArea(1, 0x01, 0, 0), full(1, 4, 1, 0, 2, 0),
                  nextProgramArea(2, 0x02, 0x36, 0x02), full(2, 4, 0xA2, 0x02, 0x40, 0)}),
         XV_OK,
         11552},
        {"no point 0xB0", {1, basicToc()}, fullToc({full(1, 4, 1, 0, 2, 0)}), XV_ERR_LAYOUT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedTransport t([&](const Cdb& cdb) -> ScriptedAnswer {
            if (cdb.opcode() != op::kReadToc) return {};
            // Bits 6 and 7 of CDB byte 9 select the format: 2 gets the full table, and any other
            // value gets the row's basic answer.
            return (cdb.bytes[9] >> 6) == 2 ? ScriptedAnswer{1, c.full} : c.basic;
        });
        Reader r;
        UnitIo io{t, r.unit, r.slot};
        int32_t address = 0;
        EXPECT_EQ(readNextWritableByToc(io, &address), c.result);
        // On the failing rows nothing is written, so the address stays 0.
        EXPECT_EQ(address, c.address);
    }
}

}  // namespace
}  // namespace vexa::xv
