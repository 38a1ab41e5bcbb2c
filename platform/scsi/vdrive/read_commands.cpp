// Reading and playing: READ CAPACITY, READ(10), READ CD, vendor READ CD-DA, READ TOC,
// READ SUB-CHANNEL, PLAY AUDIO, READ DISC/TRACK INFORMATION and READ BUFFER CAPACITY.
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/vendor2300.h"

namespace vexa::vdrive {

using scsi::Result;

namespace {

// 294 bytes hold one bit for each of the 2352 bytes of a raw block (2352 / 8 = 294).
constexpr uint32_t kC2Bytes = 294;

// READ(10): the user data of the block length MODE SELECT set; 0 when the track cannot be
// read with it.
int extractRead10(const uint8_t* raw, const Track& t, uint8_t* out, uint32_t length) {
    // Picks where the requested length starts inside the raw block. A 2352 request takes the whole
    // block on any track; other lengths are refused on audio tracks with -1; 2048 starts after
    // sync and header (16) on mode 1 and after the subheader too (24) otherwise; any other length
    // starts at 16. Example: length 2048 on a mode 2 track copies raw bytes 24 to 2071.
    size_t from = 0;
    if (length == 2352) {
        from = 0;
    } else if (t.mode == TrackMode::kAudio) {
        return -1;
    } else if (length == 2048) {
        from = t.mode == TrackMode::kMode1 ? 16 : 24;
    } else {
        from = 16;
    }
    // The caller must give room for `length` bytes; readBlocks writes here only when at least 2352
    // + 296 bytes remain, and otherwise stages into its own block.
    std::memcpy(out, raw + from, length);
    return int(length);
}

// READ CD byte 9: sync (0x80), header codes (0x60), user data (0x10), EDC/ECC (0x08) and
// C2 information (0x06) as one contiguous part of the raw block plus the C2 bytes.
// READ CD byte 1 bits 2-4: the sector type the host expects (0 any, 1 CD-DA, 2 mode 1,
// 3 mode 2, 4 and 5 mode 2 forms), against the track's mode.
bool expectedType(uint32_t expected, TrackMode mode) {
    // Type 0 accepts any track. Otherwise the mode's underlying value must equal min(expected, 3)
    // - 1, so types 3, 4 and 5 all compare against 2. Example: expected 4 gives min(4, 3) - 1 = 2.
    return !expected || uint32_t(mode) == std::min<uint32_t>(expected, 3) - 1;
}

// `how` carries the expected sector type from bit 8 up and the byte 9 flags in the low byte;
// readCd packs them that way.
int extractReadCd(const uint8_t* raw, const Track& t, uint8_t* out, uint32_t how) {
    if (!expectedType(how >> 8, t.mode)) return -1;
    uint32_t flags = how & 0xFF;
    bool sync = flags & 0x80, header = flags & 0x20, user = flags & 0x10, edc = flags & 0x08;
    // Bits 1-2 of byte 9: 1 asks for the 294 C2 bytes, 2 for those plus two more (block error byte
    // and pad); 3 adds nothing here.
    uint32_t c2 = (flags >> 1) & 3;
    size_t from = 0, to = 0;
    if (t.mode == TrackMode::kAudio) {
        // Audio blocks have no sync, header or EDC parts, so only the user data bit moves
        // anything, and then the whole 2352 bytes.
        to = user ? kRawBlock : 0;
    } else {
        // The copy starts at the first part asked for and runs to the end of the last one, taking
        // every part in between. Example: flags 0x90 on mode 1 give from 0, to 2064, so the header
        // comes along with sync and user data.
        from = sync ? 0 : header ? 12 : 16;
        // 2064 is the end of mode 1 user data (16 + 2048); mode 2 user data runs to the end of the
        // block; the subheader bit 0x40 alone only reaches 24 on mode 2.
        to = edc || (user && t.mode == TrackMode::kMode2)    ? kRawBlock
             : user                                          ? 2064
             : (flags & 0x40) && t.mode == TrackMode::kMode2 ? 24
             : header                                        ? 16
             : sync                                          ? 12
                                                             : 0;
        // Keeps `to - from` from wrapping when the start lies past the end. Example: 0x40 alone on
        // a mode 1 track gives from 16, to 0, so nothing is copied.
        if (to <= from) from = to = 0;
    }
    std::memcpy(out, raw + from, to - from);
    // The C2 area is zero-filled here; readBlocks overwrites it only when a C2 fault is configured
    // for the block.
    size_t extra = c2 == 1 ? kC2Bytes : c2 == 2 ? kC2Bytes + 2 : 0;
    std::memset(out + (to - from), 0, extra);
    return int(to - from + extra);
}

// Vendor READ CD-DA: selector 0 the audio block, 5 the block with C2 bits and a block
// error byte.
int extractCdda(const uint8_t* raw, const Track& t, uint8_t* out, uint32_t selector) {
    // Data tracks are refused with -1, which readBlocks answers with sense 05/64/00.
    if (t.mode != TrackMode::kAudio) return -1;
    std::memcpy(out, raw, kRawBlock);
    size_t extra = selector == 5 ? kC2Bytes + 1 : 0;
    std::memset(out + kRawBlock, 0, extra);
    return int(kRawBlock + extra);
}

// Bytes of error information after the 2352 audio bytes of a block, as the read asks for
// them: 294 C2 bytes, then the block error byte (and a pad byte for READ CD).
using Extractor = int (*)(const uint8_t* raw, const Track&, uint8_t* out, uint32_t how);
size_t c2AreaBytes(Extractor extract, uint32_t how) {
    // The extractor is recognised by its address to size its area; any other extractor, such as
    // READ(10)'s, has no area, so a C2 fault on its blocks becomes a read error.
    if (extract == extractCdda) return how == 5 ? kC2Bytes + 1 : 0;
    if (extract != extractReadCd) return 0;
    const uint32_t c2 = (how >> 1) & 3;
    return c2 == 1 ? kC2Bytes : c2 == 2 ? kC2Bytes + 2 : 0;
}

// Marks an audio block read with error information: every C2 byte `bits`, the block error
// byte their union.
void markC2(uint8_t* block, size_t area, uint8_t bits) {
    // The block error byte is set only when the area reaches past the C2 bytes; a READ CD pad byte
    // stays zero.
    std::memset(block + kRawBlock, bits, kC2Bytes);
    if (area > kC2Bytes) block[kRawBlock + kC2Bytes] = bits;
}

// Returns the first C2 fault listed for exactly this block, or null.
const Fault* c2FaultAt(const std::vector<Fault>& faults, int32_t lba) {
    for (const Fault& f : faults)
        if (f.kind == FaultKind::kC2 && f.block == lba) return &f;
    return nullptr;
}

// Indexed by the underlying value of Play, so the table order has to follow kNone, kPlaying,
// kPaused, kDone.
uint8_t audioStatus(int play) {
    static const uint8_t codes[] = {0x15, 0x11, 0x12, 0x13};  // none, playing, paused, done
    return codes[play];
}

}  // namespace

// Sleeps as long as the blocks take at 75 blocks per second times `speed`, and only when the unit
// is configured for real time. Example: 150 blocks at 4x sleep 0.5 s.
void Recorder::pace(uint32_t blocks, int speed) {
    if (!config_.realtime || !blocks) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(blocks / (75.0 * speed)));
}

