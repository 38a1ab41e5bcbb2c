/*
 * Works out what kind of disc a session holds from its track records and a few reads of its
 * blocks, and stores the kind in the session's layout. classifyDisc calls kindOf, which builds a
 * Shape (capped record count and highest session number) and branches on whether the first and
 * second records are audio into the audio, data or mixed classifier. Those classifiers read single
 * blocks through readBlock and probe for a run-out with runOutAfter, which changes the
 * error-recovery page around the probe and puts it back. A run-out found sets the layout's
 * writtenTrackAtOnce mark, which the layout code uses to correct track lengths.
 */
#include "engine/src/disc_kind.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/family.h"
#include "engine/src/mode_parameters.h"
#include "engine/src/track_read.h"
#include "platform/registry/registry.h"

namespace vexa::xv {
namespace {

constexpr const char* kSettingsKey = "Software\\Vexa\\Xv";
// Widths to which the two registry settings are cut: the console identifier and the model-name
// prefix compared against the unit name.
constexpr size_t kConsoleIdBytes = 11, kModelNameBytes = 18;
constexpr std::string_view kPhotoCdMarker = "PPPPHHHHOOOOTTTTOOOO____CCCCDDDD";
constexpr std::string_view kVideoCdMarker = "VIDEO_CD";
constexpr size_t kPhotoCdOffset = 72, kConsoleIdOffset = 16, kVideoCdOffset = 8;
constexpr size_t kSubheaderBytes = 8;
constexpr uint16_t kAnchorTag = 2;
constexpr size_t kTagBytes = 16, kMaxCrcLength = 496;
// Blocks, counted from the first track's start, where an anchor is looked for; a match at either
// one is enough.
constexpr int32_t kAnchorBlocks[] = {256, 512};
constexpr int32_t kVideoCdBlock = 150, kConsoleBlock = 16;
constexpr uint8_t kRunOutIndicator = 0xE0;
// Written into byte 2 of the error-recovery page while a run-out probe runs, with byte 3 set to 1.
constexpr uint8_t kRecoveryForRunOut = 0x21;
constexpr size_t kModeByte = 15;

// A failed registry read and an empty value both fall back to the default; the result is cut to at
// most `width` characters, so a 25-character value read with width 11 keeps its first 11.
std::string setting(const char* name, const char* fallback, size_t width) {
    std::string value;
    if (reg::readString(reg::kLocalMachine, kSettingsKey, name, &value) != reg::kSuccess ||
        value.empty()) {
        value = fallback;
    }
    value.resize(std::min(value.size(), width));
    return value;
}

// A text that would run past the block's end never matches, so a short or truncated block gives
// false rather than reading beyond it.
bool textAt(Bytes block, size_t offset, std::string_view text) {
    if (offset + text.size() > block.size()) return false;
    return std::equal(text.begin(), text.end(), block.begin() + offset,
                      [](char c, uint8_t b) { return uint8_t(c) == b; });
}

// Little-endian: bytes 0x02 0x00 give 2.
uint16_t le16(Bytes b, size_t offset) {
    return uint16_t(byteAt(b, offset) | byteAt(b, offset + 1) << 8);
}

// CRC-16 of ITU-T V.41 (polynomial 0x1021, initial 0), as descriptor tags carry it.
uint16_t crc16(Bytes data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        // Each byte is folded into the high byte, then shifted out bit by bit, xoring the
        // polynomial whenever a set top bit falls out; with the initial value 0 an empty span
        // gives 0.
        crc ^= uint16_t(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// In a mode 2 block the user data starts after the 8-byte subheader; other modes start at byte 0.
size_t userDataOffset(const Track& t) {
    return t.mode == 2 ? kSubheaderBytes : 0;
}

// One block of a track as the track read gives it; empty when it cannot be read.
std::optional<std::vector<uint8_t>> readBlock(UnitIo& io, const Track& t, int32_t block) {
    std::vector<uint8_t> data(trackBlockBytes(t));
    // Each call opens and closes the track read, so no read is left open between calls; the close
    // comes before the result check so a failed read is still closed.
    if (openTrackRead(io, t, kSpeedHighest) != XV_OK) return std::nullopt;
    const int32_t r = readTrackBlocks(io, t, t.start + block, 1, data.data());
    closeTrackRead(io, t);
    if (r != XV_OK) return std::nullopt;
    return data;
}

// Only the first two bytes of the sync pattern are checked.
bool hasSync(Bytes raw) {
    return byteAt(raw, 0) == 0x00 && byteAt(raw, 1) == 0xFF;
}

// Units whose audio read is not READ CD, and the unit whose name starts with the configured model
// name, read run-out blocks with READ(10).
bool readsRunOutByRead10(const UnitIo& io) {
    return io.unit.audioReadOpcode != op::kReadCd ||
           io.unit.name.compare(0, kModelNameBytes, runOutRead10Model()) == 0;
}

// The raw block at `lba`, read as the unit reads run-out blocks; empty when it cannot be.
std::optional<std::array<uint8_t, kAudioBlockBytes>> readRawBlock(UnitIo& io, uint32_t lba) {
    std::array<uint8_t, kAudioBlockBytes> raw{};
    const bool read10Path = readsRunOutByRead10(io);
    int32_t r = read10Path ? io.run(read10(lba, 1, raw.data(), kAudioBlockBytes))
                           : io.run(readCd(lba, 1, readcd::kRaw, raw.data(), kAudioBlockBytes));
    // A read that succeeded but returned no sync bytes is retried once as a raw READ CD on a
    // zeroed buffer; a result of 1 from io.run means success.
    if (r == 1 && !hasSync(raw)) {
        raw.fill(0);
        r = io.run(readCd(lba, 1, readcd::kRaw, raw.data(), kAudioBlockBytes));
    }
    if (r != 1) return std::nullopt;
    return raw;
}

// Audio samples carry no header: in an audio track only a block formatted with sync and
// header is taken as a run-out block, so that music whose 16th byte happens to look like
// the indicator does not.
bool probeRunOut(UnitIo& io, const Track& t, uint32_t lba) {
    if (auto raw = readRawBlock(io, lba)) {
        return isRunOutBlock(*raw) && (t.mode != 0 || hasSync(*raw));
    }
    // When no raw block can be read, the block counts as a run-out, except on a data track of a
    // family that retries with READ(10), where that read decides; a failed retry also counts as a
    // run-out.
    if (!traitsOf(io.unit.family).runOutRetryWithRead10 || t.mode == 0) return true;
    std::array<uint8_t, kAudioBlockBytes> raw{};
    if (io.run(read10(lba, 1, raw.data(), kAudioBlockBytes)) != 1) return true;
    return isRunOutBlock(raw);
}

// The run-out test on the block after the track: error recovery set to give up at once and
// the block length to raw blocks while it runs, then put back.
bool runOutAfter(UnitIo& io, const Track& t, int32_t runOutBack) {
    ErrorRecoveryParameters saved;
    // The page is changed, and later put back, only when it could be sensed; otherwise the probe
    // runs with the unit's current settings.
    const bool changed = senseErrorRecovery(io, &saved) == 1;
    if (changed) {
        ErrorRecoveryParameters forProbe = saved;
        forProbe.page[2] = kRecoveryForRunOut;
        forProbe.page[3] = 1;
        // With a block descriptor present, the block length is set to a raw block's size so the
        // probe read returns the whole block.
        if (forProbe.hasDescriptor) forProbe.setBlockLength(kAudioBlockBytes);
        selectErrorRecovery(io, forProbe);
    }
    // The probed block lies runOutBack blocks before the track's recorded end: start 0, length
    // 1000 and runOutBack 2 probe block 998.
    const bool runOut = probeRunOut(io, t, uint32_t(t.start + t.length - runOutBack));
    // The saved page is put back whatever the probe found.
    if (changed) selectErrorRecovery(io, saved);
    return runOut;
}

// A read-only view of the session's records: count is capped at kTrackRecords and sessions is the
// highest session number among them.
struct Shape {
    const Track* records;
    int32_t count;
    int32_t sessions;
    // An index at or past count is neither invisible nor audio, so invisible(count - 1) is false
    // when count is 0.
    bool invisible(int32_t i) const { return i < count && records[i].mode == kModeNoTrack; }
    bool audio(int32_t i) const { return i < count && records[i].mode == 0; }
};

Shape shapeOf(const Session& s) {
    // With no records, sessions stays 0.
    Shape shape{s.tracks.data(), std::min<int32_t>(s.layout.trackCount, kTrackRecords), 0};
    for (int32_t i = 0; i < shape.count; ++i) {
        shape.sessions = std::max(shape.sessions, shape.records[i].session);
    }
    return shape;
}

// A mode 1 first track is told apart by the disc status alone; other data tracks need block 0 read
// for the Photo CD marker, and an unreadable block gives kOther.
int32_t dataTrackAtOnceKind(UnitIo& io, const Session& s) {
    const Track& first = s.tracks[0];
    const bool open = s.layout.discStatus == kStatusIncomplete;
    if (first.mode == 1) {
        return open ? kind::kMode1TrackAtOnceAppendable : kind::kMode1TrackAtOnceClosed;
    }
    auto block = readBlock(io, first, 0);
    if (!block) return kind::kOther;
    if (hasPhotoCdMarker(Bytes(*block).subspan(userDataOffset(first)))) {
        return kind::kPhotoCdTrackAtOnce;
    }
    return open ? kind::kDataTrackAtOnceAppendable : kind::kDataTrackAtOnceClosed;
}

// Blocks 256 and 512 are tried in order and the search stops at the first anchor; an unreadable
// block counts as no anchor.
bool hasUdfAnchor(UnitIo& io, const Track& first) {
    return std::any_of(std::begin(kAnchorBlocks), std::end(kAnchorBlocks), [&](int32_t block) {
        auto data = readBlock(io, first, block);
        return data && isUdfAnchor(Bytes(*data).subspan(userDataOffset(first)));
    });
}

// The anchor test comes first, so a packet-written disc is reported as such even if its track ends
// in a run-out. Next comes the run-out, then the session count: more than one session is only
// recognised when a mode 2 first track is followed by an invisible record. A single record is
// plain data; otherwise block 150 of the second track decides between Video CD and data.
int32_t dataDiscKind(UnitIo& io, Session& s, const Shape& shape, int32_t runOutBack) {
    const Track& first = s.tracks[0];
    if (hasUdfAnchor(io, first)) return kind::kPacketWritten;
    if (runOutAfter(io, first, runOutBack)) {
        s.layout.writtenTrackAtOnce = true;
        return dataTrackAtOnceKind(io, s);
    }
    if (shape.sessions > 1) {
        return first.mode == 2 && shape.invisible(1) ? kind::kMultiSessionMode2 : kind::kOther;
    }
    if (shape.count == 1) return kind::kData;
    auto info = readBlock(io, s.tracks[1], kVideoCdBlock);
    return info && isVideoCdInfo(*info) ? kind::kVideoCd : kind::kData;
}

int32_t mixedDiscKind(UnitIo& io, Session& s, int32_t runOutBack) {
    const Track& first = s.tracks[0];
    // A first pregap of 0 is replaced by the standard pregap before any test.
    if (s.pregaps[0] == 0) s.pregaps[0] = kStandardPregap;
    if (runOutAfter(io, first, runOutBack)) {
        s.layout.writtenTrackAtOnce = true;
        return kind::kMixedTrackAtOnce;
    }
    auto block0 = readBlock(io, first, 0);
    auto block16 = readBlock(io, first, kConsoleBlock);
    // Both block 0 and block 16 must be readable; the console identifier in block 16 is tested
    // before the Photo CD marker in block 0.
    if (!block0 || !block16) return kind::kOther;
    if (textAt(*block16, kConsoleIdOffset, consoleSystemId())) return kind::kMixedConsole;
    if (hasPhotoCdMarker(Bytes(*block0).subspan(userDataOffset(first)))) {
        return kind::kMixedPhotoCd;
    }
    return kind::kMixed;
}

// A one-session audio disc is written in track at once when its first track ends in a
// run-out; its kind does not tell, the mark does.
int32_t audioDiscKind(UnitIo& io, Session& s, const Shape& shape, int32_t runOutBack) {
    if (shape.sessions <= 1) {
        if (runOutAfter(io, s.tracks[0], runOutBack)) s.layout.writtenTrackAtOnce = true;
        // A one-session audio disc whose last record is invisible can still take more tracks.
        return shape.invisible(shape.count - 1) ? kind::kAudioAppendable : kind::kAudio;
    }
    if (shape.sessions == 2) {
        // With two sessions, the first record of session 2 decides: invisible gives an empty
        // second session, audio gives kOther, data gives audio then data; no record in session 2
        // falls through to kOther.
        for (int32_t i = 0; i < shape.count; ++i) {
            if (shape.records[i].session != 2) continue;
            if (shape.invisible(i)) return kind::kAudioThenEmptySession;
            return shape.audio(i) ? kind::kOther : kind::kAudioThenData;
        }
    }
    return kind::kOther;
}

int32_t kindOf(UnitIo& io, Session& s, int32_t runOutBack) {
    const Shape shape = shapeOf(s);
    // No records or an invisible first record give kOther; a mixed first-data-then-audio disc is
    // only classified in one session.
    if (shape.count < 1 || shape.invisible(0)) return kind::kOther;
    if (shape.audio(0)) return audioDiscKind(io, s, shape, runOutBack);
    if (shape.count == 1 || !shape.audio(1)) return dataDiscKind(io, s, shape, runOutBack);
    if (shape.sessions == 1) return mixedDiscKind(io, s, runOutBack);
    return kind::kOther;
}

}  // namespace

std::string consoleSystemId() {
    return setting("ConsoleSystemId", "PLAYSTATION", kConsoleIdBytes);
}

std::string runOutRead10Model() {
    return setting("RunOutRead10Model", "VEXA VIRTUAL CD-ROM", kModelNameBytes);
}

// The CRC length (bytes 10-11) may be at most 496 and must fit in the block after the 16-byte tag,
// so a length of 496 needs a block of at least 512 bytes; the CRC over those bytes must equal
// bytes 8-9.
bool isUdfAnchor(Bytes block) {
    if (block.size() < kTagBytes || le16(block, 0) != kAnchorTag) return false;
    const size_t crcLength = le16(block, 10);
    if (crcLength > kMaxCrcLength || kTagBytes + crcLength > block.size()) return false;
    return crc16(block.subspan(kTagBytes, crcLength)) == le16(block, 8);
}

bool hasPhotoCdMarker(Bytes block) {
    return textAt(block, kPhotoCdOffset, kPhotoCdMarker);
}

bool isVideoCdInfo(Bytes block) {
    return textAt(block, kVideoCdOffset, kVideoCdMarker);
}

// All three bits of the indicator must be set in byte 15: 0xE2 matches, 0xA0 does not.
bool isRunOutBlock(Bytes raw) {
    return (byteAt(raw, kModeByte) & kRunOutIndicator) == kRunOutIndicator;
}

void classifyDisc(UnitIo& io, Session& session, int32_t runOutBack) {
    session.layout.discKind = kindOf(io, session, runOutBack);
}

}  // namespace vexa::xv
