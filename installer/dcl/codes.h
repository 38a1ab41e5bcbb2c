// The format's three fixed prefix codes (literals in ASCII mode, lengths, distances) and the
// length table, shared by implode and explode.
#pragma once

#include <array>
#include <cstdint>

namespace vexa::dcl {

// One code word as it goes into the stream: `length` bits, first bit in bit 0.
struct CodeWord {
    uint16_t bits = 0;
    uint8_t length = 0;
};

constexpr int kLiteralSymbols = 256;
constexpr int kLengthSymbols = 16;
constexpr int kDistanceSymbols = 64;
constexpr int kMaxCodeLength = 13;

constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 518;
constexpr int kEndLength = 519;
constexpr int kEndSymbol = 15;
constexpr uint32_t kMaxShortDistance = 256;  // matches of length 2 reach back this far
constexpr uint32_t kMaxDictionary = 4096;

// Length symbols: base length and number of extra bits.
constexpr std::array<uint16_t, kLengthSymbols> kLengthBase = {3,  2,  4,  5,  6,  7,  8,   9,
                                                              10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<uint8_t, kLengthSymbols> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                              1, 2, 3, 4, 5, 6, 7, 8};

struct Codes {
    std::array<CodeWord, kLiteralSymbols> literal;
    std::array<CodeWord, kLengthSymbols> length;
    std::array<CodeWord, kDistanceSymbols> distance;
};
const Codes& codes();

// The header byte of a dictionary size (4, 5, 6), 0 for a size the format does not have.
uint8_t dictionaryBits(uint32_t dictionarySize);

}  // namespace vexa::dcl
