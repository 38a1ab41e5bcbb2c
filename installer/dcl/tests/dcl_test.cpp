#include "installer/dcl/dcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "installer/dcl/codes.h"
#include "installer/dcl/tests/reference_decoder.h"
#include "installer/dcl/tests/sample_data.h"

namespace vexa::dcl {
namespace {

using testing::ReferenceDecoder;

// Copies the characters as bytes, without a terminating zero.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Reads from a buffer `step` bytes at a time.
ReadCallback reader(const std::vector<uint8_t>& data, size_t& offset, size_t step) {
    // `data` and `offset` are captured by reference, so both must outlive the callback. Once
    // `offset` reaches the end, every call answers 0, which is the end of input.
    return [&data, &offset, step](uint8_t* buffer, size_t wanted) {
        size_t n = std::min({wanted, step, data.size() - offset});
        if (n) std::memcpy(buffer, data.data() + offset, n);
        offset += n;
        return n;
    };
}
WriteCallback collector(std::vector<uint8_t>& out) {
    return [&out](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    };
}

// By the stream layout, the first two bytes are the header: binary literals and a dictionary
// header byte of 4, which is 1024 bytes.
TEST(DclTest, ExplodesThePublishedExample) {
    std::vector<uint8_t> in = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    std::vector<uint8_t> out;
    ASSERT_EQ(explodeBuffer(in.data(), in.size(), &out), kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "AIAIAIAIAIAIA");
}

struct RoundTrip {
    const char* name;
    std::vector<uint8_t> data;
};

// `runs` is 70000 zero bytes with a 10000-byte 0, 1, 2 cycle in the middle. `mixed` is 300000
// bytes, which spans many 32768-byte segments and several window slides.
std::vector<RoundTrip> roundTripCases() {
    std::vector<uint8_t> runs(70000, 0);
    for (size_t i = 30000; i < 40000; ++i) runs[i] = uint8_t(i % 3);
    std::vector<uint8_t> mixed = testing::sampleText(150000);
    auto bin = testing::sampleBinary(150000);
    mixed.insert(mixed.end(), bin.begin(), bin.end());
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", bytes("AI")},
        {"every byte value",
         [] {
             // 7 is odd, so i * 7 mod 256 takes each byte value exactly once in the first 256
             // positions, then repeats the same order.
             std::vector<uint8_t> v(512);
             for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7);
             return v;
         }()},
        {"text", testing::sampleText(100000)},
        {"binary", testing::sampleBinary(100000)},
        {"noise", testing::sampleNoise(20000)},
        {"runs", runs},
        {"mixed beyond one segment", mixed},
    };
}

TEST(DclTest, RoundTripsInEveryModeAndDictionaryAndReadsBackWithAnIndependentDecoder) {
    for (const auto& c : roundTripCases()) {
        for (auto mode : {LiteralMode::kBinary, LiteralMode::kAscii}) {
            for (uint32_t dict : {1024u, 2048u, 4096u}) {
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(int(mode)) + " dict " +
                             std::to_string(dict));
                auto packed = implodeBuffer(c.data.data(), c.data.size(), mode, dict);
                // Even empty input yields at least the two header bytes.
                ASSERT_GE(packed.size(), 2u);
                EXPECT_EQ(packed[0], uint8_t(mode));
                // Header bytes 4, 5 and 6 stand for 1024, 2048 and 4096, the same mapping as
                // dictionaryBits.
                EXPECT_EQ(packed[1], dict == 1024 ? 4 : dict == 2048 ? 5 : 6);
                std::vector<uint8_t> out;
                ASSERT_EQ(explodeBuffer(packed.data(), packed.size(), &out), kOk);
                EXPECT_TRUE(out == c.data);
                auto reference = ReferenceDecoder::decode(packed);
                ASSERT_TRUE(reference.has_value());
                EXPECT_TRUE(*reference == c.data);
            }
        }
    }
}

TEST(DclTest, CompressesStructuredDataAndUsesShortMatches) {
    auto text = testing::sampleText(200000);
    auto packed = implodeBuffer(text.data(), text.size());
    EXPECT_LT(packed.size(), text.size() / 3);
    // "abab" as two literals and a match of length 2 costs fewer bits than four literals.
    auto small = bytes("abXab");
    // With integer division the bound is 2 + 68 / 8 = 10 bytes. Five binary literals alone take 45
    // bits, so the parse has to choose the length-2 match to fit.
    EXPECT_LT(implodeBuffer(small.data(), small.size()).size(), 2 + (5 * 9 + 1 + 7 + 8 + 7) / 8);
}

TEST(DclTest, WorksWithCallbacksThatMoveOneByteAtATime) {
    auto data = testing::sampleBinary(30000);
    size_t offset = 0;
    std::vector<uint8_t> packed;
    // One-byte reads drive the imploder's fill loop and, below, the exploder's byte-by-byte refill
    // and its fillInput on every byte.
    ASSERT_EQ(implode(reader(data, offset, 1), collector(packed), LiteralMode::kAscii, 2048), kOk);
    size_t inOffset = 0;
    std::vector<uint8_t> out;
    ASSERT_EQ(explode(reader(packed, inOffset, 1), collector(out)), kOk);
    EXPECT_TRUE(out == data);
}