Result Recorder::readBlocks(Request& r, int32_t lba, uint32_t count, BlockExtractor extract,
                            uint32_t flags) {
    // Faults anywhere in the range are checked before any block moves, so a timeout or read error
    // fails the whole command with nothing transferred.
    if (auto fault = faultAt(lba, count, false)) return *fault;
    // 2352 + 296 = 2648, the largest block any extractor produces (READ CD with C2 bytes, block
    // error byte and pad).
    constexpr size_t kLargestBlock = kRawBlock + kC2Bytes + 2;
    uint8_t raw[kRawBlock], block[kLargestBlock];
    // Recorded blocks are read from the sector file a run at a time.
    std::vector<uint8_t> run;
    // With runCount 0 the first recorded block always starts a new run.
    int32_t runStart = 0, runCount = 0;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t lbaNow = lba + int32_t(i);
        BlockPlace where = disc_.place(lbaNow);
        // A block nobody wrote answers 05/21/00 and ends the read; blocks already moved stay in
        // the buffer but are not reported.
        if (where.kind == BlockKind::kUnrecorded) return Result::check(0x05, 0x21, 0x00);
        const uint8_t* source = raw;
        // Kept data comes from the sector store; every other block is built into `raw` by
        // rawBlock.
        if (where.kind == BlockKind::kRecorded && disc_.dataKept && store_.isOpen()) {
            if (lbaNow >= runStart + runCount) {
                runStart = lbaNow;
                // A run stops at the end of the request or of the block's track, whichever is
                // first, so one store read never crosses a track. Example: lba 100, count 50,
                // track end 120 reads 20 blocks; block 120 starts a new run.
                runCount = std::min<int32_t>(int32_t(count - i), where.track->end() - lbaNow);
                run.resize(size_t(runCount) * kRawBlock);
                if (!store_.read(runStart, uint32_t(runCount), run.data()))
                    return Result::check(0x03, 0x11, 0x00);
            }
            source = run.data() + size_t(lbaNow - runStart) * kRawBlock;
        } else if (!rawBlock(disc_, store_, lbaNow, raw)) {
            return Result::check(0x03, 0x11, 0x00);
        }
        // Straight into the answer while the largest block still fits there.
        uint8_t* out = r.length - at >= kLargestBlock ? r.data + at : block;
        int n = extract(source, *where.track, out, flags);
        // -1 from an extractor means the track cannot be read this way: 05/64/00.
        if (n < 0) return Result::check(0x05, 0x64, 0x00);
        if (const Fault* c2 = c2FaultAt(config_.faults, lbaNow)) {
            const size_t area = c2AreaBytes(extract, flags);
            // A C2 fault becomes a medium error on data tracks or on reads that asked for no error
            // area; otherwise the audio is returned with its C2 bits set.
            if (!area || where.track->isData()) return Result::check(0x03, 0x11, 0x00);
            markC2(out, area, c2->c2Bits);
        }
        // A host buffer too small for the next block fails the command with 05/24/00 rather than
        // returning a partial block.
        if (at + size_t(n) > r.length) return Result::check(0x05, 0x24, 0x00);
        if (out == block) std::memcpy(r.data + at, block, size_t(n));
        at += size_t(n);
    }
    // readSpeed_ 0 means highest, which is taken as four times the highest write speed.
    pace(count, readSpeed_ ? readSpeed_ : 4 * config_.maxWriteSpeed());
    // The transfer count is the bytes actually placed, which can vary per block for READ CD.
    return Result::good(uint32_t(at));
}

