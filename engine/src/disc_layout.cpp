/*
 * Reads the layout of the disc in a unit into a session: track records, pregaps, media type, disc
 * status, free blocks, next writable address and the disc's kind. readDiscLayout clears the
 * session and chooses a method from the family's traits. The table-of-contents method reads the
 * basic table, the session table and, when it answers, the full table, parses them into a
 * TableOfContents and applies it to the records. The disc-information method reads disc and track
 * information and hands complete discs to the table method. Both classify the disc, correct track
 * lengths of discs written track at once, and end in finishLayout.
 */
#include "engine/src/disc_layout.h"

#include <algorithm>
#include <array>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_kind.h"
#include "engine/src/family.h"
#include "engine/src/mode_parameters.h"
#include "engine/src/pregap.h"

namespace vexa::xv {
namespace {

// Media type codes stored in the layout; 27 marks an erasable disc the recorder writes faster than
// 400 kB/s.
constexpr int32_t kMediaClosed = 4, kMediaWritable = 5, kMediaErasable = 6, kMediaFastErasable = 27;
constexpr uint16_t kFastWriteKilobytes = 400;
constexpr int32_t kLeadInEnd = 450000;
// MSF times count from 00:02:00, 150 blocks before block 0.
constexpr int32_t kMsfOffset = 150;
// Pregap given to the first data track of a session whose disc type differs from the previous
// session's.
constexpr int32_t kDataPregapTypeChange = 225;
constexpr uint8_t kLastTrack = 99;
constexpr uint8_t kPointDiscType = 0xA0, kPointLeadOut = 0xA2, kPointAnotherSession = 0xB0;
constexpr uint8_t kBasicLeadOut = 0xAA;
constexpr uint8_t kXaSession = 0x20;
// A basic table: 4-byte header plus 100 descriptors of 8 bytes; a full table: header plus 110
// descriptors of 11 bytes.
constexpr uint16_t kTocBytes = 4 + 100 * 8;
constexpr uint16_t kFullTocBytes = 4 + 11 * 110;
constexpr uint16_t kFullTocFixedBytes = 768;
constexpr int32_t kRunOutBlocks = 2;
// Sense taken as a blank disc's answer to a failed table read.
constexpr uint32_t kBlankTocSense = packSense(0x08, 0x8F, 0x00);

bool isTrackNumber(uint8_t n) {
    return n >= 1 && n <= kLastTrack;
}

bool isData(uint8_t control) {
    return (control & 0x04) != 0;
}

// 00:02:00 gives block 0 and 01:00:00 gives 4500 - 150 = 4350.
int32_t msfBlock(int32_t minute, int32_t second, int32_t frame) {
    return (minute * 60 + second) * 75 + frame - kMsfOffset;
}

// 0x42 gives 42; nibbles above 9 are not checked.
uint8_t fromBcd(uint8_t v) {
    return uint8_t((v >> 4) * 10 + (v & 0x0F));
}

void clearLayout(Session& s) {
    s.layout = DiscLayout{};
    s.tracks.fill(Track{});
    s.pregaps.fill(0);
    s.pregaps[0] = kStandardPregap;
    s.catalogueNumber.fill(0);
}

Track invisibleTrack(int32_t session) {
    Track t;
    t.session = session;
    t.mode = kModeNoTrack;
    return t;
}

// A negative address, or plus150 set, gets the standard pregap added; any other address is kept.
void setNextWritable(DiscLayout& layout, int32_t address, bool plus150) {
    layout.nextWritable = address < 0 || plus150 ? address + kStandardPregap : address;
}

// Bytes of READ TRACK INFORMATION.
struct TrackInformation {
    std::array<uint8_t, kTrackInformationBytes> bytes{};
    uint8_t session() const { return bytes[3]; }
    uint8_t control() const { return bytes[5] & 0x0F; }
    bool blank() const { return (bytes[6] & 0x40) != 0; }
    uint8_t dataMode() const { return bytes[6] & 0x0F; }
    int32_t start() const { return int32_t(be32(bytes, 8)); }
    int32_t nextWritable() const { return int32_t(be32(bytes, 12)); }
    int32_t length() const { return int32_t(be32(bytes, 24)); }
    // The length field is used only when the answer's data length (bytes 0-1, plus 2) covers the
    // whole structure.
    bool hasLength() const { return be16(bytes, 0) + 2u >= kTrackInformationBytes; }
};

int32_t readTrackInformation(UnitIo& io, uint8_t track, TrackInformation* out) {
    return io.run(xv::readTrackInformation(track, out->bytes.data()));
}

// Erasable discs: 27 when the recorder writes them faster than 400 kB/s at its highest speed.
int32_t erasableMedia(UnitIo& io) {
    // Any failed step gives the plain erasable type.
    if (io.run(setCdSpeed(kSpeedHighest)) != 1) return kMediaErasable;
    std::array<uint8_t, kCapabilitiesAllocation> answer{};
    if (io.run(modeSense10(page::kCapabilities, answer.data(), kCapabilitiesAllocation)) != 1) {
        return kMediaErasable;
    }
    auto page = findCapabilitiesPage(answer, io.unit.bus == kBusAtapi);
    return page && page->currentWriteSpeed() > kFastWriteKilobytes ? kMediaFastErasable
                                                                   : kMediaErasable;
}

// A blank disc holds one record: an invisible track in session 1.
void setBlankDisc(Session& s, int32_t media) {
    s.layout.discKind = kind::kBlank;
    s.layout.mediaType = media;
    s.layout.discStatus = kStatusEmpty;
    s.layout.trackCount = 1;
    s.tracks[0] = invisibleTrack(1);
}

// Scans back past invisible records; 0 when every record is invisible or there are none.
int32_t endOfLastRealTrack(const Session& s) {
    for (int32_t i = s.layout.trackCount - 1; i >= 0; --i) {
        const Track& t = s.tracks[size_t(i)];
        if (t.mode != kModeNoTrack) return t.start + t.length;
    }
    return 0;
}

// What a method's track lengths hold: a table of contents gives each track up to the next
// track's start (its run-out and, when another track follows in the session, that track's
// pregap); the disc information gives each track's data.
enum class LengthsHold { kUpToNextTrack, kData };

// On a disc written track at once a track record holds the track's data and, for audio, its
// run-out blocks: a recording at once makes them of the track's last blocks, so a copy of the
// track keeps them. Both methods give the same records.
void lengthsWrittenAtOnce(Session& s, LengthsHold held) {
    // Disc information: an audio track of 1000 blocks becomes 1002, a data track stays 1000.
    // Table, last track of its session: audio 1000 - 2 + 2 stays 1000, data becomes 998; a
    // following track in the session also takes its pregap off. Lengths never go below 0.
    const int32_t count = s.layout.trackCount;
    for (int32_t i = 0; i < count; ++i) {
        Track& t = s.tracks[size_t(i)];
        if (t.mode == kModeNoTrack) continue;
        int32_t beyondData = 0;
        if (held == LengthsHold::kUpToNextTrack) {
            const bool followed = i + 1 < count && s.tracks[size_t(i + 1)].mode != kModeNoTrack &&
                                  s.tracks[size_t(i + 1)].session == t.session;
            beyondData = kRunOutBlocks + (followed ? kStandardPregap : 0);
        }
        const int32_t runOut = t.mode == 0 ? kRunOutBlocks : 0;
        t.length = std::max(0, t.length - beyondData + runOut);
    }
}

// Steps after the track records are known, shared by both methods.
int32_t finishLayout(UnitIo& io, Session& s, int32_t flags) {
    const int32_t count = s.layout.trackCount;
    // An audio first track starting past block 0 makes the first pregap its start plus the
    // standard pregap.
    if (count > 0 && s.tracks[0].mode == 0 && s.tracks[0].start != 0) {
        s.pregaps[0] = s.tracks[0].start + kStandardPregap;
    }
    // Pregaps are measured only when the flag asks and there are at least two records, and only
    // between two audio tracks; a measured pregap is stored negated.
    if (!(flags & kMeasurePregaps) || count <= 1) return XV_OK;
    for (int32_t i = 1; i < count; ++i) {
        if (s.tracks[size_t(i)].mode != 0 || s.tracks[size_t(i - 1)].mode != 0) continue;
        // A pregap that cannot be measured keeps the value the table gave it.
        const int32_t pregap = measurePregap(io, s, i);
        if (pregap >= 0) s.pregaps[size_t(i)] = -pregap;
    }
    return XV_OK;
}

// ---- table-of-contents method ----

int32_t readBasicToc(UnitIo& io, std::array<uint8_t, kTocBytes + 2>& answer, uint16_t* length) {
    // The first read fetches only the 2-byte length header; the second asks for the whole answer.
    if (int32_t r = io.run(readToc(0, false, 0, answer.data(), 2)); r != 1) return r;
    // The answer length (header plus 2) is rounded down to even for the named vendor's ATAPI units
    // and up to even otherwise, then capped: 21 becomes 20 or 22. The buffer is 2 bytes longer
    // than kTocBytes, so zeroing the byte at `size` stays in range.
    uint32_t size = be16(answer, 0) + 2u;
    const bool roundDown = io.unit.bus == kBusAtapi && io.vendorIs("TOSHIBA");
    size = roundDown ? size & ~1u : (size + 1) & ~1u;
    size = std::min<uint32_t>(size, kTocBytes);
    answer.fill(0);
    if (int32_t r = io.run(readToc(0, false, 0, answer.data(), uint16_t(size))); r != 1) return r;
    if (roundDown) answer[size] = 0;
    *length = uint16_t(size);
    return 1;
}

// Format 2 with session 0, then 1, then the 768-byte form; empty when none answers.
std::optional<std::vector<uint8_t>> readFullToc(UnitIo& io) {
    struct Attempt {
        uint8_t session;
        uint16_t allocation;
    };
    // Attempts run in order and the first that answers is returned; the buffer keeps its full
    // allocation even when the answer is shorter.
    constexpr Attempt kAttempts[] = {
        {0, kFullTocBytes}, {1, kFullTocBytes}, {0, kFullTocFixedBytes}};
    for (const Attempt& a : kAttempts) {
        std::vector<uint8_t> answer(a.allocation);
        if (io.run(readToc(2, true, a.session, answer.data(), a.allocation)) == 1) return answer;
    }
    return std::nullopt;
}

int32_t blankByTocSense(UnitIo& io, Session& s) {
    // The layout is marked blank before READ CAPACITY, so a failed capacity read still leaves it
    // blank; free blocks are the last block plus 1, so 359999 gives 360000.
    const int32_t media = s.layout.erasable ? kMediaErasable : kMediaWritable;
    setBlankDisc(s, media);
    std::array<uint8_t, kReadCapacityBytes> capacity{};
    if (int32_t r = io.run(readCapacity(capacity.data())); r != 1) return r;
    s.layout.freeBlocks = int32_t(be32(capacity, 0)) + 1;
    return XV_OK;
}

// Point 0xB0 of the last session that has one: its next-program-area time (bytes 4-6, BCD).
std::optional<int32_t> nextProgramArea(Bytes answer) {
    // Descriptors are scanned back from the answer's end, so the last session with point 0xB0 is
    // found first; the length is capped at the buffer.
    const size_t length = std::min<size_t>(be16(answer, 0) + 2u, answer.size());
    for (size_t end = length; end >= 4 + 11; end -= 11) {
        const Bytes d = answer.subspan(end - 11, 11);
        if (d[3] == kPointAnotherSession) {
            return msfBlock(fromBcd(d[4]), fromBcd(d[5]), fromBcd(d[6]));
        }
    }
    return std::nullopt;
}

int32_t readByToc(UnitIo& io, Session& s, int32_t flags) {
    std::array<uint8_t, kDiscInformationBytes> info{};
    // When disc information does not answer, the disc is taken as not erasable.
    if (io.run(readDiscInformation(info.data())) == 1) {
        s.layout.erasable = DiscInformation{info}.erasable();
    }
    std::array<uint8_t, kTocBytes + 2> basic{};
    uint16_t length = 0;
    if (int32_t r = readBasicToc(io, basic, &length); r != 1) {
        // Only families with the blankTocSense trait take the blank-disc sense as a blank disc;
        // others return the failure.
        if (traitsOf(io.unit.family).blankTocSense && io.lastSense() == kBlankTocSense) {
            return blankByTocSense(io, s);
        }
        return r;
    }
    auto table = parseBasicToc(Bytes(basic).first(length));
    if (!table) return XV_ERR_LAYOUT;
    std::array<uint8_t, 4 + 8> sessions{};
    // The session-format table must answer before the full table is tried.
    if (int32_t r = io.run(readToc(1, false, 0, sessions.data(), sessions.size())); r != 1) {
        return r;
    }
    bool full = false;
    if (auto answer = readFullToc(io)) {
        // The full table replaces the basic one only when it parses; the basic table's lead-out,
        // never empty after parsing, serves as the hint for the time encoding.
        if (auto fullTable = parseFullToc(*answer, table->leadOuts.back())) {
            table = std::move(fullTable);
            full = true;
        }
    }
    if (!applyToc(*table, full, s)) return XV_ERR_LAYOUT;
    // A table gives a track written at once its two run-out blocks, and the next track's
    // pregap when one follows in the session: the run-out is looked for before them.
    const bool followed = s.layout.trackCount > 1 && s.tracks[1].session == s.tracks[0].session;
    const int32_t runOutBack = kRunOutBlocks + (followed ? kStandardPregap : 0);
    classifyDisc(io, s, runOutBack);
    // Lengths are corrected only after classification, because the run-out probe locates the block
    // from the table's lengths.
    if (s.layout.writtenTrackAtOnce) lengthsWrittenAtOnce(s, LengthsHold::kUpToNextTrack);
    return finishLayout(io, s, flags);
}

// ---- disc-information method ----

int32_t readTrackRecords(UnitIo& io, Session& s, const DiscInformation& d) {
    const FamilyTraits& traits = traitsOf(io.unit.family);
    // First track 1, last track 3 and one extra record give 4 records, capped at kTrackRecords;
    // fewer than 1 is a layout error.
    const int32_t count = std::min<int32_t>(
        d.lastSessionLastTrack() - d.firstTrack() + 1 + traits.extraTrackRecords, kTrackRecords);
    if (count < 1) return XV_ERR_LAYOUT;
    s.layout.trackCount = count;
    for (int32_t i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        TrackInformation ti;
        // The last record is read through the invisible track number, so it describes the writable
        // area when the disc has one.
        const uint8_t number = last ? kInvisibleTrack : uint8_t(d.firstTrack() + i);
        if (int32_t r = readTrackInformation(io, number, &ti); r != 1) return r;
        Track& t = s.tracks[size_t(i)];
        t.session = ti.session();
        t.start = ti.start();
        // A blank answer turns the record invisible and takes free blocks and the next writable
        // address from it; the pregap is added past the first record only for families with that
        // trait.
        if (ti.blank()) {
            t = invisibleTrack(ti.session());
            s.layout.freeBlocks = ti.length();
            setNextWritable(s.layout, ti.nextWritable(),
                            traits.nextWritablePlus150PastFirst && i > 0);
            continue;
        }
        if (ti.hasLength()) t.length = ti.length();
        // A negative length or a start before 00:00:00 in MSF terms is a layout error.
        if (t.length < 0 || t.start < -kMsfOffset) return XV_ERR_LAYOUT;
        // Data tracks in mode 2 keep mode 2, every other data mode becomes 1, with the standard
        // pregap; audio tracks take copy and pre-emphasis from control bits 1 and 0.
        if (isData(ti.control())) {
            t.mode = ti.dataMode() == 2 ? 2 : 1;
            s.pregaps[size_t(i)] = kStandardPregap;
        } else {
            t.copyPermitted = (ti.control() & 0x02) != 0;
            t.preEmphasis = (ti.control() & 0x01) != 0;
        }
    }
    return XV_OK;
}

// Disc status to media and status; family 1050 takes an incomplete disc whose last track
// cannot be asked for as complete.
void setStatus(UnitIo& io, Session& s, const DiscInformation& d) {
    static constexpr int32_t kMedia[] = {kMediaWritable, kMediaWritable, kMediaClosed};
    static constexpr int32_t kStatus[] = {kStatusEmpty, kStatusIncomplete, kStatusComplete};
    // Statuses above 2 are taken as complete.
    uint8_t status = std::min<uint8_t>(d.status(), 2);
    // For a family with this trait, an incomplete disc whose invisible track cannot be read is
    // taken as complete.
    if (status == 1 && traitsOf(io.unit.family).incompleteLastTrackComplete) {
        TrackInformation ti;
        if (readTrackInformation(io, kInvisibleTrack, &ti) != 1) status = 2;
    }
    s.layout.mediaType = kMedia[status];
    s.layout.discStatus = kStatus[status];
}

int32_t readByDiscInformation(UnitIo& io, Session& s, int32_t flags, int32_t* leadInStart) {
    const FamilyTraits& traits = traitsOf(io.unit.family);
    WriteParametersForInquiry page5(io, traits.adjustPage5ForLayout);
    if (page5.result() != 1) return page5.result();
    std::array<uint8_t, kDiscInformationBytes> answer{};
    if (int32_t r = io.run(readDiscInformation(answer.data())); r != 1) return r;
    // An all-zero answer is a layout error.
    if (std::all_of(answer.begin(), answer.end(), [](uint8_t b) { return b == 0; })) {
        return XV_ERR_LAYOUT;
    }
    const DiscInformation d{answer};
    // First track, and first and last track of the last session, must each be 1-99.
    if (!isTrackNumber(d.firstTrack()) || !isTrackNumber(d.lastSessionFirstTrack()) ||
        !isTrackNumber(d.lastSessionLastTrack())) {
        return XV_ERR_LAYOUT;
    }
    setStatus(io, s, d);
    s.layout.erasable = d.erasable();
    if (s.layout.discStatus == kStatusEmpty) {
        *leadInStart = d.leadInStart();
        // The lead-in length is 450000 minus the lead-in start time in bytes 17-19 counted as
        // M*4500 + S*75 + F: 97:00:00 gives 436500 and a length of 13500.
        s.layout.leadInLength =
            kLeadInEnd - (byteAt(answer, 17) * 4500 + byteAt(answer, 18) * 75 + byteAt(answer, 19));
    }
    // An erasable disc's media type comes from the recorder's write speed.
    if (s.layout.erasable) s.layout.mediaType = erasableMedia(io);
    // A complete disc is read by the table method once the write parameters page is put back.
    if (s.layout.discStatus == kStatusComplete) {
        page5.restore();
        return readByToc(io, s, flags);
    }
    // An empty disc keeps only the blank record; track 1 gives free blocks and the next writable
    // address, with no pregap added for a non-negative address.
    if (s.layout.discStatus == kStatusEmpty) {
        const int32_t media = s.layout.mediaType;
        setBlankDisc(s, media);
        TrackInformation ti;
        if (int32_t r = readTrackInformation(io, 1, &ti); r != 1) return r;
        s.layout.freeBlocks = ti.length();
        setNextWritable(s.layout, ti.nextWritable(), false);
        return XV_OK;
    }
    if (int32_t r = readTrackRecords(io, s, d); r != XV_OK) return r;
    // Track information lengths hold data only, so the run-out is looked for at the recorded end.
    classifyDisc(io, s, 0);
    if (s.layout.writtenTrackAtOnce) lengthsWrittenAtOnce(s, LengthsHold::kData);
    // The end block is taken before any family shift of audio starts.
    s.layout.endBlock = endOfLastRealTrack(s);
    // Families with audioStartShift move every audio start, except on discs written track at once.
    if (!s.layout.writtenTrackAtOnce && traits.audioStartShift) {
        for (int32_t i = 0; i < s.layout.trackCount; ++i) {
            if (s.tracks[size_t(i)].mode == 0) s.tracks[size_t(i)].start += traits.audioStartShift;
        }
    }
    return finishLayout(io, s, flags);
}

// Times of a full table: BCD when the lead-out read so matches the hint, else by its nibbles.
bool timesInBcd(Bytes answer, size_t count, int32_t leadOutHint) {
    // Any nibble above 9 among the time bytes rules out BCD, unless a lead-out matches the hint
    // first.
    bool nibbleAboveNine = false;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 4 + i * 11;
        for (size_t f : {4, 5, 6, 8, 9, 10}) {
            const uint8_t v = byteAt(answer, at + f);
            if ((v & 0x0F) > 9 || (v >> 4) > 9) nibbleAboveNine = true;
        }
        // Only a lead-out with a hint decides directly, and the binary reading is tried first:
        // bytes 0x10 00 00 read as 16:00:00 give 71850 and as BCD 10:00:00 give 44850, so a hint
        // of 44850 chooses BCD.
        if (byteAt(answer, at + 3) != kPointLeadOut || leadOutHint < 0) continue;
        const uint8_t m = byteAt(answer, at + 8), s = byteAt(answer, at + 9),
                      f = byteAt(answer, at + 10);
        if (msfBlock(m, s, f) == leadOutHint) return false;
        if (msfBlock(fromBcd(m), fromBcd(s), fromBcd(f)) == leadOutHint) return true;
    }
    return !nibbleAboveNine;
}

// Tracks are sorted by number, a repeated number rejects the table, and at least one track and one
// lead-out are needed.
bool sortAndCheck(TableOfContents& toc) {
    std::sort(toc.tracks.begin(), toc.tracks.end(),
              [](const TocEntry& a, const TocEntry& b) { return a.number < b.number; });
    for (size_t i = 1; i < toc.tracks.size(); ++i) {
        if (toc.tracks[i].number == toc.tracks[i - 1].number) return false;
    }
    return !toc.tracks.empty() && !toc.leadOuts.empty();
}

}  // namespace