TEST(DclTest, ReadCallbackAnsweringZeroStopsExplode) {
    auto data = testing::sampleText(50000);
    auto packed = implodeBuffer(data.data(), data.size());
    size_t calls = 0;
    std::vector<uint8_t> out;
    int result = explode(
        [&](uint8_t* buffer, size_t wanted) -> size_t {
            // The first two calls hand over bytes 0 to 999 and 1000 to 1999 of the packed stream,
            // then 0. Explode has to stop with kInputEnded partway through the data.
            if (++calls > 2) return 0;
            size_t n = std::min<size_t>(wanted, 1000);
            std::memcpy(buffer, packed.data() + (calls - 1) * 1000, n);
            return n;
        },
        collector(out));
    EXPECT_EQ(result, kInputEnded);
    EXPECT_LT(out.size(), data.size());
}

TEST(DclTest, EveryTruncationIsRefusedWithoutReadingPastTheInput) {
    auto data = testing::sampleText(3000);
    auto packed = implodeBuffer(data.data(), data.size(), LiteralMode::kAscii);
    // Every proper prefix is tried, including the empty one. The end code sits in the last bytes,
    // so no prefix can reach it and succeed.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        std::vector<uint8_t> prefix(packed.begin(), packed.begin() + long(cut));
        std::vector<uint8_t> out;
        EXPECT_NE(explodeBuffer(prefix.data(), prefix.size(), &out), kOk) << cut;
    }
}

TEST(DclTest, OutputBeyondTheLimitIsRefusedBeforeItIsWritten) {
    std::vector<uint8_t> zeros(1 << 20, 0);
    // A mebibyte of zeros packs into fewer than 8000 bytes, so a small input can demand a large
    // output.
    auto bomb = implodeBuffer(zeros.data(), zeros.size());
    EXPECT_LT(bomb.size(), 8000u);
    std::vector<uint8_t> out;
    EXPECT_EQ(explodeBuffer(bomb.data(), bomb.size(), &out, 32000), kOutputLimit);
    // The limit is checked before a literal or copy goes into the window, so nothing beyond 32000
    // bytes reaches the writer.
    EXPECT_LE(out.size(), 32000u);
    // The limit is inclusive: total_ + length may equal it.
    EXPECT_EQ(explodeBuffer(bomb.data(), bomb.size(), &out, zeros.size()), kOk);
    EXPECT_EQ(out.size(), zeros.size());
}

// A stream whose first code is a copy of length 3 from distance 1: before the start of the data.
std::vector<uint8_t> copyBeforeTheStart() {
    // Bits are packed from bit 0 up, as in the stream: first the copy flag, then the length code,
    // the distance code and its low bits.
    uint32_t acc = 1;  // the copy flag
    int count = 1;
    auto put = [&](uint32_t bits, int n) {
        acc |= bits << count;
        count += n;
    };
    // Length symbol 0 has base 3 and no extra bits, so no extra bits follow its code.
    put(codes().length[0].bits, codes().length[0].length);
    put(codes().distance[0].bits, codes().distance[0].length);
    // The header byte 0x06 gives six low distance bits. High symbol 0 and low bits 0 make distance
    // 0 + 0 + 1 = 1, but no byte has been output yet, so explode answers kBadData.
    put(0, 6);
    return {0x00, 0x06, uint8_t(acc), uint8_t(acc >> 8), uint8_t(acc >> 16), uint8_t(acc >> 24)};
}

TEST(DclTest, BadHeadersAndDataAreRefused) {
    struct Case {
        std::vector<uint8_t> in;
        int result;
    };
    // The empty and one-byte inputs fail the 16-bit header read. 0x07 and 0x03 fall outside the
    // accepted 4 to 6.
    const Case cases[] = {
        {{}, kInputEnded},
        {{0x00}, kInputEnded},
        {{0x02, 0x06, 0x00}, kBadLiteralMode},
        {{0x00, 0x07, 0x00}, kBadDictionarySize},
        {{0x00, 0x03, 0x00}, kBadDictionarySize},
        {copyBeforeTheStart(), kBadData},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(explodeBuffer(c.in.data(), c.in.size(), &out), c.result);
    }
    size_t none = 0;
    std::vector<uint8_t> empty, sink;
    // 8192 has no header byte, so implode refuses it before reading anything.
    EXPECT_EQ(implode(reader(empty, none, 1), collector(sink), LiteralMode::kBinary, 8192),
              kBadDictionarySize);
}

TEST(DclTest, RefusingWriteCallbackStopsBothDirections) {
    auto data = testing::sampleText(100000);
    auto refuse = [](const uint8_t*, size_t) { return false; };
    size_t offset = 0;
    // Implode's BitWriter reaches the writer once 16384 bytes are pending, or at finish, so the
    // refusal shows up in its result either way.
    EXPECT_EQ(implode(reader(data, offset, 4096), refuse, LiteralMode::kBinary, 4096),
              kWriteFailed);
    auto packed = implodeBuffer(data.data(), data.size());
    size_t inOffset = 0;
    // Explode first calls the writer when a slide is needed or at the end code, and a refusal at
    // either point turns into kWriteFailed.
    EXPECT_EQ(explode(reader(packed, inOffset, 4096), refuse), kWriteFailed);
}

}  // namespace
}  // namespace vexa::dcl
