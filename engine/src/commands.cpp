/*
 * Builds each command block for the recorder: the opcode and fields are packed big-endian into a
 * zeroed 16-byte array, and each block is paired with its data direction, buffer, byte count and
 * time-out. The shared helpers in, out and make fill these in the same way for every command.
 * Builders never run a command; callers pass the Cdb to the transport's execute. The v2300
 * builders use the same Cdb form with their own opcodes.
 */
#include "engine/src/commands.h"

#include "engine/src/bytes.h"

namespace vexa::xv {
namespace {

// Time-outs are given in seconds and carried as milliseconds.
constexpr uint32_t seconds(uint32_t s) {
    return s * 1000;
}

// The bytes array starts zeroed, so each builder sets only the fields it needs.
Cdb make(uint8_t opcode, uint8_t length, uint32_t timeoutMs, Direction direction = Direction::kNone,
         uint8_t* buffer = nullptr, uint32_t dataLength = 0) {
    Cdb c;
    c.bytes[0] = opcode;
    c.length = length;
    c.timeoutMs = timeoutMs;
    c.direction = direction;
    c.buffer = buffer;
    c.dataLength = dataLength;
    return c;
}

Cdb in(uint8_t opcode, uint8_t length, uint32_t timeoutMs, uint8_t* buffer, uint32_t dataLength) {
    return make(opcode, length, timeoutMs, Direction::kIn, buffer, dataLength);
}

Cdb out(uint8_t opcode, uint8_t length, uint32_t timeoutMs, uint8_t* data, uint32_t dataLength) {
    return make(opcode, length, timeoutMs, Direction::kOut, data, dataLength);
}

constexpr uint8_t kPageFormat = 0x10;

}  // namespace

Cdb testUnitReady() {
    return make(op::kTestUnitReady, 6, seconds(10));
}

Cdb rezeroUnit() {
    return make(op::kRezeroUnit, 6, seconds(100));
}

Cdb inquiry(uint8_t* answer36) {
    // The allocation length in byte 4 matches the 36-byte buffer, so the unit never returns more
    // than the buffer holds.
    Cdb c = in(op::kInquiry, 6, seconds(2), answer36, kInquiryBytes);
    c.bytes[4] = kInquiryBytes;
    return c;
}

Cdb modeSelect6(uint8_t* parameters, uint8_t length) {
    Cdb c = out(op::kModeSelect6, 6, seconds(2), parameters, length);
    c.bytes[1] = kPageFormat;
    c.bytes[4] = length;
    return c;
}

Cdb modeSense6(uint8_t pageCode, uint8_t* answer100) {
    Cdb c = in(op::kModeSense6, 6, seconds(2), answer100, kModeSense6Bytes);
    c.bytes[2] = pageCode;
    c.bytes[4] = kModeSense6Bytes;
    return c;
}

Cdb startStopUnit(uint8_t action, bool immediate) {
    Cdb c = make(op::kStartStopUnit, 6, seconds(30));
    c.bytes[1] = immediate ? 0x01 : 0x00;
    c.bytes[4] = action;
    return c;
}

Cdb preventAllowMediumRemoval(bool prevent) {
    Cdb c = make(op::kPreventAllow, 6, seconds(10));
    c.bytes[4] = prevent ? 0x01 : 0x00;
    return c;
}

Cdb readCapacity(uint8_t* answer8) {
    Cdb c = in(op::kReadCapacity, 10, seconds(10), answer8, kReadCapacityBytes);
    c.bytes[9] = 0x80;
    return c;
}

Cdb read10(uint32_t lba, uint16_t blocks, uint8_t* buffer, uint32_t blockBytes) {
    // The data length is the block count times the block size: 2 blocks of 2352 bytes expect 4704
    // bytes.
    Cdb c = in(op::kRead10, 10, seconds(60), buffer, blocks * blockBytes);
    putBe32(&c.bytes[2], lba);
    putBe16(&c.bytes[7], blocks);
    return c;
}

Cdb write10(uint32_t lba, uint16_t blocks, uint8_t* data, uint32_t byteCount, uint8_t control) {
    Cdb c = out(op::kWrite10, 10, seconds(180), data, byteCount);
    putBe32(&c.bytes[2], lba);
    putBe16(&c.bytes[7], blocks);
    c.bytes[9] = control;
    return c;
}

Cdb synchronizeCache(bool immediate) {
    Cdb c = make(op::kSynchronizeCache, 10, seconds(200));
    c.bytes[1] = immediate ? 0x02 : 0x00;
    return c;
}

Cdb readSubChannel(uint8_t* answer16) {
    Cdb c = in(op::kReadSubChannel, 10, seconds(60), answer16, kSubChannelBytes);
    c.bytes[1] = 0x02;  // MSF
    c.bytes[2] = 0x40;  // SubQ
    c.bytes[3] = 0x01;  // current position
    putBe16(&c.bytes[7], kSubChannelBytes);
    return c;
}

// For READ TOC, bytes 7-8 carry the allocation length, which is the same length as the buffer.
Cdb readToc(uint8_t format, bool msf, uint8_t trackOrSession, uint8_t* answer, uint16_t length) {
    Cdb c = in(op::kReadToc, 10, seconds(10), answer, length);
    c.bytes[1] = msf ? 0x02 : 0x00;
    if (format < 4) {
        // Format 1 becomes 0x40 in byte 9, while format 5 goes to byte 2 as 5.
        c.bytes[9] = uint8_t(format << 6);
    } else {
        c.bytes[2] = format;
    }
    c.bytes[6] = trackOrSession;
    putBe16(&c.bytes[7], length);
    return c;
}

Cdb readTocCdText(uint8_t* answer7000) {
    // Format 5 in LBA form for the whole disc, with the 7000-byte allocation the CD-TEXT reader
    // sizes its buffer to.
    return readToc(5, false, 0, answer7000, kCdTextAllocation);
}

Cdb playAudio10(uint32_t lba, uint16_t blocks) {
    Cdb c = make(op::kPlayAudio10, 10, seconds(60));
    putBe32(&c.bytes[2], lba);
    putBe16(&c.bytes[7], blocks);
    return c;
}

Cdb stopPlayScan() {
    return make(op::kStopPlayScan, 10, seconds(60));
}

Cdb readDiscInformation(uint8_t* answer24) {
    Cdb c = in(op::kReadDiscInformation, 10, seconds(30), answer24, kDiscInformationBytes);
    putBe16(&c.bytes[7], kDiscInformationBytes);
    return c;
}

Cdb readTrackInformation(uint8_t track, uint8_t* answer28) {
    Cdb c = in(op::kReadTrackInformation, 10, seconds(20), answer28, kTrackInformationBytes);
    c.bytes[1] = 0x01;  // address is a track number
    c.bytes[5] = track;
    putBe16(&c.bytes[7], kTrackInformationBytes);
    return c;
}

Cdb sendOpcInformation() {
    Cdb c = make(op::kSendOpcInformation, 10, seconds(60));
    c.bytes[1] = 0x01;  // perform calibration
    return c;
}

Cdb modeSelect10(uint8_t* parameters, uint16_t length) {
    Cdb c = out(op::kModeSelect10, 10, seconds(20), parameters, length);
    c.bytes[1] = kPageFormat;
    putBe16(&c.bytes[7], length);
    return c;
}

Cdb modeSense10(uint8_t pageCode, uint8_t* answer, uint16_t allocation) {
    Cdb c = in(op::kModeSense10, 10, seconds(2), answer, allocation);
    c.bytes[2] = pageCode;
    putBe16(&c.bytes[7], allocation);
    return c;
}

Cdb closeSession(bool immediate) {
    Cdb c = make(op::kCloseTrackSession, 10, seconds(300));
    c.bytes[1] = immediate ? 0x01 : 0x00;
    c.bytes[2] = 0x02;  // close the session
    return c;
}

Cdb readBufferCapacity(uint8_t* answer12) {
    Cdb c = in(op::kReadBufferCapacity, 12, seconds(10), answer12, kBufferCapacityBytes);
    putBe16(&c.bytes[7], kBufferCapacityBytes);
    return c;
}

Cdb sendCueSheet(uint8_t* entries, uint32_t entryCount) {
    // Each cue entry is 8 bytes, so 10 entries send 80 bytes, and the length goes into the 24-bit
    // field at bytes 6-8.
    const uint32_t length = entryCount * 8;
    Cdb c = out(op::kSendCueSheet, 10, seconds(60), entries, length);
    putBe24(&c.bytes[6], length);
    return c;
}

Cdb blank(uint8_t blankingType, bool immediate) {
    Cdb c = make(op::kBlank, 12, seconds(2400));
    // Only the low three bits of the type are kept; the immediate flag is 0x10. Type 1 with
    // immediate gives 0x11.
    c.bytes[1] = uint8_t((blankingType & 0x07) | (immediate ? 0x10 : 0x00));
    return c;
}

uint16_t speedKilobytes(uint32_t speed) {
    // The product is computed in 64 bits so large speeds cannot wrap. Speed 4 gives 714 kB/s;
    // speed 373 would give 65658, so it saturates to 0xFFFF, the same value used for
    // kSpeedHighest.
    if (speed == kSpeedHighest || 176ull * speed + 10 > 0xFFFF) return 0xFFFF;
    return uint16_t(176 * speed + 10);
}

Cdb setCdSpeed(uint32_t speed) {
    Cdb c = make(op::kSetCdSpeed, 12, seconds(60));
    // The same value goes into both speed fields (bytes 2-3 and 4-5).
    putBe16(&c.bytes[2], speedKilobytes(speed));
    putBe16(&c.bytes[4], speedKilobytes(speed));
    return c;
}

Cdb readCd(uint32_t lba, uint32_t blocks, uint8_t selection, uint8_t* buffer, uint32_t blockBytes) {
    Cdb c = in(op::kReadCd, 12, seconds(60), buffer, blocks * blockBytes);
    putBe32(&c.bytes[2], lba);
    putBe24(&c.bytes[6], blocks);
    c.bytes[9] = selection;
    return c;
}

Cdb readCdDa(uint32_t lba, uint32_t blocks, uint8_t selector, uint8_t* buffer) {
    // Only selector 5 uses the longer 2647-byte block; every other selector is sized at 2352.
    const uint32_t blockBytes = selector == 5 ? kCdDaC2BlockBytes : kAudioBlockBytes;
    Cdb c = in(op::kReadCdDa, 12, seconds(60), buffer, blocks * blockBytes);
    putBe32(&c.bytes[2], lba);
    // Here the block count fills four bytes (6-9), so the selector sits in byte 10.
    putBe32(&c.bytes[6], blocks);
    c.bytes[10] = selector;
    return c;
}

Cdb vendorWrite(uint8_t* data, uint32_t byteCount) {
    Cdb c = out(op::kVendorWrite, 12, seconds(180), data, byteCount);
    putBe32(&c.bytes[6], byteCount);
    return c;
}

namespace v2300 {

Cdb sessionSetup(bool drop) {
    Cdb c = make(0xEC, 10, seconds(60));
    c.bytes[1] = drop ? 0x01 : 0x00;
    return c;
}

Cdb calibrate() {
    return make(0xE4, 10, seconds(60));
}

Cdb readWriteStart(uint8_t* answer8) {
    Cdb c = in(0xE6, 10, seconds(10), answer8, 8);
    putBe16(&c.bytes[7], 8);
    return c;
}

Cdb setTrack(int32_t start, int32_t length) {
    Cdb c = make(0xB3, 10, seconds(60));
    // Signed addresses are stored as their two's-complement bits, so -150 is sent as 0xFFFFFF6A.
    putBe32(&c.bytes[2], uint32_t(start));
    putBe32(&c.bytes[6], uint32_t(length));
    return c;
}

Cdb sendTrackData(uint8_t* data, uint16_t length) {
    Cdb c = out(0xC2, 10, seconds(60), data, length);
    putBe16(&c.bytes[7], length);
    return c;
}

Cdb closeTrack() {
    return make(0xE1, 10, seconds(300));
}

Cdb fixate(bool closeDisc) {
    Cdb c = make(0xE3, 10, seconds(300));
    // Byte 5 bit 0x80 asks for the disc to be closed as well.
    c.bytes[5] = closeDisc ? 0x80 : 0x00;
    return c;
}

}  // namespace v2300

}  // namespace vexa::xv