// Descriptors are 8 bytes from offset 4 with a 32-bit block address; the lead-out entry keeps only
// its latest value, and any other point that is not a track number rejects the table. Every track
// is put in session 1 with disc type 0.
std::optional<TableOfContents> parseBasicToc(Bytes answer) {
    const size_t length = std::min<size_t>(be16(answer, 0) + 2u, answer.size());
    TableOfContents toc;
    for (size_t at = 4; at + 8 <= length; at += 8) {
        const uint8_t number = answer[at + 2];
        const int32_t start = int32_t(be32(answer, at + 4));
        if (number == kBasicLeadOut) {
            toc.leadOuts.assign(1, start);
        } else if (isTrackNumber(number)) {
            toc.tracks.push_back({number, 1, uint8_t(answer[at + 1] & 0x0F), start});
        } else {
            return std::nullopt;
        }
    }
    toc.discTypes.assign(1, 0);
    if (!sortAndCheck(toc)) return std::nullopt;
    return toc;
}

std::optional<TableOfContents> parseFullToc(Bytes answer, int32_t leadOutHint) {
    const size_t length = std::min<size_t>(be16(answer, 0) + 2u, answer.size());
    if (length < 4) return std::nullopt;
    // Only whole 11-byte descriptors are counted; trailing bytes are ignored.
    const size_t count = (length - 4) / 11;
    const bool bcd = timesInBcd(answer.first(length), count, leadOutHint);
    auto time = [&](uint8_t v) { return bcd ? fromBcd(v) : v; };
    TableOfContents toc;
    for (size_t i = 0; i < count; ++i) {
        const Bytes d = answer.subspan(4 + i * 11, 11);
        const uint8_t session = d[0], point = d[3];
        if (!isTrackNumber(session)) return std::nullopt;
        // Per-session lists grow to the highest session seen, with lead-out -1 and disc type 0
        // until a descriptor fills them.
        if (toc.leadOuts.size() < session) {
            toc.leadOuts.resize(session, -1);
            toc.discTypes.resize(session, 0);
        }
        const int32_t block = msfBlock(time(d[8]), time(d[9]), time(d[10]));
        if (point == kPointDiscType) {
            // The disc type is taken from descriptor byte 9; point 0xB0 only sets the flag, and
            // other non-track points are ignored.
            toc.discTypes[session - 1] = d[9];
        } else if (point == kPointLeadOut) {
            toc.leadOuts[session - 1] = block;
        } else if (point == kPointAnotherSession) {
            toc.anotherSessionPossible = true;
        } else if (isTrackNumber(point)) {
            toc.tracks.push_back({point, session, uint8_t(d[1] & 0x0F), block});
        }
    }
    if (!sortAndCheck(toc)) return std::nullopt;
    return toc;
}

