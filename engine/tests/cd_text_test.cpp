// CD-TEXT packs built from the host's lists and lists given back from packs, the size
// information, the character set and the lead-in's R-W form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/src/bytes.h"
#include "engine/src/cd_text.h"

namespace vexa::xv::cdtext {
namespace {

using Block = std::vector<uint8_t>;

std::span<const uint8_t, kPackBytes> pack(const Block& block, size_t index) {
    return std::span<const uint8_t, kPackBytes>(block.data() + kHeaderBytes + index * kPackBytes,
                                                kPackBytes);
}

size_t packCount(const Block& block) {
    return packsOf(block).size() / kPackBytes;
}

std::string textOf(std::span<const uint8_t, kPackBytes> p) {
    return std::string(p.begin() + 4, p.begin() + 16);
}

TEST(CdTextPacks, CrcIsTheStandardOneInverted) {
    // A size information pack as pressed discs carry it, with its known CRC.
    const uint8_t known[16] = {0x8F, 0, 0x2B, 0, 0, 1, 2, 0, 2, 2, 0, 0, 0, 0, 0, 0};
    const uint16_t crc = packCrc(known);
    uint16_t reference = 0;
    for (uint8_t b : known) {
        reference ^= uint16_t(b << 8);
        for (int i = 0; i < 8; ++i)
            reference = uint16_t(reference & 0x8000 ? reference << 1 ^ 0x1021 : reference << 1);
    }
    EXPECT_EQ(crc, uint16_t(~reference));
    EXPECT_EQ(packCrc(std::vector<uint8_t>(16, 0)), 0xFFFF);
}

TEST(CdTextPacks, TitlesOfADiscAndTwoTracksWithTheirSizeInformation) {
    const Block b = buildBlock("Album\r\nOne\r\nTwo", "", "");
    ASSERT_EQ(packCount(b), 5u);  // "Album\0One\0Two\0" is 14 bytes: two packs, three size packs
    EXPECT_EQ(be16(b, 0), 5 * kPackBytes + 2);
    EXPECT_EQ(be16(b, 2), 0);
    const auto first = pack(b, 0);
    EXPECT_EQ(first[0], kTitles);
    EXPECT_EQ(first[1], 0);  // the disc
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(first[3], 0);
    EXPECT_EQ(textOf(first), std::string("Album\0One\0Tw", 12));
    const auto second = pack(b, 1);
    EXPECT_EQ(second[1], 2);  // "o" of the second track's title
    EXPECT_EQ(second[2], 1);
    EXPECT_EQ(second[3], 2);
    EXPECT_EQ(textOf(second), std::string("o\0", 2) + std::string(10, '\0'));
    // Three size packs, track numbers 0, 1, 2, continuing the sequence.
    const auto size0 = pack(b, 2), size1 = pack(b, 3);
    EXPECT_EQ(size0[0], kSizeInfo);
    EXPECT_EQ(size0[2], 2);
    EXPECT_EQ(size1[1], 1);
    EXPECT_EQ(size0[4], 0);   // character code ISO 8859-1
    EXPECT_EQ(size0[5], 1);   // first track
    EXPECT_EQ(size0[6], 2);   // last track
    EXPECT_EQ(size0[8], 2);   // packs of titles
    EXPECT_EQ(size0[9], 0);   // of performers
    EXPECT_EQ(size1[11], 3);  // three size packs
    for (size_t i = 0; i < packCount(b); ++i) EXPECT_TRUE(packCrcHolds(pack(b, i))) << i;
}

TEST(CdTextPacks, LastSequenceNumberAndCountsOverEveryList) {
    const Block b = buildBlock("A\r\nB\r\n", "P\r\nQ\r\nR\r\nS", "T");
    // titles 1 pack, performers 1 pack, third 1 pack, then sizes at sequence 3, 4, 5.
    ASSERT_EQ(packCount(b), 6u);
    EXPECT_EQ(pack(b, 1)[0], kPerformers);
    EXPECT_EQ(pack(b, 2)[0], kThird);
    const auto size0 = pack(b, 3), size1 = pack(b, 4), size2 = pack(b, 5);
    EXPECT_EQ(size0[6], 3);  // the performers list names three tracks
    EXPECT_EQ(size0[8], 1);
    EXPECT_EQ(size0[9], 1);
    EXPECT_EQ(size0[11], 1);  // type 0x83
    EXPECT_EQ(size1[12], 5);  // last sequence number of block 0
    EXPECT_EQ(size2[2], 5);
    EXPECT_EQ(textOf(size2), std::string(12, '\0'));
}

TEST(CdTextPacks, TwelveCharacterEntryPutsItsNulIntoTheNextPack) {
    const Block b = buildBlock("ABCDEFGHIJKL\r\nx", "", "");
    ASSERT_EQ(packCount(b), 5u);
    EXPECT_EQ(textOf(pack(b, 0)), "ABCDEFGHIJKL");
    const auto next = pack(b, 1);
    EXPECT_EQ(next[1], 0);   // the disc's NUL
    EXPECT_EQ(next[3], 12);  // at its position 12
    EXPECT_EQ(next[4], 0);
    EXPECT_EQ(next[5], 'x');
    // Positions of 15 or more are 15.
    const Block longer = buildBlock(std::string(20, 'a') + "\r\n" + std::string(40, 'b'), "", "");
    EXPECT_EQ(pack(longer, 1)[3], 12);
    EXPECT_EQ(pack(longer, 2)[1], 1);
    EXPECT_EQ(pack(longer, 2)[3], 3);
    EXPECT_EQ(pack(longer, 3)[3], 15);  // from "b" 15
    EXPECT_EQ(pack(longer, 4)[3], 15);  // from "b" 27
}

TEST(CdTextPacks, NoTextNoBlockAndTooMuchTextStopsAtTheSequenceLimit) {
    EXPECT_TRUE(buildBlock("", "", "").empty());
    const Block b = buildBlock(std::string(4000, 'x'), std::string(10, 'y'), "");
    EXPECT_EQ(packCount(b), kMaxPacks);
    EXPECT_EQ(pack(b, kMaxPacks - 1)[2], 255);
    EXPECT_EQ(pack(b, kMaxPacks - 3)[0], kSizeInfo);
}

TEST(CdTextLists, ListsComeBackWithOneEntryPerTrackAndRepeatsResolved) {
    const Block b = buildBlock("Album\r\nOne\r\nTwo\r\n", "Band\r\n\t\r\nGuest", "");
    EXPECT_EQ(listOf(b, kTitles, 2), "Album\r\nOne\r\nTwo\r\n");
    EXPECT_EQ(listOf(b, kPerformers, 2), "Band\r\nBand\r\nGuest\r\n");
    EXPECT_EQ(listOf(b, kThird, 2), "");
    // More tracks on the disc than entries: empty entries; fewer: the extra ones are left out.
    EXPECT_EQ(listOf(b, kTitles, 3), "Album\r\nOne\r\nTwo\r\n\r\n");
    EXPECT_EQ(listOf(b, kTitles, 1), "Album\r\nOne\r\n");
}

TEST(CdTextLists, Utf8GoesIntoPacksAsLatin1AndComesBackOutsideCharactersAsQuestionMarks) {
    const Block b = buildBlock(
        "Caf\xC3\xA9 \xE2\x82\xAC\r\n\xC3\x9C"
        "ber",
        "", "");
    EXPECT_EQ(textOf(pack(b, 0)).substr(0, 7), std::string("Caf\xE9 ?\0", 7));
    EXPECT_EQ(listOf(b, kTitles, 1),
              "Caf\xC3\xA9 ?\r\n\xC3\x9C"
              "ber\r\n");
}

TEST(CdTextLists, OnlyBlockZeroPacksOfTheTypeAreRead) {
    Block b = buildBlock("Disc\r\nSong", "Someone", "");
    // A pack of block 1 (another language) in the middle is not part of the list.
    Block other(b.begin() + kHeaderBytes, b.begin() + kHeaderBytes + kPackBytes);
    other[3] = 0x10;
    std::fill(other.begin() + 4, other.begin() + 16, 'Z');
    b.insert(b.begin() + kHeaderBytes + kPackBytes, other.begin(), other.end());
    putBe16(b.data(), uint16_t(be16(b, 0) + kPackBytes));
    EXPECT_EQ(listOf(b, kTitles, 1), "Disc\r\nSong\r\n");
}

TEST(CdTextLists, LyingHeadersAndOddLengthsReadOnlyWholePacksInside) {
    const Block good = buildBlock("Disc\r\nSong", "", "");
    struct Case {
        const char* what;
        size_t keep;        // bytes of the block kept
        uint16_t declared;  // header length
        size_t packs;
    } cases[] = {
        {"length past the block", good.size(), 0xFFFF, 4},
        {"odd length", good.size() - 5, uint16_t(be16(good, 0)), 3},
        {"length shorter than the packs", good.size(), 2 + 18, 1},
        {"length below two", good.size(), 1, 0},
        {"header only", 4, 0xFFFF, 0},
        {"less than a header", 3, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        Block b(good.begin(), good.begin() + std::ptrdiff_t(c.keep));
        if (b.size() >= 2) putBe16(b.data(), c.declared);
        EXPECT_EQ(packsOf(b).size(), c.packs * kPackBytes) << c.what;
        (void)listOf(b, kTitles, 99);
    }
}

TEST(CdTextLeadIn, SeventyTwoBytesPerBlockCyclingAsSixBitSymbols) {
    // Three packs: the 54 bytes repeat every 72 bytes of lead-in data.
    Block packs(3 * kPackBytes);
    for (size_t i = 0; i < packs.size(); ++i) packs[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < 7 * kLeadInPackBytes; ++i) stream.push_back(packs[i % packs.size()]);
    for (size_t block = 0; block < 7; ++block) {
        const auto rw = leadInBlock(packs, block);
        for (size_t g = 0; g < 24; ++g) {
            const uint8_t* b = stream.data() + block * kLeadInPackBytes + g * 3;
            const uint32_t bits = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
            for (size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(rw[g * 4 + k], (bits >> (18 - 6 * k)) & 0x3F) << block << " " << g;
            }
        }
    }
    // A large block index stays on the cycle.
    EXPECT_EQ(leadInBlock(packs, 3 * 100000 + 1), leadInBlock(packs, 1));
}

}  // namespace
}  // namespace vexa::xv::cdtext
