// The engine image file read back field by field, and files that lie: wrong magic, sizes past
// the end, unknown and truncated blocks, missing blocks and track counts that do not match.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/image_file.h"
#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"

namespace vexa::xv::image {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends every element of `piece`, whatever container it is.
template <typename C>
void append(Bytes& out, const C& piece) {
    out.insert(out.end(), piece.begin(), piece.end());
}

// Three tracks of lengths 4, 3 and 0 in sessions 1, 2 and 2, the last with kModeNoTrack; a second
// pregap of 33 and non-empty CD-TEXT make both optional blocks appear in the file.
std::unique_ptr<Session> sampleSession() {
    auto s = std::make_unique<Session>();
    s->layout.discKind = 164;
    s->layout.mediaType = 4;
    s->layout.discStatus = 74;
    s->layout.writtenTrackAtOnce = true;
    s->layout.endBlock = 1200;
    s->layout.freeBlocks = 7;
    s->layout.nextWritable = 1300;
    s->layout.trackCount = 3;
    s->layout.carried1 = 11;
    s->layout.carried2 = 22;
    s->catalogueNumber = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', 0};
    s->tracks[0] = {0, 1, 0, 4, 0, true, false, {}, 0};
    s->tracks[1] = {0, 2, 11400, 3, 1, false, true, {}, 0};
    s->tracks[2] = {0, 2, 11403, 0, kModeNoTrack, false, false, {}, 0};
    s->pregaps[0] = 150;
    s->pregaps[1] = 33;
    s->cdText = {0, 20, 0, 0, 0x80, 1, 2, 3};
    return s;
}

// A whole file for the session, track data byte i = i + track number.
Bytes fileOf(const Session& s) {
    // The header goes first with size 0 and is written again at the end, once the file's full size
    // is known.
    Bytes f;
    append(f, fileHeader(0));
    append(f, discBlock(s));
    // The pregap block is written only when pregaps differ from standard, and the CD-TEXT block
    // only when there is CD-TEXT.
    if (!pregapsAreStandard(s)) append(f, pregapBlock(s));
    if (!s.cdText.empty()) append(f, cdTextBlock(s.cdText));
    for (int32_t i = 0; i < s.layout.trackCount; ++i) {
        append(f, trackHeader(s, i));
        const Track& t = s.tracks[size_t(i)];
        // Track index 1 has mode 1 and length 3, so it gets 2048 × 3 = 6144 bytes of 1, 2, 3 and
        // so on, wrapping at 256.
        for (uint64_t b = 0; b < uint64_t(*blockBytes(t.mode)) * uint64_t(t.length); ++b) {
            f.push_back(uint8_t(b + uint64_t(i)));
        }
    }
    // Overwrites the first header with one carrying the finished size, which the first test reads
    // back from byte 12.
    const auto header = fileHeader(f.size());
    std::copy(header.begin(), header.end(), f.begin());
    return f;
}

class ImageFile : public ::testing::Test {
  protected:
    // Every call writes the same path and truncates it, so each case replaces the previous file.
    std::filesystem::path write(const Bytes& bytes) {
        const auto p = root_.path() / "disc.xvi";
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    ::vexa::testing::TempRoot root_;
};

TEST_F(ImageFile, LayoutComesBackFieldByFieldWithWhereTheDataLies) {
    const auto s = sampleSession();
    const Bytes f = fileOf(*s);
    Session loaded;
    std::vector<TrackData> data;
    // `data` receives, for each track, where its bytes start in the file and how many there are.
    ASSERT_EQ(readLayout(write(f), loaded, &data), XV_OK);
    EXPECT_EQ(bytes::le32(f.data() + 12), f.size());
    EXPECT_EQ(loaded.layout.discKind, 164);
    EXPECT_EQ(loaded.layout.mediaType, 4);
    EXPECT_EQ(loaded.layout.discStatus, 74);
    EXPECT_TRUE(loaded.layout.writtenTrackAtOnce);
    EXPECT_EQ(loaded.layout.endBlock, 1200);
    EXPECT_EQ(loaded.layout.freeBlocks, 7);
    EXPECT_EQ(loaded.layout.nextWritable, 1300);
    EXPECT_EQ(loaded.layout.trackCount, 3);
    EXPECT_EQ(loaded.layout.carried2, 22);
    EXPECT_EQ(loaded.catalogueNumber, s->catalogueNumber);
    EXPECT_EQ(loaded.tracks[1].session, 2);
    EXPECT_EQ(loaded.tracks[1].start, 11400);
    EXPECT_EQ(loaded.tracks[1].mode, 1);
    EXPECT_TRUE(loaded.tracks[1].preEmphasis);
    EXPECT_TRUE(loaded.tracks[0].copyPermitted);
    EXPECT_EQ(loaded.tracks[2].mode, kModeNoTrack);
    EXPECT_EQ(loaded.pregaps[1], 33);
    EXPECT_EQ(loaded.cdText, s->cdText);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[1].bytes, 3u * 2048);
    EXPECT_EQ(f[data[1].offset], 1);  // byte 0 of track 2's data
    EXPECT_EQ(data[2].bytes, 0u);     // the invisible track has a header and no data
    // The sum of lengths and the highest session are in the disc block.
    EXPECT_EQ(bytes::le32(f.data() + kFileHeaderBytes + 36), 7u);
    // Sessions are 1, 2 and 2, so 2 is the highest; the sum above is 4 + 3 + 0 = 7.
    EXPECT_EQ(bytes::le32(f.data() + kFileHeaderBytes + 52), 2u);
}

TEST_F(ImageFile, StandardPregapsAndNoCdTextLeaveTheirBlocksOut) {
    auto s = sampleSession();
    // Only the first pregap at 150 with the rest zero counts as standard for this session.
    s->pregaps.fill(0);
    s->pregaps[0] = 150;
    s->cdText.clear();
    const Bytes f = fileOf(*s);
    // With both optional blocks left out, the first track header follows the disc block directly.
    EXPECT_EQ(bytes::le32(f.data() + kFileHeaderBytes + kDiscBlockBytes), uint32_t(kTrack));
    Session loaded;
    // Values already in the session must be cleared by a file that lacks those blocks.
    loaded.cdText = {1, 2, 3};
    loaded.pregaps[5] = 9;
    ASSERT_EQ(readLayout(write(f), loaded), XV_OK);
    EXPECT_TRUE(loaded.cdText.empty());
    EXPECT_TRUE(pregapsAreStandard(loaded));
}

TEST_F(ImageFile, BadFilesAnswerTheirCodesAndLeaveTheSessionAsItWas) {
    const Bytes good = fileOf(*sampleSession());
    const size_t disc = kFileHeaderBytes;
    // The sample keeps its pregap block and 8 CD-TEXT bytes, so the first track header comes after
    // all of them.
    const size_t firstTrack = disc + kDiscBlockBytes + kPregapBlockBytes + kCdTextHeaderBytes + 8;
    auto setLe = [](Bytes& b, size_t at, uint32_t v) { bytes::putLe32(b.data() + at, v); };
    // A 12-byte header, with the type, then a size of 5 in the low word and 0 in the high word,
    // followed by its 5 payload bytes.
    const Bytes unknown = {0x99, 0x99, 0x99, 0x99, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        int32_t result;
    } cases[] = {
        {"good", [](Bytes&) {}, XV_OK},
        {"unknown block skipped",
         [&](Bytes& b) { b.insert(b.begin() + long(disc), unknown.begin(), unknown.end()); },
         XV_OK},
        {"wrong magic", [](Bytes& b) { b[0] ^= 1; }, XV_ERR_SOURCE},
        {"empty file", [](Bytes& b) { b.clear(); }, XV_ERR_SOURCE},
        {"header only", [](Bytes& b) { b.resize(kFileHeaderBytes); }, XV_ERR_IMAGE_END},
        {"payload past the end", [&](Bytes& b) { setLe(b, disc + 8, 0x10); }, XV_ERR_SOURCE},
        {"unknown block past the end",
         [&](Bytes& b) {
             Bytes u = unknown;
             // The unknown block now claims 200 bytes while only 5 follow its header.
             u[4] = 200;
             b.insert(b.begin() + long(disc), u.begin(), u.end());
         },
         XV_ERR_SOURCE},
        {"disc block of a wrong size", [&](Bytes& b) { setLe(b, disc + 4, 70); }, XV_ERR_SOURCE},
        {"truncated last track", [](Bytes& b) { b.resize(b.size() - 1); }, XV_ERR_SOURCE},
        {"track size not its blocks", [&](Bytes& b) { setLe(b, firstTrack + 24, 5); },
         XV_ERR_SOURCE},
        {"unknown mode", [&](Bytes& b) { setLe(b, firstTrack + 28, 7); }, XV_ERR_SOURCE},
        {"more tracks than blocks", [&](Bytes& b) { setLe(b, disc + 48, 4); }, XV_ERR_IMAGE_END},
        {"track count past the table", [&](Bytes& b) { setLe(b, disc + 48, 100); }, XV_ERR_SOURCE},
        {"negative track count", [&](Bytes& b) { setLe(b, disc + 48, 0xFFFFFFFF); }, XV_ERR_SOURCE},
        {"no disc block", [&](Bytes& b) { setLe(b, disc, 0x12345678); }, XV_ERR_IMAGE_END},
        {"CD-TEXT length lies",
         [&](Bytes& b) { setLe(b, disc + kDiscBlockBytes + kPregapBlockBytes + 12, 9); },
         XV_ERR_SOURCE},
    };
    // Each case changes a fresh copy of the good file.
    for (const Case& c : cases) {
        Bytes f = good;
        c.change(f);
        Session s;
        // No case yields 42 tracks, so an unchanged 42 shows that a refused file left the session
        // alone.
        s.layout.trackCount = 42;
        EXPECT_EQ(readLayout(write(f), s), c.result) << c.what;
        if (c.result != XV_OK) EXPECT_EQ(s.layout.trackCount, 42) << c.what;
    }
    Session s;
    // A path with no file answers XV_ERR_OPEN_SOURCE rather than XV_ERR_SOURCE.
    EXPECT_EQ(readLayout(root_.path() / "missing.xvi", s), XV_ERR_OPEN_SOURCE);
    EXPECT_EQ(readLayout(root_.path(), s), XV_ERR_SOURCE);  // a folder is not an image file
}

TEST_F(ImageFile, HugeDeclaredSizesAreRefusedWithoutAllocating) {
    Bytes f = fileOf(*sampleSession());
    // A payload of 2^40 bytes in the high word, and a CD-TEXT block claiming 4 GB.
    Bytes big = f;
    // 0x100 in the high size word of the disc block makes 0x100 × 2^32 = 2^40 bytes.
    bytes::putLe32(big.data() + kFileHeaderBytes + 8, 0x100);
    Session s;
    EXPECT_EQ(readLayout(write(big), s), XV_ERR_SOURCE);
    const size_t cdText = kFileHeaderBytes + kDiscBlockBytes + kPregapBlockBytes;
    // The CD-TEXT block's low size word sits at offset 4 of its header.
    bytes::putLe32(f.data() + cdText + 4, 0xFFFFFFF0);
    EXPECT_EQ(readLayout(write(f), s), XV_ERR_SOURCE);
}

}  // namespace
}  // namespace vexa::xv::image
