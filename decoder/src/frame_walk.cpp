#include "decoder/src/frame_walk.h"

#include "platform/bytes/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace vexa::xvwave::mpeg {

namespace {

// Junk may be at most this share of the audio bytes: a damaged frame or two in a real file,
// never the bulk of a file that merely holds a few sync patterns.
constexpr uint64_t kJunkShare = 32;
// Frames a resynchronisation needs in a row (or up to the end of the audio) before it counts.
constexpr int kResyncFrames = 4;
constexpr size_t kScanBlock = 4096;
// Damage in more places than this is no longer a damaged middle.
constexpr size_t kMaxFrameRuns = 64;

constexpr int kVersionIndexByBits[4] = {2, -1, 1, 0};  // MPEG-2.5, reserved, MPEG-2, MPEG-1
constexpr int kLayerByBits[4] = {0, 3, 2, 1};          // 0: reserved
constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
// Kbit/s by [MPEG-1 or later][layer - 1][bit rate index]; index 0 is free format.
constexpr uint16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
struct LayerFacts {
    uint32_t samples[2];  // per channel: MPEG-1, MPEG-2 and 2.5
    uint32_t slotBytes;
};
constexpr LayerFacts kLayers[3] = {{{384, 384}, 4}, {{1152, 1152}, 1}, {{1152, 576}, 1}};
constexpr int kReservedEmphasis = 2;

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.versionIndex == b.versionIndex && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool matchesAt(ByteSource& source, uint64_t offset, std::string_view text) {
    std::array<uint8_t, 16> bytes{};
    return text.size() <= bytes.size() &&
           source.readAt(offset, bytes.data(), text.size()) == int64_t(text.size()) &&
           std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

uint32_t syncsafe(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

// An ID3v2 tag beginning at offset: its whole length (header, body, footer), or 0.
uint64_t id3v2At(ByteSource& source, uint64_t offset) {
    uint8_t h[10];
    if (source.readAt(offset, h, sizeof h) != sizeof h || std::memcmp(h, "ID3", 3) != 0 ||
        h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;
    const bool footer = h[5] & 0x10;
    return 10 + uint64_t(syncsafe(h + 6)) + (footer ? 10 : 0);
}

// The length of the tag that ends at `end` (after `start`), or 0 when none does.
uint64_t trailingTag(ByteSource& source, uint64_t start, uint64_t end) {
    const uint64_t room = end - start;
    if (room >= 128 && matchesAt(source, end - 128, "TAG")) return 128;
    uint8_t f[32];
    if (room >= 32 && source.readAt(end - 32, f, 32) == 32 && std::memcmp(f, "APETAGEX", 8) == 0) {
        const bool header = bytes::le32(f + 20) & 0x80000000u;
        return uint64_t(bytes::le32(f + 12)) + (header ? 32 : 0);
    }
    if (room >= 15 && matchesAt(source, end - 9, "LYRICS200")) {
        char digits[7] = {};
        source.readAt(end - 15, digits, 6);
        uint64_t size = 0;
        for (char c : std::string_view(digits, 6)) {
            if (c < '0' || c > '9') return 0;
            size = size * 10 + uint64_t(c - '0');
        }
        return size + 15;
    }
    uint8_t id3Footer[10];
    if (room >= 10 && source.readAt(end - 10, id3Footer, 10) == 10 &&
        std::memcmp(id3Footer, "3DI", 3) == 0)
        return uint64_t(syncsafe(id3Footer + 6)) + 20;
    return 0;
}

class Walker {
  public:
    Walker(ByteSource& source, uint64_t start, uint64_t end)
        : source_(source), end_(end), position_(start) {
        layout_.audioBytes = end - start;
    }

    FrameLayout walk() {
        while (position_ < end_ && !ruledOut()) {
            if (uint64_t tag = id3v2At(source_, position_)) {
                skipTag(tag);
            } else if (auto frame = headerAt(position_)) {
                takeFrame(*frame);
            } else {
                resynchronise();
            }
        }
        return layout_;
    }

  private:
    std::optional<FrameHeader> headerAt(uint64_t offset) {
        uint8_t h[4];
        if (offset + sizeof h > end_ || source_.readAt(offset, h, sizeof h) != sizeof h)
            return std::nullopt;
        return parseFrameHeader(h);
    }

    bool ruledOut() const {
        return layout_.junkBytes * kJunkShare > layout_.audioBytes ||
               layout_.runs.size() > kMaxFrameRuns;
    }

    void skipTag(uint64_t length) {
        length = std::min(length, end_ - position_);
        layout_.audioBytes -= length;
        position_ += length;
    }

    // The last frame may be cut short by the end of the file: what there is of it counts.
    void takeFrame(const FrameHeader& frame) {
        if (layout_.frames == 0) first_ = frame;
        layout_.formatChanges = layout_.formatChanges || frame.sampleRate != first_.sampleRate ||
                                frame.samples != first_.samples;
        const uint64_t length = std::min<uint64_t>(frame.bytes, end_ - position_);
        auto& runs = layout_.runs;
        if (runs.empty() || runs.back().end != position_) runs.push_back({position_, position_});
        runs.back().end += length;
        layout_.frameBytes += length;
        position_ += length;
        ++layout_.frames;
    }

    // A header at offset followed by consistent frames, kResyncFrames of them or up to the end.
    bool runStartsAt(uint64_t offset) {
        auto first = headerAt(offset);
        if (!first) return false;
        uint64_t next = offset + first->bytes;
        for (int run = 1; run < kResyncFrames; ++run) {
            if (next >= end_) return true;
            auto frame = headerAt(next);
            if (!frame || !sameStream(*frame, *first)) return false;
            next += frame->bytes;
        }
        return true;
    }

    // Passes over junk to the next run of frames (or the end), counting what it passed.
    void resynchronise() {
        uint8_t block[kScanBlock + 1];
        uint64_t offset = position_ + 1;
        while (offset < end_) {
            const size_t want = size_t(std::min<uint64_t>(sizeof block, end_ - offset));
            const int64_t got = source_.readAt(offset, block, want);
            if (got <= 0) break;
            for (size_t i = 0; i + 1 < size_t(got); ++i) {
                if (block[i] == 0xFF && (block[i + 1] & 0xE0) == 0xE0 && runStartsAt(offset + i))
                    return passOver(offset + i);
            }
            if (size_t(got) < 2) break;
            offset += uint64_t(got) - 1;
            if ((offset - position_) * kJunkShare > layout_.audioBytes) break;  // ruled out
        }
        passOver(std::min(offset, end_));
        if (position_ < end_ && !ruledOut()) passOver(end_);
    }

    void passOver(uint64_t to) {
        layout_.junkBytes += to - position_;
        position_ = to;
    }

    ByteSource& source_;
    const uint64_t end_;
    uint64_t position_;
    FrameLayout layout_;
    FrameHeader first_{};
};

}  // namespace

std::optional<FrameHeader> parseFrameHeader(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionIndex = kVersionIndexByBits[(h[1] >> 3) & 3];
    const int layer = kLayerByBits[(h[1] >> 1) & 3];
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionIndex < 0 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (h[3] & 3) == kReservedEmphasis)
        return std::nullopt;
    const bool mpeg1 = versionIndex == 0;
    const LayerFacts& facts = kLayers[layer - 1];
    const uint32_t samples = facts.samples[mpeg1 ? 0 : 1];
    const uint32_t bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000u;
    const int rate = kSampleRates[versionIndex][rateIndex];
    const uint32_t slots = samples / 8 / facts.slotBytes * bitrate / uint32_t(rate);
    const uint32_t padding = (h[2] >> 1) & 1;
    return FrameHeader{versionIndex, layer, rate, (slots + padding) * facts.slotBytes, samples};
}

bool FrameLayout::isMpegAudio() const {
    return frames > 0 && junkBytes * kJunkShare <= audioBytes && runs.size() <= kMaxFrameRuns;
}

FrameRunSource::FrameRunSource(ByteSource& input, std::vector<ByteRange> runs)
    : input_(input), runs_(std::move(runs)) {
    for (const ByteRange& run : runs_) {
        starts_.push_back(size_);
        size_ += run.end - run.begin;
    }
}

int64_t FrameRunSource::readAt(uint64_t offset, void* buffer, size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // The run holding offset: the last one that begins at or before it.
    size_t run = size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    for (; run > 0 && run <= runs_.size() && done < n; ++run) {
        const uint64_t into = offset + done - starts_[run - 1];
        const ByteRange& range = runs_[run - 1];
        if (into >= range.end - range.begin) continue;
        const size_t want = size_t(std::min<uint64_t>(n - done, range.end - range.begin - into));
        const int64_t got = input_.readAt(range.begin + into, out + done, want);
        if (got < 0) return -1;
        done += size_t(got);
        if (size_t(got) < want) break;
    }
    return int64_t(done);
}

FrameLayout walkFrames(ByteSource& source) {
    uint64_t start = 0;
    while (uint64_t tag = id3v2At(source, start)) start += tag;
    uint64_t end = source.size();
    if (start >= end) return FrameLayout{};
    while (uint64_t tag = trailingTag(source, start, end)) {
        if (tag > end - start) break;  // a tag that claims more than there is: not a tag
        end -= tag;
    }
    return Walker(source, start, end).walk();
}

}  // namespace vexa::xvwave::mpeg
