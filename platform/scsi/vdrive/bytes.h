// Field access for command blocks and answers: every multi-byte SCSI field is big-endian, and
// CD addresses are logical blocks or minute/second/frame (75 frames a second, 150 blocks of
// lead-in offset). All byte-order and address conversions of the recorder live here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes/byte_order.h"

namespace vexa::vdrive {

using bytes::be16;
using bytes::be24;
using bytes::be32;
using bytes::putBe16;
using bytes::putBe24;
using bytes::putBe32;

constexpr int kFramesPerSecond = 75;
constexpr int kMsfOffset = 150;  // absolute time 00:02:00 is logical block 0

struct Msf {
    uint8_t minute = 0, second = 0, frame = 0;
};

// Logical block to absolute time; negative blocks (lead-in) wrap below 100 minutes, as on disc.
inline Msf lbaToMsf(int32_t lba) {
    int32_t a = lba + kMsfOffset;
    if (a < 0) a += 450000;
    return Msf{uint8_t(a / 4500), uint8_t(a / 75 % 60), uint8_t(a % 75)};
}
inline int32_t msfToLba(uint8_t m, uint8_t s, uint8_t f) {
    int32_t a = m * 4500 + s * 75 + f;
    return a >= 405000 ? a - 450000 - kMsfOffset : a - kMsfOffset;  // 90:00:00 and up is lead-in
}
// Frames without the 150-block offset: for relative times and lengths.
inline Msf framesToMsf(int32_t frames) {
    if (frames < 0) frames = -frames;
    return Msf{uint8_t(frames / 4500), uint8_t(frames / 75 % 60), uint8_t(frames % 75)};
}

inline uint8_t toBcd(uint8_t v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}
inline uint8_t fromBcd(uint8_t v) {
    return uint8_t((v >> 4) * 10 + (v & 0x0F));
}

// Writes an address field of 4 bytes: the block number, or 0, M, S, F.
inline void putAddress(uint8_t* p, int32_t lba, bool msf) {
    if (!msf) return putBe32(p, uint32_t(lba));
    Msf t = lbaToMsf(lba);
    p[0] = 0;
    p[1] = t.minute;
    p[2] = t.second;
    p[3] = t.frame;
}

}  // namespace vexa::vdrive