bool applyToc(const TableOfContents& toc, bool full, Session& s) {
    const size_t count = toc.tracks.size();
    // One extra invisible record is added when a full table allows another session; more records
    // than fit fail.
    const size_t records = count + (full && toc.anotherSessionPossible ? 1 : 0);
    if (records > kTrackRecords) return false;
    for (size_t i = 0; i < count; ++i) {
        const TocEntry& e = toc.tracks[i];
        if (e.session > toc.leadOuts.size()) return false;
        const bool sameSession = i + 1 < count && toc.tracks[i + 1].session == e.session;
        // A track ends where the next track of its session starts, else at its session's lead-out:
        // tracks at 0 and 20000 with lead-out 30000 get 20000 and 10000. A lead-out still -1 makes
        // end < start and fails.
        const int32_t end = sameSession ? toc.tracks[i + 1].start : toc.leadOuts[e.session - 1];
        if (e.start < -kMsfOffset || end < e.start) return false;
        Track& t = s.tracks[i];
        t.session = e.session;
        t.start = e.start;
        t.length = end - e.start;
        const uint8_t discType = toc.discTypes[e.session - 1];
        if (isData(e.control)) {
            t.mode = discType == kXaSession ? 2 : 1;
        } else {
            t.copyPermitted = (e.control & 0x02) != 0;
            t.preEmphasis = (e.control & 0x01) != 0;
        }
        // Only the first track of a later session, and only a data track, has its pregap set here.
        if (i > 0 && toc.tracks[i - 1].session != e.session && isData(e.control)) {
            const bool typeChanged = toc.discTypes[toc.tracks[i - 1].session - 1] != discType;
            s.pregaps[i] = typeChanged ? kDataPregapTypeChange : kStandardPregap;
        }
    }
    s.layout.trackCount = int32_t(records);
    s.layout.endBlock = s.tracks[count - 1].start + s.tracks[count - 1].length;
    if (records > count) {
        s.tracks[count] = invisibleTrack(toc.tracks.back().session + 1);
        s.layout.mediaType = kMediaWritable;
        s.layout.discStatus = kStatusIncomplete;
        // With a session still open, free blocks are unknown and stored as -1.
        s.layout.freeBlocks = -1;
    } else {
        s.layout.mediaType = s.layout.erasable ? kMediaErasable : kMediaClosed;
        s.layout.discStatus = kStatusComplete;
    }
    return true;
}

