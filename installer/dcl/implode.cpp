// Compression: hash chains find, at every position, the nearest distance for each match length
// (nearer distances never cost more bits); a shortest-path parse over each segment then picks
// the literals and matches whose encoding is smallest.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "installer/dcl/buffer_callbacks.h"
#include "installer/dcl/codes.h"
#include "installer/dcl/dcl.h"

namespace vexa::dcl {
namespace {

// Segment parsed at once; matches end inside their segment.
constexpr int kSegment = 32768;
// The match finder's chains live in a cyclic table of this many positions; the window
// slides by multiples of it so that a position keeps its slot.
constexpr int kCyclic = 8192;
constexpr int kWindowSize = int(kMaxDictionary) + kCyclic + kSegment + kMaxMatch;
constexpr int kHash3Bits = 14;
constexpr int kHash4Bits = 15;
// Chain entries looked at per position at most, and the match length after which a quarter
// of them is enough.
constexpr int kChainDepth = 16;
constexpr int kGoodLength = 12;
// Positions inside a match at least this long get no candidates of their own (only literals
// and the lengths found before them lead through it).
constexpr int kNiceLength = 12;
constexpr uint32_t kInfinite = UINT32_MAX;

// Length code per match length: symbol, extra bits value and the total bit count.
struct LengthCode {
    uint8_t symbol = 0;
    uint8_t extraValue = 0;
    uint8_t bits = 0;
};
struct LengthTable {
    std::array<LengthCode, kEndLength + 1> entries;
    LengthTable() {
        for (int s = 0; s < kLengthSymbols; ++s) {
            for (int e = 0; e < (1 << kLengthExtra[s]); ++e) {
                entries[kLengthBase[s] + e] = {uint8_t(s), uint8_t(e),
                                               uint8_t(codes().length[s].length + kLengthExtra[s])};
            }
        }
    }
};
const LengthTable& lengthTable() {
    static const LengthTable table;
    return table;
}

struct Candidate {
    uint16_t length;
    uint16_t distance;
};
struct Step {
    uint16_t length = 0;  // 1: a literal
    uint16_t distance = 0;
};

class BitWriter {
  public:
    explicit BitWriter(const WriteCallback& write) : write_(write) { out_.reserve(kFlushSize + 8); }
    void put(uint32_t bits, int count) {
        acc_ |= uint64_t(bits) << count_;
        count_ += count;
        if (count_ >= 32) {
            for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(acc_ >> (8 * i)));
            acc_ >>= 32;
            count_ -= 32;
            if (out_.size() >= kFlushSize) flush();
        }
    }
    void put(const CodeWord& word) { put(word.bits, word.length); }
    // Writes the partial last byte (zero-padded) and everything held.
    bool finish() {
        for (; count_ > 0; count_ -= 8, acc_ >>= 8) out_.push_back(uint8_t(acc_));
        count_ = 0;
        flush();
        return ok_;
    }
    bool ok() const { return ok_; }

  private:
    static constexpr size_t kFlushSize = 16384;
    void flush() {
        if (ok_ && !out_.empty()) ok_ = write_(out_.data(), out_.size());
        out_.clear();
    }
    const WriteCallback& write_;
    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    int count_ = 0;
    bool ok_ = true;
};

class Imploder {
  public:
    Imploder(const ReadCallback& read, const WriteCallback& write, LiteralMode mode,
             uint32_t dictionarySize)
        : read_(read),
          writer_(write),
          ascii_(mode == LiteralMode::kAscii),
          dictSize_(int(dictionarySize)),
          dictBits_(dictionaryBits(dictionarySize)) {
        head2_.assign(1 << 16, kNone);
        head3_.assign(1 << kHash3Bits, kNone);
        head4_.assign(1 << kHash4Bits, kNone);
        chain_.assign(kCyclic, kNone);
        for (int c = 0; c < kLiteralSymbols; ++c) {
            literalCost_[c] = ascii_ ? 1 + codes().literal[c].length : 9;
        }
        for (int length = kMinMatch; length <= kMaxMatch; ++length) {
            lengthCost_[length] = 1 + lengthTable().entries[length].bits;
        }
        for (uint32_t d = 1; d <= uint32_t(dictSize_); ++d) {
            distanceCost_[d] = codes().distance[(d - 1) >> dictBits_].length + dictBits_;
        }
        for (uint32_t d = 1; d <= kMaxShortDistance; ++d) {
            shortDistanceCost_[d] = codes().distance[(d - 1) >> 2].length + 2;
        }
    }

    int run() {
        writer_.put(ascii_ ? 1 : 0, 8);
        writer_.put(dictBits_, 8);
        for (;;) {
            fill();
            if (pos_ == filled_) break;
            int end = std::min(filled_, pos_ + kSegment);
            parseSegment(pos_, end);
            pos_ = end;
            slide();
        }
        writer_.put(1, 1);
        writer_.put(codes().length[kEndSymbol]);
        writer_.put(kEndLength - kLengthBase[kEndSymbol], kLengthExtra[kEndSymbol]);
        return writer_.finish() ? kOk : kWriteFailed;
    }