Result Recorder::readCapacity(Request& r) {
    uint8_t out[8];
    // The last block is the one before the last lead-out, or before the capacity on a blank disc;
    // the block length is always reported as 2048. Example: last lead-out 300000 gives 299999.
    int32_t end = disc_.tracks.empty() ? disc_.capacity() : disc_.lastLeadOut();
    putBe32(out, uint32_t(end - 1));
    putBe32(out + 4, 2048);
    return reply(r, out, sizeof out, sizeof out);
}

Result Recorder::read10(Request& r) {
    // LBA from bytes 2-5 and block count from bytes 7-8; the length of each block comes from
    // readBlockLength_.
    return readBlocks(r, int32_t(be32(r.cdb + 2)), be16(r.cdb + 7), extractRead10,
                      readBlockLength_);
}

Result Recorder::readCd(Request& r) {
    // Byte 10 selects sub-channel data, which this unit never returns, so any nonzero value is
    // refused.
    if (r.cdb[10]) return Result::check(0x05, 0x24, 0x00);  // no sub-channel data
    uint8_t expected = (r.cdb[1] >> 2) & 7;
    // Bits 2-4 of byte 1; types 6 and 7 are refused.
    if (expected > 5) return Result::check(0x05, 0x24, 0x00);
    uint8_t flags = r.cdb[9];
    int32_t lba = int32_t(be32(r.cdb + 2));
    uint32_t count = be24(r.cdb + 6);
    // When no byte 9 bit above bit 0 is set, nothing moves, but configured faults in the range
    // still apply.
    if (!(flags & 0xFE)) {  // nothing to transfer: the blocks are only reached
        if (auto fault = faultAt(lba, count, false)) return *fault;
        return Result::good();
    }
    // With this option, any run-out block in the range refuses the whole READ CD before any data
    // moves.
    if (config_.runOutByRead10) {
        for (uint32_t i = 0; i < count; ++i)
            if (disc_.place(lba + int32_t(i)).kind == BlockKind::kRunOut)
                return Result::check(0x05, 0x64, 0x00);
    }
    // The expected type goes above the flag byte, the layout extractReadCd unpacks.
    return readBlocks(r, lba, count, extractReadCd, uint32_t(expected) << 8 | flags);
}