int32_t readDiscLayout(UnitIo& io, Session& s, int32_t flags, int32_t* leadInStart) {
    clearLayout(s);
    switch (traitsOf(io.unit.family).layout) {
        case LayoutMethod::kRefused:
            return XV_ERR_SEQUENCE;
        case LayoutMethod::kTableOfContents:
            return readByToc(io, s, flags);
        case LayoutMethod::kDiscInformation:
            break;
    }
    // Units of the reader class use the table even when the family names disc information.
    if (io.unit.hasClass(kReaderClass)) return readByToc(io, s, flags);
    return readByDiscInformation(io, s, flags, leadInStart);
}

int32_t readNextWritableByToc(UnitIo& io, int32_t* address) {
    std::array<uint8_t, kTocBytes + 2> basic{};
    uint16_t length = 0;
    if (int32_t r = readBasicToc(io, basic, &length); r != 1) {
        // A table read failing with the blank sense gives minus the standard pregap on any family;
        // the next program area of the last 0xB0 point is used otherwise, and a missing table or
        // point is a layout error.
        if (io.lastSense() != kBlankTocSense) return r;
        *address = -kStandardPregap;
        return XV_OK;
    }
    auto answer = readFullToc(io);
    if (!answer) return XV_ERR_LAYOUT;
    auto next = nextProgramArea(*answer);
    if (!next) return XV_ERR_LAYOUT;
    *address = *next;
    return XV_OK;
}

}  // namespace vexa::xv
