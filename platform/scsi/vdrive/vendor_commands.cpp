// The family-2300 vendor command set (vendor2300.h): a session is opened with 0xEC, each
// track is announced with 0xB3 and 0xC2, written with WRITE(10), ended with 0xE1, and the
// session is fixated with 0xE3.
#include <cstring>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/vendor2300.h"

namespace vexa::vdrive {

using scsi::Result;

namespace {

// Illegal request, command sequence error: the answer to a vendor command that comes out of the
// order 0xEC, 0xB3, 0xC2, WRITE(10), 0xE1, 0xE3.
const Result kSequenceError = Result::check(0x05, 0x2C, 0x00);

// Any type other than 4 or 1 is taken as mode 2, not only 0x83.
TrackMode modeOfDataType(uint8_t type) {
    return type == v2300::kDataAudio   ? TrackMode::kAudio
           : type == v2300::kDataMode1 ? TrackMode::kMode1
                                       : TrackMode::kMode2;
}

// True when both nibbles are decimal digits: 0x59 passes, and 0x5A fails.
bool isBcd(uint8_t v) {
    return (v & 0x0F) <= 9 && (v >> 4) <= 9;
}

}  // namespace

// Any recording other than a vendor session refuses the command. Bit 0 of byte 1 drops the
// recording state, including a vendor session's pending disc, and leaves disc_ as it is. A
// repeated open inside a vendor session changes nothing. A new session starts from a copy of
// disc_, with its cursor 150 blocks before nextTrackStart: on a blank disc whose next track starts
// at 0, the cursor is -150.
Result Recorder::sessionSetup(Request& r) {
    bool vendorSession = recording_.kind == Recording::Kind::kVendorTrack;
    if (writing() && !vendorSession) return kSequenceError;
    if (r.cdb[1] & 0x01) {
        recording_ = Recording{};
        return Result::good();
    }
    if (vendorSession) return Result::good();
    if (auto refusal = cannotWrite()) return *refusal;
    if (auto busy = startRecording()) return *busy;
    Recording rec;
    rec.kind = Recording::Kind::kVendorTrack;
    // Either test bit of page 0x21 makes the whole session a test that fixate never commits.
    rec.test = vendorWriteMode_ & 0x03;
    rec.pending = disc_;
    rec.cursor = disc_.nextTrackStart() - 150;
    recording_ = std::move(rec);
    return Result::good();
}

Result Recorder::readWriteStart(Request& r) {
    uint8_t out[8];
    bool vendorSession = recording_.kind == Recording::Kind::kVendorTrack;
    // Inside a vendor session this is the cursor, which moves as blocks are written. Otherwise it
    // is the next track's pregap start. Negative values go out as two's complement.
    int32_t start = vendorSession ? recording_.cursor : disc_.nextTrackStart() - 150;
    putBe32(out, uint32_t(start));
    putBe32(out + 4, uint32_t(disc_.freeBlocks()));
    return reply(r, out, sizeof out, be16(r.cdb + 7));
}

Result Recorder::setTrack(Request& r) {
    Recording& rec = recording_;
    if (rec.kind != Recording::Kind::kVendorTrack || rec.trackOpen) return kSequenceError;
    int32_t start = int32_t(be32(r.cdb + 2));
    int32_t length = int32_t(be32(r.cdb + 6));
    // Invalid field when index 1 lies behind the cursor or more than 4500 blocks past it (60 s at
    // 75 blocks per second), when the track would run past the capacity, or when 99 tracks already
    // exist. Example: cursor -150 and start 0 give a 150-block pregap.
    if (start < rec.cursor || length <= 0 || int64_t(start) + length > disc_.capacity() ||
        start - rec.cursor > 4500 || rec.pending.tracks.size() >= 99)
        return Result::check(0x05, 0x24, 0x00);
    Track& t = rec.track;
    t = Track{};
    t.number = rec.pending.nextTrackNumber();
    t.session = rec.pending.nextTrackSession();
    // Mode and host block size come from page 0x22 as last selected, and the user data offset is
    // fixed at 16.
    t.mode = modeOfDataType(vendorBlockFormat_[2]);
    t.control = t.mode == TrackMode::kAudio ? 0 : kControlData;
    // The blocks from the cursor up to start are the pregap. The host writes them as part of this
    // track, because writeTrack only accepts the cursor as the address.
    t.pregapStart = rec.cursor;
    t.start = start;
    t.length = length;
    rec.blockSize = be32(&vendorBlockFormat_[5]);
    rec.dataOffset = 16;
    rec.trackOpen = true;
    return Result::good();
}

Result Recorder::sendTrackData(Request& r) {
    uint32_t length = be16(r.cdb + 7);
    // A length beyond the bytes actually received is an invalid field.
    if (length > r.length) return Result::check(0x05, 0x24, 0x00);
    Recording& rec = recording_;
    if (rec.kind != Recording::Kind::kVendorTrack) return kSequenceError;
    const Result bad = Result::check(0x05, 0x26, 0x00);
    const uint8_t* p = r.data;
    if (length == 4) {
        // A 4-byte block must name the open track in BCD (0x03 for track 3), and its control data
        // bit must match the mode that 0xB3 chose. Only then is the new control nibble kept.
        if (!rec.trackOpen || !isBcd(p[0]) || fromBcd(p[0]) != rec.track.number) return bad;
        uint8_t control = p[1] >> 4;
        if (bool(control & kControlData) != rec.track.isData()) return bad;
        rec.track.control = control;
        return Result::good(length);
    }
    // Table entries are only checked for points A0, A1 and A2 and for BCD time fields. Nothing
    // from the table is kept.
    if (!length || length % 5) return bad;
    for (uint32_t at = 0; at < length; at += 5) {
        uint8_t point = p[at];
        if ((point != 0xA0 && point != 0xA1 && point != 0xA2) || !isBcd(p[at + 2]) ||
            !isBcd(p[at + 3]) || !isBcd(p[at + 4]))
            return bad;
    }
    return Result::good(length);
}

Result Recorder::closeVendorTrack(Request&) {
    Recording& rec = recording_;
    if (rec.kind != Recording::Kind::kVendorTrack || !rec.trackOpen) return kSequenceError;
    // The length becomes what was written from index 1 up to the cursor, so a track shorter than
    // 0xB3 announced keeps its real size. At least one block past index 1 is required.
    int32_t written = rec.cursor - rec.track.start;
    if (written <= 0) return kSequenceError;
    buffer_.drain();
    rec.track.length = written;
    rec.pending.tracks.push_back(rec.track);
    // The first track closed in a session adds that session's entry, still not closed.
    if (!rec.pending.hasOpenSession())
        rec.pending.sessions.push_back({rec.track.session, false, 0x00});
    rec.trackOpen = false;
    return Result::good();
}

Result Recorder::fixate(Request& r) {
    Recording& rec = recording_;
    // At least one track must have been closed: a pending disc with as many tracks as disc_ gained
    // nothing.
    if (rec.kind != Recording::Kind::kVendorTrack || rec.trackOpen ||
        rec.pending.tracks.size() == disc_.tracks.size())
        return kSequenceError;
    // A test session ends here, and disc_ and the files stay untouched.
    if (rec.test) {
        recording_ = Recording{};
        return Result::good();
    }
    Disc d = rec.pending;
    d.sessions.back().closed = true;
    // Bit 7 of byte 5 finalizes the disc; otherwise the disc stays appendable for another session.
    d.finalized = r.cdb[5] & 0x80;
    d.state = d.finalized ? DiscState::kClosed : DiscState::kAppendable;
    return commit(std::move(d));
}

Result Recorder::readTrackTable(Request& r) {
    std::vector<uint8_t> out(4);
    // The first track is given as 1 whenever any track exists, and 0 on a blank disc.
    out[2] = disc_.tracks.empty() ? 0 : 1;
    out[3] = uint8_t(disc_.tracks.size());
    for (const Track& t : disc_.tracks) {
        uint8_t e[8] = {t.number, t.control, uint8_t(t.mode), 0};
        putBe32(e + 4, uint32_t(t.start));
        out.insert(out.end(), e, e + 8);
    }
    // The length counts everything after the two length bytes themselves: 2 + 8 per track.
    putBe16(out.data(), uint32_t(out.size() - 2));
    return reply(r, out.data(), out.size(), be16(r.cdb + 7));
}

}  // namespace vexa::vdrive