Result Recorder::readCdda(Request& r) {
    // The vendor READ CD-DA exists only when the unit is configured for it; otherwise it answers
    // as an invalid opcode.
    if (!config_.cddaD8) return Result::check(0x05, 0x20, 0x00);
    uint8_t selector = r.cdb[10];
    if (selector != 0 && selector != 5) return Result::check(0x05, 0x24, 0x00);
    // Unlike READ CD, the block count is 32 bits, from bytes 6-9.
    return readBlocks(r, int32_t(be32(r.cdb + 2)), be32(r.cdb + 6), extractCdda, selector);
}

int32_t Recorder::playPosition() {
    // While paused, playFrom_ holds the position at which play stopped, because pauseResume stores
    // it there.
    if (play_ != Play::kPlaying) return play_ == Play::kDone ? playEnd_ : playFrom_;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - playStart_);
    // The position advances kFramesPerSecond blocks per elapsed second since playStart_.
    int32_t position = playFrom_ + int32_t(elapsed.count() * kFramesPerSecond / 1000);
    if (position < playEnd_) return position;
    // Reaching the end is only noticed when the position is asked for; this call is where the
    // status turns to done.
    play_ = Play::kDone;
    return playEnd_;
}

Result Recorder::playAudio(Request& r) {
    // Start LBA from bytes 2-5, length from bytes 7-8.
    return startPlay(int32_t(be32(r.cdb + 2)), be16(r.cdb + 7));
}

Result Recorder::startPlay(int32_t from, uint32_t length) {
    // A zero length is accepted and leaves any current play untouched.
    if (!length) return Result::good();
    BlockPlace first = disc_.place(from);
    // The start has to lie inside a track and the end not past the last lead-out; the sum is taken
    // in 64 bits so a large length cannot wrap.
    if (!first.track || from + int64_t(length) > disc_.lastLeadOut())
        return Result::check(0x05, 0x21, 0x00);
    // Only the track at the start is checked for audio.
    if (first.track->isData()) return Result::check(0x05, 0x64, 0x00);
    play_ = Play::kPlaying;
    playFrom_ = from;
    playEnd_ = from + int32_t(length);
    playStart_ = Clock::now();
    return Result::good();
}

Result Recorder::playAudioMsf(Request& r) {
    int32_t from = msfToLba(r.cdb[3], r.cdb[4], r.cdb[5]);
    int32_t to = msfToLba(r.cdb[6], r.cdb[7], r.cdb[8]);
    // The end address is exclusive; the length has to fit 16 bits (at most 0xFFFF blocks).
    if (to < from || to - from > 0xFFFF) return Result::check(0x05, 0x24, 0x00);
    return startPlay(from, uint32_t(to - from));
}

Result Recorder::pauseResume(Request& r) {
    bool resume = r.cdb[8] & 0x01;
    // Pausing or resuming with nothing playing, or after play has finished, is a sequence error
    // (05/2C/00).
    if (play_ == Play::kNone || play_ == Play::kDone) return Result::check(0x05, 0x2C, 0x00);
    if (resume && play_ == Play::kPaused) {
        play_ = Play::kPlaying;
        // Restarting the clock lets playPosition measure from playFrom_, which holds the paused
        // position.
        playStart_ = Clock::now();
    } else if (!resume && play_ == Play::kPlaying) {
        // The position is taken while still playing, since playPosition only counts elapsed time
        // in that state.
        playFrom_ = playPosition();
        play_ = Play::kPaused;
    }
    // Resuming while playing or pausing while paused changes nothing and still answers good.
    return Result::good();
}

Result Recorder::stopPlay(Request&) {
    play_ = Play::kNone;
    return Result::good();
}

