/*
 * Implements the standard recorder protocol from a family's traits row. Each call builds commands
 * from the session's flags, track records and pregaps and runs them through the unit's io.
 * address_ holds the next block to write and advances with every successful write. A writer calls
 * prepareSession, then startTrack, writeNode for each node and closeTrack for each track.
 * Family2101Protocol replaces only the settling after a cache flush, and makeRecorderProtocol
 * picks among the implementations from the traits. Every instance reads one shared ProtocolTiming.
 */
#include "engine/src/recorder_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/cd_text.h"
#include "engine/src/cue_sheet.h"
#include "engine/src/mode_parameters.h"
#include "engine/src/track_list.h"
#include "engine/src/unit_queries.h"
#include "engine/src/track_read.h"

namespace vexa::xv {
namespace {

constexpr uint32_t kShortenedMode2Bytes = 2332;
// Pregaps are sent in chunks of at most this many blocks.
constexpr uint16_t kPregapChunk = 16;
// Buffer waiting continues while free space is at most 32 audio blocks, that is 32*2352 = 75264
// bytes.
constexpr uint32_t kBufferFreeBlocks = 32;
// Control byte carried by every write except a node that ends the track or session.
constexpr uint8_t kLinkControl = 0x80;

constexpr uint32_t kInvalidField = packSense(0x05, 0x24, 0x00);
constexpr uint32_t kSequenceError = packSense(0x05, 0x2C, 0x00);
// Compared against the low 16 bits of the packed sense only.
constexpr uint32_t kSessionFixationError = 0x3B0F;  // code and qualifier, any key
constexpr uint32_t kEndOfMediumClosing = 0x8000;

// Masks off the qualifier, so any qualifier under this key and code counts as not ready.
bool notReady(uint32_t sense) {
    return (sense & 0xFFFF00) == packSense(0x02, 0x04, 0x00);
}

// Page 5 fields.
constexpr uint8_t kWriteTypeTrackAtOnce = 1, kWriteTypeSessionAtOnce = 2;
constexpr uint8_t kTestWriteBit = 0x10;
constexpr uint8_t kDataTrackMode = 0x04;
constexpr uint8_t kMultiSession = 0xC0;
constexpr uint8_t kSessionXa = 0x20;
constexpr uint8_t kRawBlockType = 0, kMode1BlockType = 8;

uint8_t blockTypeOf(const Track& t) {
    // Any mode other than 0 or 1 maps to 13.
    return t.mode == 0 ? kRawBlockType : t.mode == 1 ? kMode1BlockType : 13;
}

// Data tracks carry only the data bit; audio tracks carry pre-emphasis and copy permission.
uint8_t trackModeOf(const Track& t) {
    if (t.mode != 0) return kDataTrackMode;
    return uint8_t((t.preEmphasis ? 0x1 : 0) | (t.copyPermitted ? 0x2 : 0));
}

// Keeps two decimal digits: 12 gives 0x12, and 123 gives 0x23.
uint8_t bcd(int32_t n) {
    return uint8_t(n / 10 % 10 << 4 | n % 10);
}

// A pregap block of a data track: "TDI", 1, "P", 1, the track number in BCD three times,
// 0x80 and three 0xFF at the start of the user data.
void markPregapBlock(uint8_t* block, const Track& t, int32_t number) {
    const uint8_t n = bcd(number);
    const uint8_t mark[13] = {'T', 'D', 'I', 0x01, 'P', 0x01, n, n, n, 0x80, 0xFF, 0xFF, 0xFF};
    // In mode 2 blocks the mark begins 8 bytes in.
    std::memcpy(block + (t.mode == 2 ? 8 : 0), mark, sizeof mark);
}

// With kMinus150, 1000 becomes 850. With kZeroIsMinus150, only 0 changes, to -150.
int32_t adjustNextWritable(int32_t address, AddressAdjust how) {
    switch (how) {
        case AddressAdjust::kMinus150:
            return address - kStandardPregap;
        case AddressAdjust::kZeroIsMinus150:
            return address == 0 ? -kStandardPregap : address;
        case AddressAdjust::kNone:
            break;
    }
    return address;
}

// Family 2101 settles after SYNCHRONIZE CACHE with its own sequence of polls.
class Family2101Protocol : public RecorderProtocol {
  public:
    using RecorderProtocol::RecorderProtocol;

