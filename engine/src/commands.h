// Command blocks of the recorder command set, one builder per command. A Cdb carries everything
// the execute operation needs besides the unit: the block itself, its length, the data
// direction, the data buffer and its length, and the time-out.
#pragma once

#include <array>
#include <cstdint>

namespace vexa::xv {

enum class Direction : uint8_t { kNone = 0, kIn = 1, kOut = 2 };

struct Cdb {
    std::array<uint8_t, 16> bytes{};
    uint8_t length = 0;  // 6, 10 or 12
    Direction direction = Direction::kNone;
    uint8_t* buffer = nullptr;
    uint32_t dataLength = 0;
    uint32_t timeoutMs = 0;

    uint8_t opcode() const { return bytes[0]; }
};

namespace op {
enum : uint8_t {
    kTestUnitReady = 0x00,
    kRezeroUnit = 0x01,
    kInquiry = 0x12,
    kModeSelect6 = 0x15,
    kModeSense6 = 0x1A,
    kStartStopUnit = 0x1B,
    kPreventAllow = 0x1E,
    kReadCapacity = 0x25,
    kRead10 = 0x28,
    kWrite10 = 0x2A,
    kSynchronizeCache = 0x35,
    kReadSubChannel = 0x42,
    kReadToc = 0x43,
    kPlayAudio10 = 0x45,
    kStopPlayScan = 0x4E,
    kReadDiscInformation = 0x51,
    kReadTrackInformation = 0x52,
    kSendOpcInformation = 0x54,
    kModeSelect10 = 0x55,
    kModeSense10 = 0x5A,
    kCloseTrackSession = 0x5B,
    kReadBufferCapacity = 0x5C,
    kSendCueSheet = 0x5D,
    kBlank = 0xA1,
    kSetCdSpeed = 0xBB,
    kReadCd = 0xBE,
    kReadCdDa = 0xD8,
    kVendorWrite = 0xE1,
};
}  // namespace op

// Answer sizes fixed by the command set.
constexpr uint32_t kInquiryBytes = 36;
constexpr uint32_t kModeSense6Bytes = 100;
constexpr uint32_t kCapabilitiesAllocation = 38;
constexpr uint32_t kDiscInformationBytes = 24;
constexpr uint32_t kTrackInformationBytes = 28;
constexpr uint32_t kSubChannelBytes = 16;
constexpr uint32_t kReadCapacityBytes = 8;
constexpr uint32_t kBufferCapacityBytes = 12;
constexpr uint32_t kCdTextAllocation = 7000;
constexpr uint32_t kAudioBlockBytes = 2352;
constexpr uint32_t kCdDaC2BlockBytes = 2647;

// Mode pages the engine asks for.
namespace page {
enum : uint8_t {
    kErrorRecovery = 0x01,
    kWriteParameters = 0x05,
    kCapabilities = 0x2A,
    kWriteParametersDefault = 0x85,
};
}

// READ CD byte 9 selections.
namespace readcd {
enum : uint8_t { kUserData = 0x10, kUserDataC2 = 0x14, kMode2Subheader = 0x58, kRaw = 0xF8 };
}

// START STOP UNIT byte 4.
namespace startstop {
enum : uint8_t { kStop = 0, kStart = 1, kEject = 2, kLoad = 3 };
}

// READ TRACK INFORMATION of the invisible track.
constexpr uint8_t kInvisibleTrack = 0xFF;
// Speed argument meaning "as fast as the unit can".
constexpr uint32_t kSpeedHighest = 0x80000000u;

Cdb testUnitReady();
Cdb rezeroUnit();
Cdb inquiry(uint8_t* answer36);
Cdb modeSelect6(uint8_t* parameters, uint8_t length);
Cdb modeSense6(uint8_t pageCode, uint8_t* answer100);
Cdb startStopUnit(uint8_t action, bool immediate);
Cdb preventAllowMediumRemoval(bool prevent);
Cdb readCapacity(uint8_t* answer8);
Cdb read10(uint32_t lba, uint16_t blocks, uint8_t* buffer, uint32_t blockBytes = kAudioBlockBytes);
Cdb write10(uint32_t lba, uint16_t blocks, uint8_t* data, uint32_t byteCount, uint8_t control = 0);
Cdb synchronizeCache(bool immediate);
Cdb readSubChannel(uint8_t* answer16);
// Formats below 4 go into the old-style field (bits 6-7 of byte 9), the others into byte 2.
Cdb readToc(uint8_t format, bool msf, uint8_t trackOrSession, uint8_t* answer, uint16_t length);
Cdb readTocCdText(uint8_t* answer7000);
Cdb playAudio10(uint32_t lba, uint16_t blocks);
Cdb stopPlayScan();
Cdb readDiscInformation(uint8_t* answer24);
Cdb readTrackInformation(uint8_t track, uint8_t* answer28);
Cdb sendOpcInformation();
Cdb modeSelect10(uint8_t* parameters, uint16_t length);
Cdb modeSense10(uint8_t pageCode, uint8_t* answer, uint16_t allocation);
Cdb closeSession(bool immediate);
Cdb readBufferCapacity(uint8_t* answer12);
Cdb sendCueSheet(uint8_t* entries, uint32_t entryCount);
Cdb blank(uint8_t blankingType, bool immediate);
// speed: a multiple of single speed (176 kB/s, plus 10), or kSpeedHighest.
Cdb setCdSpeed(uint32_t speed);
Cdb readCd(uint32_t lba, uint32_t blocks, uint8_t selection, uint8_t* buffer, uint32_t blockBytes);
// selector 0: 2352 bytes a block; 5: 2647 bytes with error information.
Cdb readCdDa(uint32_t lba, uint32_t blocks, uint8_t selector, uint8_t* buffer);
Cdb vendorWrite(uint8_t* data, uint32_t byteCount);

// The family-2300 vendor set: 10-byte blocks, big-endian fields, signed block addresses.
namespace v2300 {
enum : uint8_t {
    kPageWriteMode = 0x21,
    kPageBlockFormat = 0x22,
    kPageSpeed = 0x31,
    kDataAudio = 4,
    kDataMode1 = 1,
    kDataMode2 = 0x83,
};
// 0xEC: `drop` forgets any announced layout, else opens a session for writing.
Cdb sessionSetup(bool drop);
Cdb calibrate();                                       // 0xE4
Cdb readWriteStart(uint8_t* answer8);                  // 0xE6: next pregap start, free blocks
Cdb setTrack(int32_t start, int32_t length);           // 0xB3: index 1 address and length
Cdb sendTrackData(uint8_t* data, uint16_t length);     // 0xC2: track entry or session table
Cdb closeTrack();                                      // 0xE1
Cdb fixate(bool closeDisc);                            // 0xE3
}  // namespace v2300

// The kB/s value SET CD SPEED carries for a speed argument.
uint16_t speedKilobytes(uint32_t speed);

}  // namespace vexa::xv