Result Recorder::readSubChannel(Request& r) {
    bool msf = r.cdb[1] & 0x02, subQ = r.cdb[2] & 0x40;
    uint8_t format = r.cdb[3];
    uint8_t out[24] = {};
    // Read first so a play that has just run to its end reports status done.
    int32_t position = playPosition();
    out[1] = audioStatus(int(play_));
    // Without the sub-Q bit only the 4-byte header with audio status goes back, its data length
    // left at 0.
    if (!subQ) return reply(r, out, 4, be16(r.cdb + 7));
    size_t size = 4;
    out[4] = format;
    if (format == 1) {
        BlockPlace where = disc_.place(position);
        const Track* t = where.track;
        if (t) {
            // Upper nibble 1 (ADR: position) with the track's control bits below.
            out[5] = uint8_t(0x10 | t->control);
            out[6] = t->number;
            // Index 0 while the position lies before the track's start, otherwise 1.
            out[7] = position < t->start ? 0 : 1;
            putAddress(out + 8, position, msf);
            int32_t relative = position - t->start;
            // In MSF form the relative address fills bytes 13-15 and byte 12 stays zero.
            if (msf) {
                Msf m = framesToMsf(relative);
                out[13] = m.minute, out[14] = m.second, out[15] = m.frame;
            } else {
                putBe32(out + 12, uint32_t(relative));
            }
        }
        // A position outside every track still gives a 16-byte answer with the track fields left
        // zero.
        size = 16;
    } else if (format == 2) {
        if (!disc_.catalog.empty()) {
            // 0x80 marks the catalog number as valid; at most 13 characters are copied.
            out[8] = 0x80;
            std::memcpy(out + 9, disc_.catalog.data(), std::min<size_t>(13, disc_.catalog.size()));
        }
        size = 24;
    } else if (format == 3) {
        // Byte 6 names the track whose ISRC is asked for; an unknown track is refused.
        const Track* t = disc_.track(r.cdb[6]);
        if (!t) return Result::check(0x05, 0x24, 0x00);
        out[5] = uint8_t(0x10 | t->control);
        out[6] = t->number;
        if (!t->isrc.empty()) {
            out[8] = 0x80;
            std::memcpy(out + 9, t->isrc.data(), std::min<size_t>(12, t->isrc.size()));
        }
        size = 24;
    } else {
        return Result::check(0x05, 0x24, 0x00);
    }
    // The length field counts the bytes after the 4-byte header.
    putBe16(out + 2, uint32_t(size - 4));
    return reply(r, out, size, be16(r.cdb + 7));
}

