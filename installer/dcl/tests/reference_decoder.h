// An independent, deliberately plain decoder of the implode format for cross-checks: codes
// are rebuilt from the published compact length tables and read one bit at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa::dcl::testing {

// Decodes a whole buffer in one call and returns nullopt for a bad header, a back-reference before
// the start of the output, an unknown code, or input that runs out before the end marker.
class ReferenceDecoder {
  public:
    static std::optional<std::vector<uint8_t>> decode(const std::vector<uint8_t>& in) {
        ReferenceDecoder d(in);
        return d.run();
    }

  private:
    // count[len] is the number of symbols whose code is len bits long (1 to 13). symbol lists the
    // symbols sorted by length, and by symbol number within a length, which is the order canonical
    // decoding walks.
    struct Huffman {
        int count[14] = {};
        std::vector<int> symbol;
    };

    explicit ReferenceDecoder(const std::vector<uint8_t>& in) : in_(in) {}

    // Each compact byte stands for (high nibble + 1) symbols in a row, all with the low nibble as
    // their length. For example, 35 is 0x23, so it gives three symbols of length 3.
    static Huffman make(const std::vector<uint8_t>& compact) {
        std::vector<int> lengths;
        for (uint8_t b : compact) {
            for (int r = 0; r <= (b >> 4); ++r) lengths.push_back(b & 15);
        }
        Huffman h;
        for (int l : lengths) h.count[l]++;
        for (int len = 1; len <= 13; ++len) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == len) h.symbol.push_back(int(s));
            }
        }
        return h;
    }

    int bit() {
        // Running out of input throws, and run turns that into nullopt, so a truncated stream
        // never reads past the buffer.
        if (pos_ / 8 >= in_.size()) throw 0;
        // Bits are taken least significant first within each byte.
        int b = (in_[pos_ / 8] >> (pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    int bits(int n) {
        int v = 0;
        // Multi-bit fields are built least significant bit first.
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    // Canonical decoding: after each bit, codes of the current length fill the range [first, first
    // + count). A code inside that range picks the symbol at index + (code - first). If nothing
    // matches within 13 bits, it throws.
    int decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 13; ++len) {
            // Each input bit is inverted before it joins the code.
            code |= bit() ^ 1;
            int count = h.count[len];
            if (code - count < first) return h.symbol[size_t(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw 0;
    }

    std::optional<std::vector<uint8_t>> run() {
        static const Huffman lit = make(
            {11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
             7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
             7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
             8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
             44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173});
        static const Huffman len = make({2, 35, 36, 53, 38, 23});
        static const Huffman dist = make({2, 20, 53, 230, 247, 151, 248});
        // A length symbol s gives base[s] plus extra[s] raw bits. For example, s = 8 gives 10 or
        // 11, and s = 15 gives 264 to 519, where 519 is the end marker checked below.
        static const int base[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
        static const int extra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        std::vector<uint8_t> out;
        try {
            // The header has a literal-mode byte (0 binary, 1 coded) and the dictionary size in
            // bits, which must be 4 to 6.
            int ascii = bits(8);
            int dictBits = bits(8);
            if (ascii > 1 || dictBits < 4 || dictBits > 6) return std::nullopt;
            for (;;) {
                if (bit()) {
                    int s = decode(len);
                    int length = base[s] + bits(extra[s]);
                    if (length == 519) return out;
                    // A length of 2 always takes 2 low distance bits, and other lengths take
                    // dictBits. For example, with dictBits 6, distance symbol 3 and low bits 5,
                    // the distance is (3 << 6) + 5 + 1 = 198.
                    int low = length == 2 ? 2 : dictBits;
                    size_t distance = size_t((decode(dist) << low) + bits(low) + 1);
                    if (distance > out.size()) return std::nullopt;
                    // The copy goes byte by byte, so a distance shorter than the length repeats
                    // bytes it has just written.
                    for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
                } else {
                    // A coded literal goes through the literal table in ascii mode, and otherwise
                    // it is 8 raw bits.
                    out.push_back(uint8_t(ascii ? decode(lit) : bits(8)));
                }
            }
        } catch (int) {
            return std::nullopt;
        }
    }

    // Only a reference is held, so the input must outlive the decoder. decode keeps both within
    // one call.
    const std::vector<uint8_t>& in_;
    size_t pos_ = 0;
};

}  // namespace vexa::dcl::testing
