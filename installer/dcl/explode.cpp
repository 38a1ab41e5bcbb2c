// Expansion: table-driven decoding over a 64-bit bit buffer, output through a window that
// keeps the last dictionary's worth of bytes for the copies.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "installer/dcl/buffer_callbacks.h"
#include "installer/dcl/codes.h"
#include "installer/dcl/dcl.h"

namespace vexa::dcl {
namespace {

// Decoding table of one code: indexed by the next `bits` stream bits, each entry holds the
// symbol (high bits) and its code length (low four bits).
template <int Bits>
struct DecodeTable {
    // Each code word of length L fills 2^(Bits - L) entries: every index whose low L bits equal
    // the word, whatever the higher bits are. A 3-bit word in a 7-bit table fills 16 entries, so
    // one lookup on the next Bits stream bits finds the symbol. Each width must therefore be at
    // least the longest code of its set.
    static constexpr int kBits = Bits;
    std::array<uint16_t, 1u << Bits> entries{};

    template <size_t N>
    explicit DecodeTable(const std::array<CodeWord, N>& words) {
        for (size_t symbol = 0; symbol < N; ++symbol) {
            const CodeWord& w = words[symbol];
            for (uint32_t rest = 0; rest < (1u << (Bits - w.length)); ++rest) {
                entries[w.bits | (rest << w.length)] = uint16_t(symbol << 4 | w.length);
            }
        }
    }
};

struct DecodeTables {
    // The literal table is 2^13 entries wide, the length table 128 and the distance table 256.
    DecodeTable<kMaxCodeLength> literal{codes().literal};
    DecodeTable<7> length{codes().length};
    DecodeTable<8> distance{codes().distance};
};
// Built once, on the first call; C++ makes the initialization of a static local thread-safe.
const DecodeTables& decodeTables() {
    static const DecodeTables tables;
    return tables;
}

class Exploder {
  public:
    Exploder(const ReadCallback& read, const WriteCallback& write, uint64_t limit)
        : read_(read), write_(write), limit_(limit), tables_(decodeTables()) {}

    int run() {
        // Both header bytes must be present before either is checked. The literal mode is checked
        // first, so a stream bad in both is reported as kBadLiteralMode.
        if (!need(16)) return kInputEnded;
        auto mode = uint32_t(take(8));
        dictBits_ = int(take(8));
        if (mode > 1) return kBadLiteralMode;
        if (dictBits_ < 4 || dictBits_ > 6) return kBadDictionarySize;
        ascii_ = mode == 1;
        for (;;) {
            // A refill tops the buffer up to at least 57 bits while input lasts. The longest code
            // takes 1 + 7 + 8 + 8 + 6 = 30 bits (flag, length code, extra bits, distance code, low
            // bits), so one refill per code is enough.
            refill();
            if (!need(1)) return kInputEnded;
            int result = take(1) ? copy() : literal();
            // The end code leaves the bytes since the last flush in the window, so they are handed
            // over here.
            if (result == kEnd) return flush() ? kOk : kWriteFailed;
            if (result != kOk) return result;
        }
    }

  private:
    // kEnd is negative, so it cannot clash with any Result value.
    static constexpr int kEnd = -1;
    static constexpr size_t kInputSize = 16384;
    static constexpr size_t kChunk = 65536;
    // Window: the history a copy may reach, the chunk, a longest copy and the overrun of the
    // eight-byte copy loop.
    static constexpr size_t kWindowSize = kMaxDictionary + kChunk + kMaxMatch + 8;

    // After the first 0 answer the reader is not called again. A count larger than the buffer is
    // also treated as the end.
    bool fillInput() {
        if (ended_) return false;
        inPos_ = 0;
        inEnd_ = read_(input_.data(), input_.size());
        if (inEnd_ > input_.size()) inEnd_ = 0;
        ended_ = inEnd_ == 0;
        return !ended_;
    }

    void refill() {
        // The fast path loads eight bytes but only counts (63 - bitCount_) / 8 of them. Starting
        // from 5 bits, 7 bytes are taken and 61 bits are held. Bytes that are loaded but not
        // counted are read again at the same place next time, so OR-ing them in again changes
        // nothing.
        if (inEnd_ - inPos_ >= 8) {
            uint64_t word;
            std::memcpy(&word, input_.data() + inPos_, 8);
            bits_ |= word << bitCount_;
            size_t bytes = size_t(63 - bitCount_) >> 3;
            inPos_ += bytes;
            bitCount_ += int(bytes * 8);
            return;
        }
        // The slow path adds whole bytes until more than 56 bits are held, or until the input
        // ends.
        while (bitCount_ <= 56) {
            if (inPos_ == inEnd_ && !fillInput()) return;
            bits_ |= uint64_t(input_[inPos_++]) << bitCount_;
            bitCount_ += 8;
        }
    }

    bool need(int count) {
        if (bitCount_ < count) refill();
        return bitCount_ >= count;
    }
    uint32_t take(int count) {
        // A count of 0 gives a mask of 0, so codes with no extra bits take nothing.
        auto value = uint32_t(bits_ & ((uint64_t(1) << count) - 1));
        bits_ >>= count;
        bitCount_ -= count;
        return value;
    }
    // Decodes one symbol; -1 when the stream ends inside it.
    template <int Bits>
    int decode(const DecodeTable<Bits>& table) {
        // When fewer than Bits bits are held, the index also uses bits above bitCount_. The length
        // check refuses any code that would need them.
        uint16_t entry = table.entries[bits_ & ((1u << Bits) - 1)];
        int length = entry & 15;
        if (length > bitCount_) return -1;
        take(length);
        return entry >> 4;
    }