Result Recorder::readToc(Request& r) {
    bool msf = r.cdb[1] & 0x02;
    uint8_t format = r.cdb[2] & 0x0F;
    // When the format field is 0, the older form in bits 6-7 of byte 9 is used if set.
    if (!format && (r.cdb[9] >> 6)) format = r.cdb[9] >> 6;
    uint8_t from = r.cdb[6];
    if (disc_.tracks.empty()) {
        // On a blank disc this personality answers with its own sense key and code instead of
        // 05/24/00.
        if (config_.personality == Personality::kV2300)
            return Result::check(v2300::kBlankTocKey, v2300::kBlankTocAsc, 0);
        return Result::check(0x05, 0x24, 0x00);
    }
    // The 4-byte header is reserved first and its length filled in at the end.
    std::vector<uint8_t> out(4);
    const Track& last = disc_.tracks.back();
    // Appends one 8-byte descriptor: ADR 1 with control in byte 1, track number in byte 2, address
    // from byte 4.
    auto descriptor = [&](uint8_t control, uint8_t number, int32_t lba) {
        size_t at = out.size();
        out.resize(at + 8);
        out[at + 1] = uint8_t(0x10 | control);
        out[at + 2] = number;
        putAddress(&out[at + 4], lba, msf);
    };
    if (format == 0) {
        // The starting track has to exist or be 0xAA; 0xAA lists only the lead-out, as no track
        // number reaches it.
        if (from > last.number && from != 0xAA) return Result::check(0x05, 0x24, 0x00);
        out[2] = 1, out[3] = last.number;
        for (const Track& t : disc_.tracks)
            if (t.number >= from) descriptor(t.control, t.number, t.start);
        // The lead-out is always listed, with the last track's control bits.
        descriptor(last.control, 0xAA, disc_.lastLeadOut());
    } else if (format == 1) {
        // Only the last session is reported: its number and its first track.
        uint8_t session = disc_.sessions.back().number;
        const Track* first = disc_.sessionTracks(session).front();
        out[2] = 1, out[3] = session;
        descriptor(first->control, first->number, first->start);
    } else if (format == 2) {
        // This personality writes the times of the full TOC in BCD.
        bool bcd = config_.personality == Personality::kV2300;
        auto entry = [&](uint8_t session, uint8_t control, uint8_t point, Msf time, Msf p,
                         bool pmAsNumber) {
            uint8_t e[11] = {session, control, 0, point};
            // Encodes a time field in BCD when required, otherwise passes it through.
            auto enc = [&](uint8_t v) { return bcd ? toBcd(v) : v; };
            e[4] = enc(time.minute), e[5] = enc(time.second), e[6] = enc(time.frame);
            // With pmAsNumber the PSEC byte carries a value that is not a time and is never
            // BCD-encoded.
            e[8] = enc(p.minute), e[9] = pmAsNumber ? p.second : enc(p.second),
            e[10] = enc(p.frame);
            out.insert(out.end(), e, e + 11);
        };
        out[2] = 1, out[3] = disc_.sessions.back().number;
        for (const Session& s : disc_.sessions) {
            auto tracks = disc_.sessionTracks(s.number);
            uint8_t c = uint8_t(0x10 | tracks.front()->control);
            // A0 gives the session's first track and its disc type, A1 its last track, A2 its
            // lead-out start.
            entry(s.number, c, 0xA0, {}, {tracks.front()->number, s.discType, 0}, true);
            entry(s.number, c, 0xA1, {}, {tracks.back()->number, 0, 0}, false);
            entry(s.number, c, 0xA2, {}, lbaToMsf(disc_.leadOut(s.number)), false);
            for (const Track* t : tracks)
                entry(s.number, uint8_t(0x10 | t->control), t->number, {}, lbaToMsf(t->start),
                      false);
        }
        // While the disc can take more, a B0 entry (ADR 5) gives the next program area start,
        // before its 150-block pregap, and the capacity as the last possible lead-out.
        if (disc_.writable()) {
            uint8_t s = disc_.sessions.back().number;
            entry(s, 0x50, 0xB0, lbaToMsf(disc_.nextTrackStart() - 150), lbaToMsf(disc_.capacity()),
                  false);
        }
    } else if (format == 5) {
        // CD-Text is answered only when the unit is configured for it; the stored packs follow the
        // header as they are.
        if (!config_.cdText) return Result::check(0x05, 0x24, 0x00);
        out.resize(4 + disc_.cdText.size());
        std::copy(disc_.cdText.begin(), disc_.cdText.end(), out.begin() + 4);
    } else {
        return Result::check(0x05, 0x24, 0x00);
    }
    // The TOC length field counts every byte after itself, hence size minus 2.
    putBe16(out.data(), uint32_t(out.size() - 2));
    return reply(r, out.data(), out.size(), be16(r.cdb + 7));
}

int32_t Recorder::nextWritable() const {
    // Write type is the low nibble of page 5 byte 2; 2 selects session at once.
    bool sessionAtOnce = (page5_[2] & 0x0F) == 2;
    // With session at once and this option, the address points to the start of the 150-block
    // pregap. Example: next track start 12000 gives 11850.
    return disc_.nextTrackStart() - (sessionAtOnce && config_.nwaAtPregap ? 150 : 0);
}

Result Recorder::readDiscInformation(Request& r) {
    uint8_t out[34] = {};
    out[1] = 32;
    bool blank = disc_.tracks.empty();
    bool closed = !disc_.writable();
    // Disc status 0 blank, 1 appendable, 2 complete; last session state 0 empty, 1 incomplete, 3
    // complete.
    uint8_t status = blank ? 0 : closed ? 2 : 1;
    uint8_t lastState = blank ? 0 : closed ? 3 : disc_.hasOpenSession() ? 1 : 0;
    out[2] = uint8_t((disc_.erasable() ? 0x10 : 0) | lastState << 2 | status);
    out[3] = 1;
    uint8_t sessions =
        uint8_t(disc_.sessions.size() + (blank || (!closed && !disc_.hasOpenSession())));
    uint8_t firstInLast = closed || disc_.hasOpenSession()
                              ? disc_.sessionTracks(disc_.sessions.back().number).front()->number
                              : disc_.nextTrackNumber();
    // On a disc that can take more, the last track in the last session is the number the next
    // track would get.
    uint8_t lastInLast = closed ? disc_.tracks.back().number : disc_.nextTrackNumber();
    out[4] = sessions, out[5] = firstInLast, out[6] = lastInLast;
    out[7] = 0x20;  // unrestricted use
    out[8] = blank ? 0x00 : disc_.sessions.front().discType;
    if (closed) {
        // A complete disc reports both the lead-in start and the last possible lead-out as 0xFF.
        std::memset(out + 16, 0xFF, 8);
    } else {
        // A blank disc uses the lead-in start of its disc info; otherwise the next lead-in is
        // placed 4500 blocks before the next track's 150-block pregap.
        int32_t leadIn = blank ? disc_.info().leadInStart : disc_.nextTrackStart() - 150 - 4500;
        putAddress(out + 16, leadIn, true);
        putAddress(out + 20, disc_.capacity(), true);
    }
    return reply(r, out, sizeof out, be16(r.cdb + 7));
}

