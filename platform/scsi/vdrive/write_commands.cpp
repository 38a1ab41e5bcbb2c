// Writing and blanking: SEND CUE SHEET and WRITE(10) in disc at once (with CD-TEXT in the
// lead-in), track at once, the vendor write 0xE1, SYNCHRONIZE CACHE, CLOSE TRACK/SESSION and
// BLANK. A recording changes the disc only when it is committed: at the end of the session
// (disc at once), of each track (track at once) or at fixation (vendor set); a test write
// checks everything and commits nothing.
#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/recorder.h"

namespace vexa::vdrive {

using scsi::Result;

namespace {

constexpr uint32_t kLeadInBlock = 96;           // R-W sub-channel bytes of one lead-in block
constexpr size_t kLeadInTextLimit = 64 * 1024;  // more than the largest CD-TEXT cycle

// Page 5 data block types the recorder writes in track at once.
struct BlockType {
    // The data block type code, matched against the low nibble of page 5 byte 4.
    uint8_t type;
    uint16_t hostBytes;
    // Where the host's bytes start inside the raw block: 16 follows the 12-byte sync and the
    // 4-byte header, and 24 adds the 8-byte mode 2 subheader.
    uint8_t dataOffset;
    TrackMode mode;
};
// A code missing from this table, such as 1 to 7, makes startTrackAtOnce refuse the write.
constexpr std::array<BlockType, 7> kBlockTypes{{
    {0, 2352, 0, TrackMode::kAudio},
    {8, 2048, 16, TrackMode::kMode1},
    {9, 2336, 16, TrackMode::kMode2},
    {10, 2048, 24, TrackMode::kMode2},
    {11, 2056, 16, TrackMode::kMode2},
    {12, 2324, 24, TrackMode::kMode2},
    {13, 2332, 16, TrackMode::kMode2},
}};

const BlockType* blockType(uint8_t type) {
    for (const BlockType& b : kBlockTypes)
        if (b.type == type) return &b;
    return nullptr;
}

const Result kSequenceError = Result::check(0x05, 0x2C, 0x00);
// Answered when another holder has the unit's recording lock.
const Result kLongWriteInProgress = Result::check(0x02, 0x04, 0x08);
// Invalid address for write: the block address is not where the recording continues, or it runs
// past its end.
const Result kBadWriteAddress = Result::check(0x05, 0x21, 0x02);
const Result kBadField = Result::check(0x05, 0x24, 0x00);
// Used for every failure of the sector store or of saving the disc model.
constexpr SenseCode kWriteError{0x03, 0x0C, 0x00};

// The packs found in lead-in R-W data: four 6-bit symbols make three bytes; the packs repeat,
// so collection stops where the first pack comes round again. Packs with a bad CRC are left out.
std::vector<uint8_t> packsFromLeadIn(const std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 4 <= symbols.size(); i += 4) {
        // Each 4 symbols carry 24 bits. For example, symbols 0x3F, 0, 0, 0 give the bytes 0xFC,
        // 0x00, 0x00.
        uint32_t v = uint32_t(symbols[i] & 0x3F) << 18 | uint32_t(symbols[i + 1] & 0x3F) << 12 |
                     uint32_t(symbols[i + 2] & 0x3F) << 6 | (symbols[i + 3] & 0x3F);
        bytes.push_back(uint8_t(v >> 16));
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    // CRC-16 with polynomial 0x1021, starting from 0, over the pack's first 16 bytes. The inverted
    // value must equal big-endian bytes 16-17.
    auto crcOk = [](const uint8_t* p) {
        uint16_t crc = 0;
        for (int i = 0; i < 16; ++i) {
            crc ^= uint16_t(p[i] << 8);
            for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
        return uint16_t(~crc) == be16(p + 16);
    };
    std::vector<uint8_t> packs;
    // Packs are 18 bytes long, and leftover bytes too few for a whole pack are dropped.
    for (size_t at = 0; at + 18 <= bytes.size(); at += 18) {
        const uint8_t* p = &bytes[at];
        if (!crcOk(p)) continue;
        // A new cycle is recognized when a pack's byte 2 equals byte 2 of the first pack kept.
        if (!packs.empty() && p[2] == packs[2]) break;  // the cycle starts again
        packs.insert(packs.end(), p, p + 18);
    }
    return packs;
}

}  // namespace

// Incompatible medium when the disc cannot be written, or when it is erasable and the unit is not
// configured as a rewriter.
std::optional<Result> Recorder::cannotWrite() const {
    bool rw = disc_.erasable();
    if (!disc_.writable() || (rw && !config_.rewriter)) return Result::check(0x05, 0x30, 0x05);
    return std::nullopt;
}

const Fault* Recorder::closingFault(FaultKind kind) const {
    for (const Fault& f : config_.faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

// Counts the blocks even in test or discard mode, which return before the store is touched.
// Otherwise the blocks go in chunks of at most 256: each chunk is reserved, built into raw blocks
// by fillRawBlocks, and then every kCorrupt fault inside it damages 64 bytes of its block. For
// example, 600 blocks go as 256, 256 and 88.
bool Recorder::storeBlocks(const uint8_t* data, int32_t lba, uint32_t count, uint32_t hostBytes,
                           TrackMode mode, uint8_t dataOffset) {
    blocksWritten_ += count;
    if (recording_.test || config_.discard) return true;
    while (count) {
        uint32_t n = std::min<uint32_t>(count, 256);
        uint8_t* raw = store_.reserve(lba, n);
        if (!raw) return false;
        fillRawBlocks(data, lba, n, hostBytes, mode, dataOffset, raw);
        for (const Fault& f : config_.faults) {
            if (f.kind != FaultKind::kCorrupt || f.block < lba || f.block >= lba + int64_t(n)) continue;
            uint8_t* block = raw + size_t(f.block - lba) * kRawBlock;
            for (size_t i = 100; i < 164; ++i) block[i] ^= 0x5A;  // silently damaged
        }
        data += size_t(n) * hostBytes, lba += int32_t(n), count -= n;
    }
    return true;
}

std::optional<Result> Recorder::feedBuffer(uint32_t blocks) {
    // Only in realtime mode. The buffer drains at 75 blocks per second times currentWriteSpeed(),
    // each block counted as kRawBlock bytes. If buffer_ cannot supply the blocks, the recording
    // aborts with the configured underrun sense.
    if (!config_.realtime) return std::nullopt;
    double rate = 75.0 * currentWriteSpeed() * kRawBlock;
    if (!buffer_.take(blocks * kRawBlock, rate))
        return abortRecording(underrunSense(config_.underrun));
    return std::nullopt;
}

// Drops the pending disc without saving it, so disc_ and the disc file keep their earlier state.
// The buffer and the recording state are reset.
Result Recorder::abortRecording(SenseCode sense) {
    store_.flush();
    buffer_.reset();
    recording_ = Recording{};
    return Result::check(sense.key, sense.asc, sense.ascq);
}

// Succeeds when recordingLock_ is acquired. A lock that is held elsewhere answers "long write in
// progress".
std::optional<Result> Recorder::startRecording() {
    if (recordingLock_.acquire()) return std::nullopt;
    return kLongWriteInProgress;
}

// A drive that runs out of data before the session's end fails the recording as an underrun
// would, and the session is gone: the blocks received are not committed.
Result Recorder::cutShort() {
    return abortRecording(underrunSense(config_.underrun));
}

// Blocks reach the disk before the model that refers to them. The store is opened if needed and
// synced, and only then is saveDisc run under the folder lock. With discard the store is skipped
// and the model records that no data was kept. Any failure aborts, leaving disc_ unchanged.
Result Recorder::commit(Disc disc) {
    if (!config_.discard && !store_.isOpen() && !store_.open(paths_.sectors))
        return abortRecording(kWriteError);
    if (!config_.discard && !store_.sync()) return abortRecording(kWriteError);
    if (config_.discard) disc.dataKept = false;
    {
        FolderLock lock(paths_.lock);
        if (!saveDisc(paths_, disc)) return abortRecording(kWriteError);
    }
    discStamp_ = fileStamp(paths_.disc);
    disc_ = std::move(disc);
    recording_ = Recording{};
    return Result::good();
}

Result Recorder::sendCueSheet(Request& r) {
    // The cue sheet's length is 24 bits in bytes 6-8.
    uint32_t length = be24(r.cdb + 6);
    if (length > r.length) return kBadField;
    // A session at once needs a session of its own: not while one is left open.
    if (writing() || (page5_[2] & 0x0F) != 2 || disc_.hasOpenSession()) return kSequenceError;
    if (auto refusal = cannotWrite()) return *refusal;
    auto cue = parseCueSheet(r.data, length, disc_.nextTrackNumber(), disc_.nextTrackSession(),
                             disc_.nextTrackStart(), disc_.capacity());
    // A cue sheet that does not parse, or one that carries lead-in CD-TEXT on a unit without
    // CD-TEXT support, is an invalid field in the parameter list.
    if (!cue || (cue->leadInText && !config_.cdText)) return Result::check(0x05, 0x26, 0x00);
    if (auto busy = startRecording()) return *busy;
    Recording rec;
    rec.kind = Recording::Kind::kDiscAtOnce;
    // Bit 4 of page 5 byte 2 is the test write bit.
    rec.test = page5_[2] & 0x10;
    rec.pending = disc_;
    Disc& d = rec.pending;
    // The cue's tracks and a new closed session, with page 5 byte 8 as its format, are added to a
    // copy of disc_. Nothing is saved until synchronizeCache commits it.
    d.tracks.insert(d.tracks.end(), cue->tracks.begin(), cue->tracks.end());
    d.sessions.push_back({disc_.nextTrackSession(), true, page5_[8]});
    // A multisession field of 3 leaves the disc appendable; any other value finalizes it.
    d.finalized = (page5_[3] >> 6) != 3;
    d.state = d.finalized ? DiscState::kClosed : DiscState::kAppendable;
    if (!cue->catalog.empty()) d.catalog = cue->catalog;
    // Writing must start at the first region and reach the lead-out before synchronizeCache will
    // commit.
    rec.cursor = cue->regions.front().from;
    rec.end = cue->leadOut;
    rec.cue = std::move(*cue);
    recording_ = std::move(rec);
    return Result::good(length);
}

Result Recorder::write10(Request& r) {
    // The address is in bytes 2-5 and the block count in bytes 7-8. Lead-in CD-TEXT blocks are
    // allowed on this path.
    return writeBlocks(r, int32_t(be32(r.cdb + 2)), be16(r.cdb + 7), true);
}

Result Recorder::vendorWrite(Request& r) {
    // The byte count is in bytes 6-9, and the command is only valid in session at once.
    uint32_t bytes = be32(r.cdb + 6);
    if (bytes > r.length) return kBadField;
    if (recording_.kind != Recording::Kind::kDiscAtOnce) return kSequenceError;
    if (!bytes) return Result::good();
    Recording& rec = recording_;
    // A single 96-byte write before anything else, while CD-TEXT is expected, is one lead-in
    // block. Its address, cursor - 151, lies before the first region, so writeBlocks collects it
    // as text.
    bool leadIn =
        rec.cue.leadInText && rec.cursor == rec.cue.regions.front().from && bytes == kLeadInBlock;
    if (leadIn) return writeBlocks(r, rec.cursor - 151, 1, true);
    size_t region = rec.region;
    while (region < rec.cue.regions.size() && !rec.cue.regions[region].form->hostBytes) ++region;
    if (region == rec.cue.regions.size()) return kBadWriteAddress;
    // The block size is that of the first region with host data, starting at rec.region. For
    // example, 4704 bytes in 2352-byte blocks make 2 blocks, written at the cursor or at that
    // region's start if it is later.
    uint32_t size = rec.cue.regions[region].form->hostBytes;
    if (bytes % size) return kBadField;
    return writeBlocks(r, std::max(rec.cursor, rec.cue.regions[region].from), bytes / size, false);
}

Result Recorder::writeBlocks(Request& r, int32_t lba, uint32_t count, bool leadInAllowed) {
    // With no recording under way, only write type 1 (track at once) starts one here, at this
    // address.
    if (!writing()) {
        if ((page5_[2] & 0x0F) != 1) return kSequenceError;
        Result started = startTrackAtOnce(lba);
        if (started.status != scsi::kStatusGood) return started;
    }
    if (!count) return Result::good();
    if (recording_.kind == Recording::Kind::kDiscAtOnce) {
        const CueLayout& cue = recording_.cue;
        // Lead-in R-W data is recognized by an address before the first region while the cursor
        // has not yet moved. Each block adds 96 bytes, and text past kLeadInTextLimit is dropped
        // while all bytes are still reported as used.
        if (leadInAllowed && cue.leadInText && lba < cue.regions.front().from &&
            recording_.cursor == cue.regions.front().from) {
            if (uint64_t(count) * kLeadInBlock > r.length) return kBadField;
            auto& text = recording_.leadInText;
            size_t room = kLeadInTextLimit - text.size();
            text.insert(text.end(), r.data, r.data + std::min<size_t>(room, count * kLeadInBlock));
            return Result::good(count * kLeadInBlock);
        }
        return writeCueRegions(r, lba, count);
    }
    return writeTrack(r, lba, count);
}

Result Recorder::writeCueRegions(Request& r, int32_t lba, uint32_t count) {
    Recording& rec = recording_;
    const auto& regions = rec.cue.regions;
    // Moves past regions already filled and past regions with no host data. The cursor jumps to
    // the end of the latter, because the recorder makes them itself.
    auto skipMade = [&] {  // regions the recorder fills itself
        while (rec.region < regions.size() &&
               (rec.cursor >= regions[rec.region].to || !regions[rec.region].form->hostBytes)) {
            if (!regions[rec.region].form->hostBytes) rec.cursor = regions[rec.region].to;
            ++rec.region;
        }
    };
    skipMade();
    // When CD-TEXT was collected and the host jumps straight to track 1's index 1, the pregap is
    // made first, after which the cursor equals lba.
    bool pregapLeftToRecorder = !rec.leadInText.empty() && rec.cursor == regions.front().from &&
                                lba == rec.cue.tracks.front().start;
    if (pregapLeftToRecorder && !makeFirstPregap()) return abortRecording(kWriteError);
    if (lba != rec.cursor || lba + int64_t(count) > rec.end) return kBadWriteAddress;
    // Check the whole command before anything is kept.
    uint64_t need = 0;
    for (size_t i = rec.region, left = count; left; ++i) {
        if (i >= regions.size() || !regions[i].form->hostBytes) return kBadWriteAddress;
        int32_t from = std::max(regions[i].from, lba);
        size_t n = std::min<size_t>(left, size_t(regions[i].to - from));
        need += n * regions[i].form->hostBytes;
        left -= n;
    }
    if (need > r.length) return kBadField;
    // Faults and the buffer are checked only after the whole command is known to fit, so a
    // rejected write stores nothing.
    if (auto fault = faultAt(lba, count, true)) return *fault;
    if (auto underrun = feedBuffer(count)) return *underrun;
    const uint8_t* data = r.data;
    while (count) {
        const CueRegion& region = regions[rec.region];
        uint32_t n = std::min<uint32_t>(count, uint32_t(region.to - rec.cursor));
        const DataForm& form = *region.form;
        if (!storeBlocks(data, rec.cursor, n, form.hostBytes, form.mode, form.dataOffset))
            return abortRecording(kWriteError);
        data += size_t(n) * form.hostBytes, rec.cursor += int32_t(n), count -= n;
        skipMade();
    }
    // The reply reports the bytes used, which may be fewer than the transfer length.
    return Result::good(uint32_t(need));
}

// After a CD-TEXT lead-in the host may go on at the first track's index 1 (the engine does):
// the recorder then makes the first pregap itself, blocks of zeros in the pregap's form. A host
// that sends the pregap, as MMC has it, is served as well.
bool Recorder::makeFirstPregap() {
    Recording& rec = recording_;
    const auto& regions = rec.cue.regions;
    const int32_t start = rec.cue.tracks.front().start;
    std::vector<uint8_t> zeros;
    // Fills from the cursor to track 1's start one region at a time, storing only regions that
    // carry host data. rec.region moves on only when a region's end is reached, so a pregap that
    // ends inside a region leaves the rest of that region for the host.
    while (rec.cursor < start && rec.region < regions.size()) {
        const CueRegion& region = regions[rec.region];
        const DataForm& form = *region.form;
        const int32_t to = std::min(region.to, start);
        // max(0, …) keeps n at 0 if the cursor is already past this region's limit.
        const uint32_t n = uint32_t(std::max(0, to - rec.cursor));
        zeros.assign(size_t(n) * form.hostBytes, 0);
        if (form.hostBytes &&
            !storeBlocks(zeros.data(), rec.cursor, n, form.hostBytes, form.mode, form.dataOffset))
            return false;
        rec.cursor = to;
        if (to == region.to) ++rec.region;
    }
    return true;
}

Result Recorder::startTrackAtOnce(int32_t lba) {
    if (auto refusal = cannotWrite()) return *refusal;
    // The low nibble of page 5 byte 4 selects the block type.
    const BlockType* type = blockType(page5_[4] & 0x0F);
    if (!type) return kSequenceError;
    // The write must begin exactly at the next track's start.
    if (lba != disc_.nextTrackStart()) return kBadWriteAddress;
    if (auto busy = startRecording()) return *busy;
    Recording rec;
    rec.kind = Recording::Kind::kTrackAtOnce;
    rec.test = page5_[2] & 0x10;
    rec.pending = disc_;
    Track& t = rec.track;
    t.number = disc_.nextTrackNumber();
    t.session = disc_.nextTrackSession();
    t.mode = type->mode;
    t.control = uint8_t((page5_[3] & 0x03) | (type->mode == TrackMode::kAudio ? 0 : kControlData));
    t.start = lba;
    // In an open session the pregap begins where the previous track's area ends. The first track
    // of a session gets the 150-block pregap before its start.
    t.pregapStart = disc_.hasOpenSession() ? disc_.tracks.back().areaEnd() : lba - 150;
    t.pregapRecorded = false;  // the recorder writes the pause itself
    t.runOut = 2;
    t.length = 0;
    rec.trackOpen = true;
    rec.blockSize = type->hostBytes;
    rec.dataOffset = type->dataOffset;
    rec.cursor = lba;
    recording_ = std::move(rec);
    return Result::good();
}

Result Recorder::writeTrack(Request& r, int32_t lba, uint32_t count) {
    Recording& rec = recording_;
    if (!rec.trackOpen) return kSequenceError;
    uint64_t need = uint64_t(count) * rec.blockSize;
    // Vendor tracks are bounded by the end announced in 0xB3; track at once is bounded by the
    // disc's capacity. Each write must continue exactly at the cursor.
    int64_t limit = rec.kind == Recording::Kind::kVendorTrack ? rec.track.end() : disc_.capacity();
    if (lba != rec.cursor || lba + int64_t(count) > limit) return kBadWriteAddress;
    if (need > r.length) return kBadField;
    if (auto fault = faultAt(lba, count, true)) return *fault;
    if (auto underrun = feedBuffer(count)) return *underrun;
    if (!storeBlocks(r.data, lba, count, rec.blockSize, rec.track.mode, rec.dataOffset))
        return abortRecording(kWriteError);
    rec.cursor += int32_t(count);
    return Result::good(uint32_t(need));
}

// Ends the track being written at once: it gets its run-out, and its session stays open.
Result Recorder::finishOpenTrack() {
    Recording& rec = recording_;
    // Any other recording kind, or no recording at all, returns good without changes.
    if (rec.kind != Recording::Kind::kTrackAtOnce) return Result::good();
    int32_t written = rec.cursor - rec.track.start;
    // A track with no blocks, or a test write, just ends the recording.
    if (!written || rec.test) {
        recording_ = Recording{};
        return Result::good();
    }
    buffer_.drain();
    Disc d = rec.pending;
    rec.track.length = written;
    d.tracks.push_back(rec.track);
    // The session is left open, so later tracks join it until CLOSE SESSION.
    if (!d.hasOpenSession()) d.sessions.push_back({rec.track.session, false, page5_[8]});
    d.state = DiscState::kAppendable;
    return commit(std::move(d));
}

Result Recorder::synchronizeCache(Request& r) {
    // Bit 1 of byte 1 is IMMED.
    const bool immediate = r.cdb[1] & 0x02;
    if (immediate && closingFault(FaultKind::kNoImmediate)) return kBadField;
    if (closingFault(FaultKind::kSyncError)) return abortRecording(kWriteError);
    if (const Fault* drain = closingFault(FaultKind::kDrain); drain && immediate)
        drainingAnswers_ = uint32_t(std::max(drain->block, 0));
    switch (recording_.kind) {
        case Recording::Kind::kTrackAtOnce:
            return finishOpenTrack();
        case Recording::Kind::kDiscAtOnce:
            // A session at once that stops before the lead-out is aborted, and nothing is
            // committed.
            if (recording_.cursor < recording_.end) return cutShort();
            buffer_.drain();
            if (recording_.test) {
                recording_ = Recording{};
                return Result::good();
            }
            if (!recording_.leadInText.empty())
                recording_.pending.cdText = packsFromLeadIn(recording_.leadInText);
            return commit(recording_.pending);
        default:
            break;
    }
    // With no session at once or track at once to finish, including a vendor session, the command
    // only flushes the store.
    if (!store_.flush()) return Result::check(kWriteError.key, kWriteError.asc, kWriteError.ascq);
    return Result::good();
}

Result Recorder::closeTrackSession(Request& r) {
    uint8_t function = r.cdb[2] & 0x07;
    // Function 1 closes the track and 2 closes the session; every other function is an invalid
    // field.
    if (function != 1 && function != 2) return kBadField;
    if (recording_.kind == Recording::Kind::kDiscAtOnce) return kSequenceError;
    if (function == 2 && closingFault(FaultKind::kCloseError)) return Result::check(0x03, 0x3B, 0x0F);
    Result closed = finishOpenTrack();
    // Closing a track stops after finishOpenTrack. Closing a session when none is open succeeds
    // without committing.
    if (closed.status != scsi::kStatusGood || function == 1 || !disc_.hasOpenSession())
        return closed;
    Disc d = disc_;
    d.sessions.back().closed = true;
    // As in SEND CUE SHEET, a multisession field of 3 keeps the disc appendable.
    d.finalized = (page5_[3] >> 6) != 3;
    d.state = d.finalized ? DiscState::kClosed : DiscState::kAppendable;
    return commit(std::move(d));
}

Result Recorder::blank(Request& r) {
    // Type 0 is a full blank and type 1 a minimal blank; bit 4 of byte 1 is IMMED.
    uint8_t type = r.cdb[1] & 0x07;
    bool immediate = r.cdb[1] & 0x10;
    if (type > 1) return kBadField;
    if (writing()) return kSequenceError;
    if (!disc_.erasable() || !config_.rewriter) return Result::check(0x05, 0x30, 0x05);
    if (auto busy = startRecording()) return *busy;
    // The blank disc's model goes first: it needs no blocks, so the old blocks may stay until
    // they are dropped, and a stop between the two steps leaves a blank disc.
    Result done = commit(Disc::blank(disc_.media));
    if (done.status != scsi::kStatusGood) return done;
    crashPoint("blank: disc model committed");
    if (store_.isOpen() && !store_.clear()) return Result::check(0x03, 0x0C, 0x00);
    play_ = Play::kNone;
    // Without realtime mode the blank takes readyDelayMs, doubled for a full blank.
    auto length = std::chrono::milliseconds(config_.readyDelayMs * (type == 0 ? 2 : 1));
    if (config_.realtime) {
        // Example: a minimal blank at write speed factor 4 takes 4500 * 1000 / (75 * 4) = 15000
        // ms.
        int32_t blocks = type == 0 ? disc_.capacity() : 4500;
        length = std::chrono::milliseconds(blocks * 1000 / (75 * currentWriteSpeed()));
    }
    // Without IMMED the command waits the whole time. With IMMED it returns at once, and
    // blankDoneAt_ marks when the blank ends.
    if (!immediate) {
        std::this_thread::sleep_for(length);
        return Result::good();
    }
    blankLength_ = length;
    blankDoneAt_ = Clock::now() + length;
    return Result::good();
}

}  // namespace vexa::vdrive