  private:
    void fill() {
        while (!ended_ && filled_ - pos_ < kSegment + kMaxMatch) {
            size_t n = read_(window_.get() + filled_, size_t(kWindowSize - filled_));
            if (n == 0 || n > size_t(kWindowSize - filled_)) {
                ended_ = true;
            } else {
                filled_ += int(n);
            }
        }
    }

    // Keeps at least the last dictionary's worth of bytes before pos_ and moves every index
    // with them.
    void slide() {
        int shift = (pos_ - int(kMaxDictionary)) / kCyclic * kCyclic;
        if (shift <= 0) return;
        std::memmove(window_.get(), window_.get() + shift, size_t(filled_ - shift));
        auto adjust = [shift](Index& index) {
            index = index == kNone || index < shift ? kNone : Index(index - shift);
        };
        for (auto* table : {&head2_, &head3_, &head4_, &chain_}) {
            for (Index& index : *table) adjust(index);
        }
        filled_ -= shift;
        pos_ -= shift;
    }

    uint32_t hash(int i, int bytes, int bits) const {
        uint32_t v;
        std::memcpy(&v, window_.get() + i, 4);
        v <<= 8 * (4 - bytes);
        return (v * 2654435761u) >> (32 - bits);
    }
    uint32_t pair(int i) const { return uint32_t(window_[i]) | uint32_t(window_[i + 1]) << 8; }

    // Enters position i into the match finder and, when `search`, lists the nearest distance
    // for each longer match length there, lengths increasing. Length 2 and 3 come from the
    // nearest position with the same first two (three) bytes; longer ones from a chain of the
    // positions with the same four-byte hash, nearest first.
    void findMatches(int i, bool search, std::vector<Candidate>& found) {
        found.clear();
        int maxLength = std::min(kMaxMatch, filled_ - i);
        if (maxLength < kMinMatch) return;
        int lowest = std::max(0, i - dictSize_);
        int best = 1;
        int j2 = position(std::exchange(head2_[pair(i)], Index(i)));
        if (maxLength >= 3) {
            int j3 = position(std::exchange(head3_[hash(i, 3, kHash3Bits)], Index(i)));
            if (maxLength >= 4) {
                Index& head = head4_[hash(i, 4, kHash4Bits)];
                chain_[i % kCyclic] = std::exchange(head, Index(i));
            }
            if (!search) return;
            if (j2 >= lowest && uint32_t(i - j2) <= kMaxShortDistance)
                best = record(i, j2, 2, found);
            if (j3 >= lowest) best = std::max(best, record(i, j3, maxLength, found, best));
        } else {
            if (search && j2 >= lowest && uint32_t(i - j2) <= kMaxShortDistance) {
                record(i, j2, 2, found);
            }
            return;
        }
        if (maxLength < 4 || best == maxLength) return;
        const uint8_t* here = window_.get() + i;
        int depth = kChainDepth;
        for (int j = position(chain_[i % kCyclic]); j >= lowest && depth > 0;
             j = position(chain_[j % kCyclic]), --depth) {
            const uint8_t* there = window_.get() + j;
            if (there[best] != here[best]) continue;
            int length = commonLength(there, here, maxLength);
            if (length <= best) continue;
            found.push_back({uint16_t(length), uint16_t(i - j)});
            best = length;
            if (length == maxLength) break;
            // A good match found: the rest of the chain gets a shorter look.
            if (length >= kGoodLength) depth = std::min(depth, kChainDepth / 4);
        }
    }

    // Adds the match at j when it is longer than `best` (at most `limit` bytes); its length.
    int record(int i, int j, int limit, std::vector<Candidate>& found, int best = 1) {
        int length = commonLength(window_.get() + j, window_.get() + i, limit);
        if (length <= best || length < kMinMatch) return best;
        found.push_back({uint16_t(length), uint16_t(i - j)});
        return length;
    }

    // Bytes equal at both places, up to `limit`, compared eight at a time (the window has
    // room for the overrun).
    static int commonLength(const uint8_t* a, const uint8_t* b, int limit) {
        int length = 0;
        while (length < limit) {
            uint64_t x, y;
            std::memcpy(&x, a + length, 8);
            std::memcpy(&y, b + length, 8);
            if (uint64_t diff = x ^ y) return std::min(limit, length + std::countr_zero(diff) / 8);
            length += 8;
        }
        return limit;
    }