Result Recorder::readTrackInformation(Request& r) {
    // Address type in bits 0-1 of byte 1: 0 an LBA, 1 a track number, 2 a session number; type 3
    // finds nothing and is refused.
    uint8_t type = r.cdb[1] & 0x03;
    uint32_t value = be32(r.cdb + 2);
    const Track* t = nullptr;
    bool invisible = false;
    if (type == 1) {
        // Track 0xFF, or the next track number on a disc that can take more, means the invisible
        // track still to be written; numbers above 99 are looked up as 0.
        invisible = value == 0xFF || (value == disc_.nextTrackNumber() && disc_.writable());
        t = invisible ? nullptr : disc_.track(uint8_t(value > 99 ? 0 : value));
    } else if (type == 0) {
        int32_t lba = int32_t(value);
        t = disc_.place(lba).track;
        // An LBA in no track counts as the invisible track from the next track's pregap start on,
        // and only on a disc that can take more.
        invisible = !t && disc_.writable() && lba >= disc_.nextTrackStart() - 150;
    } else if (type == 2) {
        auto tracks = disc_.sessionTracks(uint8_t(value));
        t = tracks.empty() ? nullptr : tracks.front();
        invisible = !t && value == disc_.nextTrackSession() && disc_.writable();
    }
    // 0xFF names the invisible track even on a complete disc, which has none, so it is refused.
    if (invisible && !disc_.writable()) return Result::check(0x05, 0x24, 0x00);
    if (!t && !invisible) return Result::check(0x05, 0x24, 0x00);
    uint8_t out[36] = {};
    out[1] = 34;
    if (invisible) {
        // Bytes 8 and 12 both carry the next writable address; free blocks go in bytes 16 (free)
        // and 24 (track size).
        int32_t nwa = nextWritable();
        out[2] = disc_.nextTrackNumber();
        out[3] = disc_.nextTrackSession();
        out[6] = 0x40 | 0x0F;  // blank, data mode unknown
        out[7] = 0x01;         // next writable address valid
        putBe32(out + 8, uint32_t(nwa));
        putBe32(out + 12, uint32_t(nwa));
        putBe32(out + 16, uint32_t(disc_.freeBlocks()));
        putBe32(out + 24, uint32_t(disc_.freeBlocks()));
    } else {
        out[2] = t->number;
        out[3] = t->session;
        out[5] = t->control;
        // Data mode 1 or 2, or 0x0F for audio tracks.
        out[6] = t->mode == TrackMode::kMode1 ? 1 : t->mode == TrackMode::kMode2 ? 2 : 0x0F;
        out[7] = 0x02;  // last recorded address valid
        putBe32(out + 8, uint32_t(t->start));
        putBe32(out + 24, uint32_t(t->length));
        // Start at byte 8, length at byte 24 and the last recorded address (last block of the
        // track) at byte 28.
        putBe32(out + 28, uint32_t(t->end() - 1));
    }
    return reply(r, out, sizeof out, be16(r.cdb + 7));
}

Result Recorder::readBufferCapacity(Request& r) {
    uint8_t out[12] = {};
    out[1] = 10;
    putBe32(out + 4, buffer_.capacity());
    // Without real time the buffer always reports itself fully free.
    putBe32(out + 8, config_.realtime ? buffer_.freeBytes() : buffer_.capacity());
    return reply(r, out, sizeof out, be16(r.cdb + 7));
}

}  // namespace vexa::vdrive
