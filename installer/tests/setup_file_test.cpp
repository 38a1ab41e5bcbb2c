/*
 * Checks how setup files are read: the checksum over 32-bit little-endian words, the search for
 * the marker text, the mapping from script items to packed blocks, and the refusal of altered, cut
 * or over-expanding files. Each test writes its input to setup.bin, mostly through makeSetup, and
 * reads it back with SetupFile or loadSetup. Refused files must give the exact expected message.
 */
#include "installer/src/setup_file.h"

#include <gtest/gtest.h>

#include "installer/src/setup.h"
#include "installer/tests/setup_fixture.h"
#include "platform/testing/testing.h"

namespace vexa::installer {
namespace {

using testing::bytesOf;
using testing::makeSetup;
using testing::writeFile;

// Each test gets a fresh initialised temporary root, so files written by one test never reach
// another.
class SetupFileTest : public ::testing::Test {
  protected:
    vexa::testing::TempRoot root_{vexa::testing::TempRoot::kInitialised};
    std::filesystem::path file_ = root_.path() / "setup.bin";
};

TEST_F(SetupFileTest, ChecksumSumsLittleEndianWordsWithAZeroCompletedTail) {
    EXPECT_EQ(addChecksum(0, nullptr, 0), 0u);
    const uint8_t data[] = {1, 0, 0, 0, 0, 1, 0, 0, 5};
    // The bytes 1,0,0,0 form the word 1 and 0,0,1,0 the word 256. The lone 5 is padded with zeros
    // to the word 5, so the sum is 262.
    EXPECT_EQ(addChecksum(0, data, sizeof data), 1u + 256u + 5u);
    writeFile(file_, {0, 0, 0, 0});
    EXPECT_TRUE(SetupFile(file_).checksumMatches());
    writeFile(file_, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00});
    // The words 0xFFFFFFFF and 1 add to 2^32, which wraps to zero. The closing zero byte adds
    // nothing.
    EXPECT_TRUE(SetupFile(file_).checksumMatches());  // wraps modulo 2^32
    writeFile(file_, {1, 2, 3});
    EXPECT_FALSE(SetupFile(file_).checksumMatches());
}

TEST_F(SetupFileTest, MarkersAreFoundAcrossWindowEdges) {
    const std::string marker = markerText();
    // The offsets sit at the start, just below a window edge, just past one and three windows in,
    // so the marker can fall on either side of an edge or across it.
    for (size_t at :
         {size_t(0), kMarkerWindow - 13, kMarkerWindow - 5, kMarkerWindow + 7, 3 * kMarkerWindow}) {
        std::vector<uint8_t> data(at + 40000, 'i');
        std::copy(marker.begin(), marker.end(), data.begin() + long(at));
        writeFile(file_, data);
        SetupFile f(file_);
        EXPECT_EQ(f.findMarker(0), at) << at;
        // A search that starts one byte past the only copy must find nothing. This shows the
        // search begins at the offset it is given.
        EXPECT_EQ(f.findMarker(at + 1), std::nullopt) << at;
    }
}

TEST_F(SetupFileTest, ItemsTakeTheBlocksInOrderAndShortcutsTakeNone) {
    // Item03 is a shortcut, so the two blocks go to Item02 and Item05 in order. The shortcut adds
    // only kShortcutWeight to the progress weight.
    const std::string script =
        "Title=Demo\r\nDirTarget=Demo\r\nItem02=T|a.txt,a\r\nItem03=P|Demo\\A.lnk,T|a.txt\r\n"
        "Item05=T|b.txt,b\r\n";
    makeSetup(file_, script, {bytesOf("first file"), bytesOf("second, longer file")});
    std::string error;
    auto setup = loadSetup(file_, &error);
    ASSERT_TRUE(setup) << error;
    // 13 is the length of "PROGRAM IMAGE", the image that makeSetup puts first.
    EXPECT_EQ(setup->imageSize, 13u);
    ASSERT_EQ(setup->items.size(), 3u);
    SetupFile f(file_);
    std::string a, b;
    ASSERT_EQ(f.explodeBlock(setup->items[0].block, &a, 1000), 0);
    ASSERT_EQ(f.explodeBlock(setup->items[2].block, &b, 1000), 0);
    EXPECT_EQ(a, "first file");
    EXPECT_EQ(b, "second, longer file");
    EXPECT_EQ(setup->progressWeight,
              setup->items[0].block.size + kShortcutWeight + setup->items[2].block.size);
    EXPECT_EQ(setup->script.value("Title"), "Demo");
}

TEST_F(SetupFileTest, EveryChangedByteAndEveryTruncationIsRefused) {
    auto good = makeSetup(file_, "Title=Demo\r\nDirTarget=Demo\r\nItem01=T|a.txt,a\r\n",
                          {bytesOf("content")});
    std::string error;
    for (size_t i = 0; i < good.size(); ++i) {
        auto bad = good;
        // Flipping the lowest bit of every byte in turn, whether in the image, the markers, the
        // packed data or the checksum, must always end in the one invalid-setup message.
        bad[i] ^= 0x01;
        writeFile(file_, bad);
        EXPECT_EQ(loadSetup(file_, &error), nullptr) << i;
        EXPECT_EQ(error, kInvalidSetupMessage);
    }
    for (size_t cut : {size_t(0), size_t(5), size_t(20), good.size() - 1}) {
        writeFile(file_, std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        EXPECT_EQ(loadSetup(file_, &error), nullptr) << cut;
    }
}

TEST_F(SetupFileTest, BadItemsGiveTheWrongLineForm) {
    // A target item in a script without a target folder has nowhere to go.
    for (const char* item :
         {"T-a.txt", "T|..\\up.txt,a", "P|x.lnk", "W|C:\\abs.txt,a", "T|a.txt,a", "Z|a.txt,a"}) {
        makeSetup(file_, std::string("Item01=") + item + "\r\n", {bytesOf("content")});
        std::string error;
        EXPECT_EQ(loadSetup(file_, &error), nullptr);
        EXPECT_EQ(error, wrongLineMessage(item)) << item;
    }
}

TEST_F(SetupFileTest, MissingBlocksAndBombsAreRefused) {
    std::string error;
    makeSetup(file_, "DirTarget=Demo\r\nItem01=T|a.txt,a\r\nItem02=T|b.txt,b\r\n",
              {bytesOf("only one")});
    // Two items but only one block.
    EXPECT_EQ(loadSetup(file_, &error), nullptr);
    EXPECT_EQ(error, kInvalidSetupMessage);
    // A script block that expands beyond the script area, in an otherwise sound file.
    EXPECT_THROW(makeSetup(file_, std::string(kScriptArea + 1, ';'), {}), std::runtime_error);
    // The builder refuses this script, so the file is put together by hand: image, marker, packed
    // script, marker, then the checksum as four little-endian bytes. The checksum is correct, so
    // only the expanded size of the script can cause the refusal.
    std::vector<uint8_t> big(kScriptArea + 1, ';');
    auto packed = dcl::implodeBuffer(big.data(), big.size());
    const std::string marker = markerText();
    std::vector<uint8_t> bomb = bytesOf("IMAGE" + marker);
    bomb.insert(bomb.end(), packed.begin(), packed.end());
    bomb.insert(bomb.end(), marker.begin(), marker.end());
    uint32_t sum = addChecksum(0, bomb.data(), bomb.size());
    for (int i = 0; i < 4; ++i) bomb.push_back(uint8_t(sum >> (8 * i)));
    writeFile(file_, bomb);
    EXPECT_EQ(loadSetup(file_, &error), nullptr);
    EXPECT_EQ(error, kInvalidSetupMessage);
}

}  // namespace
}  // namespace vexa::installer
