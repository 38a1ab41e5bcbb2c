// The vendor command set of family-2300 recorders, as the virtual recorder speaks it and the
// engine sends it. Every vendor command block is 10 bytes; multi-byte fields are big-endian;
// addresses are signed logical blocks.
//
// Mode pages (MODE SELECT(6) / MODE SENSE(6), PF bit set, no block descriptor needed):
//   0x21 write mode, page length 1:   byte 2 bit 0 test write, bit 1 test write again
//                                     (both mean "test"; the disc is left untouched)
//   0x22 block format, page length 7: byte 2 data type (4 audio, 1 mode 1, 0x83 mode 2),
//                                     bytes 3-4 reserved, bytes 5-8 block size in bytes
//                                     (2352 audio, 2048 mode 1, 2336 mode 2)
//   0x31 speed, page length 1:        byte 2: 0 single, 1 double, 2 quad or highest speed
//
// Commands:
//   0xEC SESSION SETUP    byte 1 = 1 drops any announced layout; byte 1 = 0 opens a session
//                         for writing (5/0x30/0x05 when the disc cannot be written)
//   0xE4 CALIBRATE        power calibration; no data
//   0xE6 READ WRITE START data in, allocation bytes 7-8, 8 bytes: 0-3 first block of the next
//                         track's pregap (-150 on a blank disc), 4-7 free blocks
//   0xB3 SET TRACK        bytes 2-5 index 1 address of the track, bytes 6-9 its length in
//                         blocks; writing continues from the current write address, and the
//                         blocks before index 1 are the track's pregap
//   0xC2 SEND TRACK DATA  data out, length bytes 7-8. 4 bytes: track number (BCD), control
//                         (Q nibble in the high half), index (1), 0 - completes the track set
//                         by 0xB3. A multiple of 5 bytes: the session's table, 5-byte entries
//                         point, control, minute, second, frame (BCD): point 0xA0 (minute =
//                         first track), 0xA1 (minute = last track), 0xA2 (lead-out start)
//   WRITE(10)             at the current write address, in blocks of page 0x22's size;
//                         control byte 0x80 while more follows, 0 on the last of a track
//   0xE1 CLOSE TRACK      ends the track being written (300 s)
//   0xE3 FIXATE           writes lead-in and lead-out of the session; byte 5 = 0x80 closes
//                         the disc, 0 leaves it open for another session
//   0xC4 READ TRACK TABLE data in, allocation bytes 7-8: bytes 0-1 length of what follows,
//                         2 first track, 3 last track, then per track 8 bytes: number,
//                         control, mode (0 audio, 1, 2), 0, index 1 address (4 bytes)
//
// READ TOC format 2 gives every minute, second and frame (and the track numbers of points
// 0xA0 and 0xA1) in BCD. A blank disc answers READ TOC with 8/0x8F/0 (kBlankTocSense). A buffer
// underrun reports additional sense code 0xBA (kUnderrunAsc).
#pragma once

#include <cstdint>

namespace vexa::vdrive::v2300 {

enum : uint8_t {
    kPageWriteMode = 0x21,
    kPageBlockFormat = 0x22,
    kPageSpeed = 0x31,
    kOpSessionSetup = 0xEC,
    kOpCalibrate = 0xE4,
    kOpReadWriteStart = 0xE6,
    kOpSetTrack = 0xB3,
    kOpSendTrackData = 0xC2,
    kOpCloseTrack = 0xE1,
    kOpFixate = 0xE3,
    kOpReadTrackTable = 0xC4,
};

enum : uint8_t { kDataAudio = 4, kDataMode1 = 1, kDataMode2 = 0x83 };

constexpr uint8_t kBlankTocKey = 0x08, kBlankTocAsc = 0x8F;
constexpr uint8_t kUnderrunKey = 0x03, kUnderrunAsc = 0xBA;

}  // namespace vexa::vdrive::v2300
