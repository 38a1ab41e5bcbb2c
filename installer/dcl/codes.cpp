#include "installer/dcl/codes.h"

#include <span>

namespace vexa::dcl {
namespace {

// Code lengths in the compact form the format is published in: each byte is a run, low four
// bits the code length, high four bits the repeat count less one.
constexpr uint8_t kLiteralLengths[] = {
    11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
constexpr uint8_t kLengthLengths[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};

// Canonical code words: shorter codes first, equal lengths in symbol order, the code read
// most significant bit first; the stream carries every bit inverted.
template <size_t N>
void build(std::span<const uint8_t> compact, std::array<CodeWord, N>& out) {
    std::array<uint8_t, N> lengths{};
    size_t symbol = 0;
    for (uint8_t run : compact) {
        for (int repeat = (run >> 4) + 1; repeat > 0 && symbol < N; --repeat) {
            lengths[symbol++] = run & 15;
        }
    }
    uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        for (size_t s = 0; s < N; ++s) {
            if (lengths[s] != length) continue;
            uint16_t bits = 0;
            for (int i = 0; i < length; ++i) {
                uint32_t bit = ((code >> (length - 1 - i)) & 1) ^ 1;
                bits |= uint16_t(bit << i);
            }
            out[s] = {bits, uint8_t(length)};
            ++code;
        }
        code <<= 1;
    }
}

Codes makeCodes() {
    Codes c;
    build(kLiteralLengths, c.literal);
    build(kLengthLengths, c.length);
    build(kDistanceLengths, c.distance);
    return c;
}

}  // namespace

const Codes& codes() {
    static const Codes instance = makeCodes();
    return instance;
}

uint8_t dictionaryBits(uint32_t dictionarySize) {
    switch (dictionarySize) {
        case 1024:
            return 4;
        case 2048:
            return 5;
        case 4096:
            return 6;
        default:
            return 0;
    }
}

}  // namespace vexa::dcl
