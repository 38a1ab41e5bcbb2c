// CD-TEXT: the block a session holds (a 4-byte header, then 18-byte packs, exactly as READ TOC
// format 5 returns it), the text lists the host exchanges (UTF-8, entries ended by CR LF: the
// disc first, then one per track) and the R-W sub-channel form of the lead-in.
//
// Packs carry character code 0 (ISO 8859-1). Lists are converted to it when packs are built
// (a character ISO 8859-1 cannot hold becomes "?") and back to UTF-8 when lists are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/xv/xv.h"

namespace vexa::xv::cdtext {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kPackBytes = 18;
constexpr size_t kTextBytes = 12;
constexpr size_t kLeadInPackBytes = 72;   // pack bytes carried by one lead-in block
constexpr size_t kLeadInBlockBytes = 96;  // R-W sub-channel bytes of one lead-in block
// The sequence number is one byte: a block never holds more packs than that counts.
constexpr size_t kMaxPacks = 256;
// Each list XvGetCdText gives is cut to fit this many bytes, its NUL included.
constexpr size_t kListBufferBytes = XV_CDTEXT_LIST_BYTES;

enum PackType : uint8_t {
    kTitles = 0x80,
    kPerformers = 0x81,
    kThird = 0x83,
    kSizeInfo = 0x8F,
};

// CRC-16 (x^16 + x^12 + x^5 + 1, initial 0, inverted) over a pack's first 16 bytes.
uint16_t packCrc(std::span<const uint8_t> first16);
bool packCrcHolds(std::span<const uint8_t, kPackBytes> pack);

// The block the three lists make (header and packs); empty when every list is empty.
// Lists needing more than kMaxPacks packs in all are cut at that many packs.
std::vector<uint8_t> buildBlock(std::string_view titles, std::string_view performers,
                                std::string_view third);

// The packs of a block: whole packs after the header, as many as the header's length and the
// block's size both allow.
std::span<const uint8_t> packsOf(std::span<const uint8_t> block);

// The list of one pack type for a disc of `trackCount` tracks: 1 + trackCount entries, each
// ended by CR LF, in UTF-8; an entry of one TAB repeats the entry before it. Empty when the
// block has no pack of that type.
std::string listOf(std::span<const uint8_t> block, uint8_t type, int32_t trackCount);

// The 96 R-W bytes of lead-in block `index`: the next 72 bytes of the packs, cycling, each
// 3 bytes turned into four 6-bit symbols. `packs` must not be empty.
std::array<uint8_t, kLeadInBlockBytes> leadInBlock(std::span<const uint8_t> packs, size_t index);

// Character sets of the packs.
std::string latin1FromUtf8(std::string_view utf8);
std::string utf8FromLatin1(std::string_view latin1);

}  // namespace vexa::xv::cdtext