    int literal() {
        int value;
        if (ascii_) {
            value = decode(tables_.literal);
            if (value < 0) return kInputEnded;
        } else {
            // Binary mode: a literal is 8 raw bits with no code.
            if (bitCount_ < 8) return kInputEnded;
            value = int(take(8));
        }
        if (total_ + 1 > limit_) return kOutputLimit;
        // Eight bytes of room are always kept at the end of the window for the overrun of the copy
        // loop.
        if (outPos_ + 1 > kWindowSize - 8 && !slide()) return kWriteFailed;
        window_[outPos_++] = uint8_t(value);
        ++total_;
        return kOk;
    }

    int copy() {
        int symbol = decode(tables_.length);
        if (symbol < 0) return kInputEnded;
        int extra = kLengthExtra[symbol];
        if (bitCount_ < extra) return kInputEnded;
        uint32_t length = kLengthBase[symbol] + take(extra);
        // Symbol 15 has base 264 and 8 extra bits, so its largest value, 264 + 255 = 519, is the
        // end code.
        if (length == kEndLength) return kEnd;
        // A length-2 copy has 2 low bits, so it reaches 64 << 2 = 256 bytes back. With dictBits_
        // 6, high 3 and low 5 give 3 * 64 + 5 + 1 = 198.
        int lowBits = length == 2 ? 2 : dictBits_;
        int high = decode(tables_.distance);
        if (high < 0 || bitCount_ < lowBits) return kInputEnded;
        uint32_t distance = (uint32_t(high) << lowBits) + take(lowBits) + 1;
        // The window always holds the last min(total_, 4096) bytes, and no distance exceeds 4096.
        // So a distance within total_ always stays inside the window.
        if (distance > total_) return kBadData;
        if (total_ + length > limit_) return kOutputLimit;
        if (outPos_ + length > kWindowSize - 8 && !slide()) return kWriteFailed;
        uint8_t* to = window_.get() + outPos_;
        const uint8_t* from = to - distance;
        // When the source is at least 8 bytes behind, each 8-byte chunk reads only finished bytes.
        // The loop may write up to 7 bytes past `length` into the slack; later output overwrites
        // them.
        if (distance >= 8) {
            for (uint32_t done = 0; done < length; done += 8)
                std::memcpy(to + done, from + done, 8);
        } else {
            // Short distances go byte by byte so that the pattern repeats: distance 1 with length
            // 5 writes one byte five times.
            for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        }
        outPos_ += length;
        total_ += length;
        return kOk;
    }

    bool flush() {
        if (outPos_ > flushed_ && !write_(window_.get() + flushed_, outPos_ - flushed_)) {
            return false;
        }
        flushed_ = outPos_;
        return true;
    }
    // Hands the window's new bytes over and keeps the last dictionary's worth for the copies.
    bool slide() {
        if (!flush()) return false;
        size_t keep = std::min<size_t>(outPos_, kMaxDictionary);
        std::memmove(window_.get(), window_.get() + outPos_ - keep, keep);
        outPos_ = flushed_ = keep;
        return true;
    }

    // References to the caller's callbacks: the Exploder must not outlive the explode call.
    const ReadCallback& read_;
    const WriteCallback& write_;
    const uint64_t limit_;
    const DecodeTables& tables_;
    bool ascii_ = false;
    int dictBits_ = 0;

    std::array<uint8_t, kInputSize> input_{};
    size_t inPos_ = 0, inEnd_ = 0;
    bool ended_ = false;
    uint64_t bits_ = 0;
    int bitCount_ = 0;

    std::unique_ptr<uint8_t[]> window_ = std::make_unique<uint8_t[]>(kWindowSize);
    size_t outPos_ = 0, flushed_ = 0;
    // Counts every byte produced. It is used for the output limit and for the check that a copy
    // does not reach before the start of the data.
    uint64_t total_ = 0;
};

}  // namespace

int explode(const ReadCallback& read, const WriteCallback& write, uint64_t outputLimit) {
    // The Exploder carries its 16384-byte input array inline, so allocating it keeps that array
    // off the stack.
    auto exploder = std::make_unique<Exploder>(read, write, outputLimit);
    return exploder->run();
}

int explodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                  uint64_t outputLimit) {
    // `out` is cleared first. On failure it keeps whatever was written before the error.
    out->clear();
    size_t offset = 0;
    // `offset` is captured by reference and lives until explode returns.
    return explode(bufferReader(data, size, offset), vectorWriter(*out), outputLimit);
}

const char* resultName(int result) {
    switch (result) {
        case kOk:
            return "ok";
        case kBadDictionarySize:
            return "bad dictionary size";
        case kBadLiteralMode:
            return "bad literal mode";
        case kBadData:
            return "bad data";
        case kInputEnded:
            return "input ended";
        case kOutputLimit:
            return "output limit";
        case kWriteFailed:
            return "write failed";
        default:
            // Any value that is not a Result gets "unknown".
            return "unknown";
    }
}

}  // namespace vexa::dcl