    void parseSegment(int start, int end) {
        int n = end - start;
        cost_.assign(size_t(n) + 1, kInfinite);
        steps_.assign(size_t(n) + 1, Step{});
        cost_[0] = 0;
        // The last long match: positions inside it are not searched, but the rest of it (same
        // distance, up to its end) still leads on from each of them.
        int longEnd = start;
        uint16_t longDistance = 0;
        for (int k = 0; k < n; ++k) {
            int i = start + k;
            uint32_t viaLiteral = cost_[k] + literalCost_[window_[i]];
            if (viaLiteral < cost_[k + 1]) {
                cost_[k + 1] = viaLiteral;
                steps_[k + 1] = {1, 0};
            }
            findMatches(i, i >= longEnd, candidates_);
            if (i < longEnd) {
                int rest = std::min(longEnd, end) - i;
                if (rest >= 3) relaxRange(k, rest, rest, longDistance);
                continue;
            }
            int previous = 1;
            for (const Candidate& c : candidates_) {
                relaxRange(k, previous + 1, std::min<int>(c.length, n - k), c.distance);
                previous = c.length;
            }
            if (previous >= kNiceLength) {
                longEnd = i + previous;
                longDistance = candidates_.back().distance;
            }
        }
        emitSegment(start, n);
    }

    // Arrivals by a match of every length in [from, to] at this distance.
    void relaxRange(int k, int from, int to, uint16_t distance) {
        if (from == 2 && to >= 2) {
            if (distance <= kMaxShortDistance) {
                relax(k, 2, distance, cost_[k] + lengthCost_[2] + shortDistanceCost_[distance]);
            }
            from = 3;
        }
        uint32_t base = cost_[k] + distanceCost_[distance];
        for (int length = from; length <= to; ++length) {
            relax(k, length, distance, base + lengthCost_[length]);
        }
    }
    void relax(int k, int length, uint16_t distance, uint32_t cost) {
        if (cost < cost_[k + length]) {
            cost_[k + length] = cost;
            steps_[k + length] = {uint16_t(length), distance};
        }
    }

    void emitSegment(int start, int n) {
        path_.clear();
        for (int k = n; k > 0; k -= steps_[k].length) path_.push_back(steps_[k]);
        int i = start;
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            if (it->length == 1) {
                emitLiteral(window_[i]);
            } else {
                emitMatch(it->length, it->distance);
            }
            i += it->length;
        }
    }

    void emitLiteral(uint8_t c) {
        writer_.put(0, 1);
        if (ascii_) {
            writer_.put(codes().literal[c]);
        } else {
            writer_.put(c, 8);
        }
    }

    void emitMatch(int length, int distance) {
        const LengthCode& lc = lengthTable().entries[length];
        writer_.put(1, 1);
        writer_.put(codes().length[lc.symbol]);
        writer_.put(lc.extraValue, kLengthExtra[lc.symbol]);
        int low = length == 2 ? 2 : dictBits_;
        writer_.put(codes().distance[(distance - 1) >> low]);
        writer_.put(uint32_t(distance - 1) & ((1u << low) - 1), low);
    }

    const ReadCallback& read_;
    BitWriter writer_;
    const bool ascii_;
    const int dictSize_;
    const int dictBits_;
    // Bits of a literal, of a length code with its flag, of a distance code with its low bits.
    std::array<uint32_t, kLiteralSymbols> literalCost_{};
    std::array<uint32_t, kMaxMatch + 1> lengthCost_{};
    std::array<uint32_t, kMaxDictionary + 1> distanceCost_{};
    std::array<uint32_t, kMaxShortDistance + 1> shortDistanceCost_{};

    std::unique_ptr<uint8_t[]> window_ = std::make_unique<uint8_t[]>(kWindowSize + 8);
    int pos_ = 0, filled_ = 0;
    bool ended_ = false;
    // Window indices fit 16 bits, which keeps the tables small enough for the caches.
    using Index = uint16_t;
    static constexpr Index kNone = 0xFFFF;
    static_assert(kWindowSize < kNone);
    static int position(Index index) { return index == kNone ? -1 : index; }
    std::vector<Index> head2_, head3_, head4_, chain_;

    std::vector<uint32_t> cost_;
    std::vector<Step> steps_, path_;
    std::vector<Candidate> candidates_;
};

}  // namespace

int implode(const ReadCallback& read, const WriteCallback& write, LiteralMode mode,
            uint32_t dictionarySize) {
    if (dictionaryBits(dictionarySize) == 0) return kBadDictionarySize;
    if (mode != LiteralMode::kBinary && mode != LiteralMode::kAscii) return kBadLiteralMode;
    auto imploder = std::make_unique<Imploder>(read, write, mode, dictionarySize);
    return imploder->run();
}

std::vector<uint8_t> implodeBuffer(const uint8_t* data, size_t size, LiteralMode mode,
                                   uint32_t dictionarySize) {
    std::vector<uint8_t> out;
    size_t offset = 0;
    implode(bufferReader(data, size, offset), vectorWriter(out), mode, dictionarySize);
    return out;
}

}  // namespace vexa::dcl