  protected:
    // Flushes without the flag and without flushCache's fallback or sense tolerance. It then runs
    // two unchecked TEST UNIT READYs, pauses, polls READ DISC INFORMATION and runs two more. The
    // result is the last poll's.
    int32_t syncAndSettle() override {
        const ProtocolTiming& timing = protocolTiming();
        if (int32_t r = io_.run(synchronizeCache(false)); r != XV_OK) return r;
        sync::sleepMs(timing.shortPauseMs);
        for (int i = 0; i < 2; ++i) io_.run(testUnitReady());
        sync::sleepMs(timing.settlePauseMs);
        uint8_t answer[kDiscInformationBytes];
        int32_t r = XV_OK;
        for (uint32_t i = 0; i < timing.readinessAttempts; ++i) {
            if ((r = io_.run(readDiscInformation(answer))) == XV_OK) break;
            sync::sleepMs(timing.readinessIntervalMs);
        }
        for (int i = 0; i < 2; ++i) io_.run(testUnitReady());
        return r;
    }
};

}  // namespace

ProtocolTiming& protocolTiming() {
    // Function-local static: one instance shared by every protocol, which tests change in place.
    static ProtocolTiming timing;
    return timing;
}

uint32_t sourceBlockBytes(const Track& t, uint32_t flags, const FamilyTraits& traits) {
    if (t.mode == 0) return kAudioBlockBytes;
    if (t.mode == 1) return kMode1BlockBytes;
    // For example, a mode 2 track in track at once, not comparing, on a family without
    // mode2Unshortened gives 2332. Disc at once and compare passes keep 2336.
    const bool shortened = (flags & XV_FLAG_TAO) && !(flags & XV_FLAG_COMPARE) && !traits.mode2Unshortened;
    return shortened ? kShortenedMode2Bytes : kMode2BlockBytes;
}

RecorderProtocol::RecorderProtocol(UnitIo io, Session& session, int32_t quirks)
    : io_(io), session_(session), traits_(traitsOf(io.unit.family)), quirks_(quirks) {}

bool RecorderProtocol::discAtOnce() const {
    return (session_.operation.flags & XV_FLAG_DAO) != 0;
}

bool RecorderProtocol::testWrite() const {
    return (session_.operation.flags & XV_FLAG_TEST) != 0;
}

// Reads the current page and changes only its own bits. It keeps the top three bits of byte 2, bit
// 0x10 of byte 3 and the high nibble of byte 4, then writes the page back at the same length. The
// session format in byte 8 follows this track in track at once, or the session's first track to
// write otherwise.
int32_t RecorderProtocol::setWriteParameters(int32_t track, bool trackAtOnce) {
    WriteParametersBlock block;
    uint16_t length = 0;
    if (int32_t r = senseWriteParameters(io_, block, &length); r != XV_OK) return r;
    uint8_t* page = &block[kWriteParametersHeader];
    const Track& t = session_.tracks[size_t(track)];
    const int32_t first = trackAtOnce ? track : session_.firstTrackToWrite;
    const bool open = leavesSessionOpen(session_, track);
    page[2] = uint8_t((page[2] & 0xE0) | (testWrite() ? kTestWriteBit : 0) |
                      (trackAtOnce ? kWriteTypeTrackAtOnce : kWriteTypeSessionAtOnce));
    page[3] = uint8_t((open ? kMultiSession : 0) | (page[3] & 0x10) | trackModeOf(t));
    page[4] = uint8_t((page[4] & 0xF0) | blockTypeOf(t));
    page[8] = session_.tracks[size_t(first)].mode == 2 ? kSessionXa : 0x00;
    if (trackAtOnce && !(quirks_ & quirk::kTrackAtOnceLoses150)) {
        // Announces 150 when the track has any pregap, otherwise 0.
        putBe16(&page[14], uint16_t(session_.pregaps[size_t(track)] > 0 ? kStandardPregap : 0));
    }
    return io_.run(modeSelect10(block.data(), length));
}

int32_t RecorderProtocol::setSpeed() {
    return io_.run(setCdSpeed(session_.operation.speed));
}

int32_t RecorderProtocol::calibrate(Calibration how) {
    switch (how) {
        case Calibration::kOpc:
            return io_.run(sendOpcInformation());
        case Calibration::kEmptyWrite:
            // The empty-write calibration is a zero-block WRITE(10) at the current address.
            return io_.run(write10(uint32_t(address_), 0, nullptr, 0));
        case Calibration::kNone:
            break;
    }
    return XV_OK;
}

int32_t RecorderProtocol::readNextWritable(int32_t* address) {
    uint8_t answer[kTrackInformationBytes] = {};
    if (int32_t r = io_.run(readTrackInformation(kInvisibleTrack, answer)); r != XV_OK) return r;
    *address = int32_t(be32(answer, 12));
    return XV_OK;
}

// The write parameters of the track announced as a data track (copy and fixed-packet bits
// cleared), in the write type the family answers its next writable address for.
int32_t RecorderProtocol::probeDataTrackStart(int32_t track, int32_t* start) {
    WriteParametersBlock block;
    uint16_t length = 0;
    if (int32_t r = senseWriteParameters(io_, block, &length); r != XV_OK) return r;
    uint8_t* page = &block[kWriteParametersHeader];
    const bool trackAtOnce = traits_.probesDataTrackAtOnce;
    page[2] = uint8_t((page[2] & 0xE0) | (testWrite() ? kTestWriteBit : 0) |
                      (trackAtOnce ? kWriteTypeTrackAtOnce : kWriteTypeSessionAtOnce));
    page[3] = uint8_t((leavesSessionOpen(session_, track) ? kMultiSession : 0) | kDataTrackMode);
    // Mode 1 block type when probing in track at once, raw otherwise.
    page[4] = uint8_t((page[4] & 0xF0) | (trackAtOnce ? kMode1BlockType : kRawBlockType));
    page[8] = session_.tracks[size_t(track)].mode == 2 ? kSessionXa : 0x00;
    if (int32_t r = io_.run(modeSelect10(block.data(), length)); r != XV_OK) return r;
    int32_t next = 0;
    if (int32_t r = readNextWritable(&next); r != XV_OK) return r;
    *start = adjustNextWritable(next, traits_.nextWritable) + kStandardPregap;
    return XV_OK;
}

int32_t RecorderProtocol::prepareSession(int32_t first) {
    // Track at once and compare passes send nothing here.
    if (!discAtOnce() || (session_.operation.flags & XV_FLAG_COMPARE)) return XV_OK;
    const bool scsi = io_.unit.bus == kBusScsi;
    if (int32_t r = setWriteParameters(first, false); r != XV_OK) return r;
    if (int32_t r = setSpeed(); r != XV_OK) return r;
    // Pre-address OPC runs only on SCSI, in a real write, for families that ask for it.
    if (!testWrite() && scsi && traits_.calibrationBeforeAddress) {
        if (int32_t r = calibrate(Calibration::kOpc); r != XV_OK) return r;
    }
    int32_t next = 0;
    if (int32_t r = readNextWritable(&next); r != XV_OK) return r;
    // The cue sheet is built from this address, so it must be read before buildCueSheet.
    address_ = adjustNextWritable(next, traits_.nextWritable);
    std::vector<uint8_t> cue = buildCueSheet({session_, first, address_, traits_, writesCdText()});
    // The count passed is the cue sheet's size in 8-byte entries.
    if (int32_t r = io_.run(sendCueSheet(cue.data(), uint32_t(cue.size() / 8))); r != XV_OK) return r;
    if (testWrite()) return XV_OK;
    const Calibration after = traits_.discAtOnceCalibration;
    // OPC after the cue sheet is skipped off SCSI; other calibrations still run.
    if (after == Calibration::kOpc && !scsi) return XV_OK;
    return calibrate(after);
}

int32_t RecorderProtocol::startTrack(int32_t track, bool firstOfSession) {
    // In disc at once, the first track's pregap is skipped over, never sent, when the lead-in
    // carries CD-TEXT or the family wants an empty vendor write first. A negative pregap counts as
    // 0.
    if (discAtOnce()) {
        if (firstOfSession && writesCdText()) {
            address_ += std::max(session_.pregaps[size_t(track)], 0);  // the recorder's pregap
            return writeCdTextLeadIn();
        }
        if (firstOfSession && traits_.emptyVendorWriteFirst) {
            address_ += std::max(session_.pregaps[size_t(track)], 0);
            return io_.run(vendorWrite(nullptr, 0));
        }
        return writePregap(track);
    }
    // Track at once sets parameters per track, and takes the start address from the recorder each
    // time.
    if (traits_.rezeroBeforeTrackAtOnce) {
        if (int32_t r = io_.run(rezeroUnit()); r != XV_OK) return r;
    }
    if (int32_t r = setWriteParameters(track, true); r != XV_OK) return r;
    if (int32_t r = setSpeed(); r != XV_OK) return r;
    if (int32_t r = readNextWritable(&address_); r != XV_OK) return r;
    // Calibration happens only before a session's first track, and never in a test write.
    if (firstOfSession && !testWrite()) return calibrate(traits_.trackAtOnceCalibration);
    return XV_OK;
}

int32_t RecorderProtocol::writePregap(int32_t track) {
    const Track& t = session_.tracks[size_t(track)];
    const int32_t pregap = session_.pregaps[size_t(track)];
    if (pregap < 1) return XV_OK;
    // The recorder writes this pregap itself, so only the address moves.
    if (recorderMakesPregap(t, pregap, traits_)) {
        address_ += pregap;
        return XV_OK;
    }
    const uint32_t blockBytes = sourceBlockBytes(t, session_.operation.flags, traits_);
    std::vector<uint8_t> zeros(size_t(blockBytes) * kPregapChunk, 0);
    // For audio tracks the marked copy stays all zeros.
    std::vector<uint8_t> marked = zeros;
    for (uint16_t i = 0; i < kPregapChunk; ++i) {
        if (t.mode != 0) markPregapBlock(&marked[size_t(i) * blockBytes], t, track + 1);
    }
    // Long data pregaps begin with 75 zero blocks. A 200-block pregap that counts as long sends
    // zeros as 16,16,16,16,11, then marked blocks as seven 16s and one 13.
    int32_t leadingZeros = t.mode != 0 && pregap >= kLongDataPregap ? 75 : 0;
    for (int32_t left = pregap; left > 0;) {
        const bool zero = leadingZeros > 0;
        // n never passes the remaining zero blocks, so the switch to marked blocks lands exactly
        // at block 75.
        const uint16_t n = uint16_t(std::min<int32_t>({left, kPregapChunk, zero ? leadingZeros : kPregapChunk}));
        uint8_t* data = zero ? zeros.data() : marked.data();
        if (int32_t r = sendBlocks(data, n * blockBytes, n, kLinkControl); r != XV_OK) return r;
        left -= n;
        if (zero) leadingZeros -= n;
        sync::sleepMs(protocolTiming().pregapPauseMs);
    }
    return XV_OK;
}

int32_t RecorderProtocol::runUntilReady(const Cdb& cdb, uint32_t retryMs) {
    const uint32_t began = sync::tickCount();
    for (;;) {
        const int32_t r = io_.run(cdb);
        // Retries only for a not-ready sense, and only when a retry interval is set. The elapsed
        // time uses unsigned tick subtraction.
        if (r == XV_OK || retryMs == 0 || !notReady(io_.lastSense())) return r;
        if (sync::tickCount() - began > protocolTiming().retryLimitMs) return r;
        sync::sleepMs(retryMs);
    }
}

void RecorderProtocol::waitForBufferSpace() {
    if (!traits_.bufferWaitBeforeWrite) return;
    const uint32_t began = sync::tickCount();
    uint8_t answer[kBufferCapacityBytes] = {};
    // Stops on a failed read, on free bytes (read from bytes 8..11) above the threshold, or at the
    // time limit. The write proceeds in every case.
    while (io_.run(readBufferCapacity(answer)) == XV_OK &&
           be32(answer, 8) <= kBufferFreeBlocks * kAudioBlockBytes &&
           sync::tickCount() - began < protocolTiming().retryLimitMs) {
        sync::sleepMs(protocolTiming().bufferPollMs);
    }
}

bool RecorderProtocol::writesCdText() const {
    return discAtOnce() && !(session_.operation.flags & XV_FLAG_COMPARE) &&
           io_.unit.cdTextWrite && !cdtext::packsOf(session_.cdText).empty() &&
           session_.layout.leadInLength > 0;
}

int32_t RecorderProtocol::writeCdTextLeadIn() {
    const auto packs = cdtext::packsOf(session_.cdText);
    const int32_t length = session_.layout.leadInLength;
    // With a lead-in of 3000 blocks, block 0 goes to -3150 and the last to -151, just ahead of the
    // 150-block pregap.
    for (int32_t i = 0; i < length; ++i) {
        auto rw = cdtext::leadInBlock(packs, size_t(i));
        const auto bytes = uint32_t(rw.size());
        // Only the vendor write waits for buffer room.
        if (traits_.vendorCdTextWrite) waitForBufferSpace();
        const Cdb cdb = traits_.vendorCdTextWrite
                            ? vendorWrite(rw.data(), bytes)
                            : write10(uint32_t(i - length - kStandardPregap), 1, rw.data(), bytes);
        if (int32_t r = io_.run(cdb); r != XV_OK) return r;
    }
    return XV_OK;
}

int32_t RecorderProtocol::sendBlocks(uint8_t* data, uint32_t bytes, uint16_t blocks, uint8_t control) {
    const WriteMethod method = discAtOnce() ? traits_.discAtOnceWrite : traits_.trackAtOnceWrite;
    waitForBufferSpace();
    const uint32_t retry = discAtOnce() ? traits_.notReadyRetryMsDiscAtOnce : traits_.notReadyRetryMsTrackAtOnce;
    const Cdb cdb = method == WriteMethod::kVendorWrite
                        ? vendorWrite(data, bytes)
                        : write10(uint32_t(address_), blocks, data, bytes,
                                  method == WriteMethod::kWrite10LinkControl ? control : 0);
    const int32_t r = runUntilReady(cdb, retry);
    if (r == XV_OK) address_ += blocks;
    // A write that fails by a lost stream or by the medium ends the recorder's part with what
    // its sense says (-25, -26, -27), so the host learns of an underrun from the result itself;
    // other failures keep the command's error.
    return r == XV_ERR_COMMAND ? classifySense(io_.unit, io_.slot.command.sense.data()) : r;
}

int32_t RecorderProtocol::writeNode(const NodeBlocks& node) {
    const bool last = discAtOnce() ? node.lastOfSession : node.lastOfTrack;
    // The node ending the session (disc at once) or the track (track at once) goes without link
    // control.
    return sendBlocks(node.data, node.bytes, node.blocks, last ? 0 : kLinkControl);
}

int32_t RecorderProtocol::waitUntilReady() {
    const ProtocolTiming& timing = protocolTiming();
    uint8_t answer[kDiscInformationBytes];
    int32_t r = XV_OK;
    for (uint32_t i = 0; i < timing.readinessAttempts; ++i) {
        // The first attempt is immediate. With the defaults, 120 attempts at 2000 ms span about
        // four minutes, and the last failure is returned.
        if (i > 0) sync::sleepMs(timing.readinessIntervalMs);
        r = io_.run(traits_.readinessByTestUnitReady ? testUnitReady() : readDiscInformation(answer));
        if (r == XV_OK) return r;
    }
    return r;
}

int32_t RecorderProtocol::flushCache() {
    int32_t r = io_.run(synchronizeCache(true));
    // A rejected field retries the flush without the flag.
    if (r != XV_OK && io_.lastSense() == kInvalidField) r = io_.run(synchronizeCache(false));
    if (r == XV_OK) return r;
    const uint32_t sense = io_.lastSense();
    // A sequence error or not-ready sense after the flush counts as success.
    return sense == kSequenceError || notReady(sense) ? XV_OK : r;
}

int32_t RecorderProtocol::syncAndSettle() {
    if (int32_t r = flushCache(); r != XV_OK) return r;
    return waitUntilReady();
}

int32_t RecorderProtocol::resetTestBit() {
    WriteParametersBlock block;
    uint16_t length = 0;
    if (int32_t r = senseWriteParameters(io_, block, &length); r != XV_OK) return r;
    // Clears only the test-write bit and keeps the rest of the page.
    block[kWriteParametersHeader + 2] &= uint8_t(~kTestWriteBit);
    return io_.run(modeSelect10(block.data(), length));
}

int32_t RecorderProtocol::closeSession() {
    const int32_t r = io_.run(xv::closeSession(traits_.closeSessionImmediate));
    if (r == XV_OK) return r;
    const uint32_t code = io_.lastSense() & 0xFFFF;
    // These two codes become XV_ERR_CLOSE; any other failure keeps the command's result.
    return code == kSessionFixationError || code == kEndOfMediumClosing ? XV_ERR_CLOSE : r;
}

int32_t RecorderProtocol::closeTrack(int32_t, bool lastOfSession) {
    if (int32_t r = syncAndSettle(); r != XV_OK) return r;
    // The rezero's result is ignored.
    if (testWrite() && traits_.rezeroAfterTestWrite) io_.run(rezeroUnit());
    if (lastOfSession) {
        const bool reset = traits_.testBitReset == TestBitReset::kAfterEverySession ||
                           (traits_.testBitReset == TestBitReset::kAfterTestSession && testWrite());
        if (reset) {
            if (int32_t r = resetTestBit(); r != XV_OK) return r;
        }
    }
    // Only track at once closes the session here, and never in a test write or when the session is
    // to stay open.
    const bool closing = !discAtOnce() && lastOfSession && !testWrite() &&
                         !(session_.operation.flags & XV_FLAG_LEAVE_OPEN);
    if (!closing) return XV_OK;
    if (int32_t r = closeSession(); r != XV_OK) return r;
    sync::sleepMs(protocolTiming().afterClosePauseMs);
    return waitUntilReady();
}

std::unique_ptr<RecorderProtocol> makeRecorderProtocol(UnitIo io, Session& session, int32_t quirks) {
    // Checked first, so a family with both traits gets the vendor protocol.
    if (traitsOf(io.unit.family).vendorCommandSet) return makeFamily2300Protocol(io, session, quirks);
    if (traitsOf(io.unit.family).ownClosingSequence)
        return std::make_unique<Family2101Protocol>(io, session, quirks);
    return std::make_unique<RecorderProtocol>(io, session, quirks);
}

}  // namespace vexa::xv
