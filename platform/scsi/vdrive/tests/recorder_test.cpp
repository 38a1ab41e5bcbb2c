// The recorder's identity, mode pages, reading commands on a pressed disc, readiness, command
// shapes it must refuse, and discs it cannot load.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::vdrive::testing {
namespace {

void writeFile(const std::filesystem::path& file, const Bytes& data) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Byte i is i + i*7/2048 cut to 8 bits, so the pattern shifts by about 7 from one 2048-byte block
// to the next, and a read of the wrong block fails the comparison.
Bytes isoBlocks(uint32_t count) {
    Bytes b(size_t(count) * 2048);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 / 2048 + i);
    return b;
}

class PressedDisc : public ::testing::Test {
  protected:
    // Session 1 is the 675-block audio image, with track 1 at 0 and track 2's index 0 at 00:04:00
    // = block 300 and its index 1 at 00:05:00 = block 375. Session 2 holds one mode 1 track made
    // from the 300-block ISO. The tests below expect track 3 at 12075, which is 675 + 11400 blocks
    // between the sessions, and the final lead-out at 12075 + 300 = 12375.
    void SetUp() override {
        audio_ = audioBlocks(675, 1);
        data_ = isoBlocks(300);
        writeFile(root_.path() / "audio.bin", audio_);
        writeFile(root_.path() / "data.iso", data_);
        std::ofstream(root_.path() / "disc.cue")
            << "FILE \"audio.bin\" BINARY\n"
               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n"
               "    INDEX 01 00:05:00\n"
               "REM SESSION 02\nFILE \"data.iso\" BINARY\n"
               "  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n";
        std::string id;
        // The tests insert into and read back unit "E", the unit made from testConfig().
        ASSERT_TRUE(addUnit(testConfig(), &id).ok());
        Status s = insertImage("E", root_.path() / "disc.cue");
        ASSERT_TRUE(s.ok()) << s.message;
        // The Drive is made after the insertion, so it starts with the disc already in.
        drive_ = std::make_unique<Drive>(testConfig());
    }

    vexa::testing::TempRoot root_;
    Bytes audio_, data_;
    std::unique_ptr<Drive> drive_;
};

TEST_F(PressedDisc, TableOfContentsInEveryFormat) {
    Bytes toc;
    // Format 0, starting at track 1, with an allocation length of 0x0300 = 768 in bytes 7..8.
    ASSERT_TRUE(isGood(drive_->in({0x43, 0, 0, 0, 0, 0, 1, 3, 0, 0}, 804, &toc)));
    // Four 8-byte descriptors (tracks 1 to 3 and lead-out 0xAA) after the 4-byte header; the
    // length field 34 = 4 + 32 - 2 does not count its own two bytes.
    ASSERT_EQ(toc.size(), 4u + 4 * 8);
    EXPECT_EQ(be16(&toc[0]), 34);
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 3);
    // Track 2 starts at index 1 (375), not at its pregap at 300, and the lead-out at 12375 closes
    // session 2.
    const int32_t starts[] = {0, 375, 12075, 12375};
    const uint8_t numbers[] = {1, 2, 3, 0xAA};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(toc[4 + 8 * i + 2], numbers[i]);
        EXPECT_EQ(int32_t(be32(&toc[8 + 8 * i])), starts[i]) << "entry " << i;
    }
    EXPECT_EQ(toc[4 + 8 * 2 + 1], 0x14);  // ADR 1, data track

    // Old-style format field in byte 9, MSF: track 3 at 02:41:00 + 150 blocks.
    ASSERT_TRUE(isGood(drive_->in({0x43, 0x02, 0, 0, 0, 0, 3, 0, 100, 0x40}, 100, &toc)));
    EXPECT_EQ(toc[3], 2);  // last session
    EXPECT_EQ(toc[6], 3);
    // The TOC gives the MSF as plain numbers, unlike the BCD in a raw sector header.
    Msf m = lbaToMsf(12075);
    EXPECT_EQ(toc[9], m.minute);
    EXPECT_EQ(toc[10], m.second);
    EXPECT_EQ(toc[11], m.frame);

    // Format 2 (full TOC) answers with 11-byte descriptors: 4 + 9 * 11 = 103 bytes.
    ASSERT_TRUE(isGood(drive_->in({0x43, 0x02, 2, 0, 0, 0, 0, 3, 0, 0}, 768, &toc)));
    ASSERT_EQ(toc.size(), 4u + 9 * 11);  // A0 A1 A2 1 2 | A0 A1 A2 3, no B0 on a closed disc
    auto entry = [&](int i) { return &toc[4 + 11 * i]; };
    // Entry 2 is point A2, the lead-out of session 1, which starts at block 675 where the audio
    // image ends.
    EXPECT_EQ(entry(2)[3], 0xA2);
    Msf out1 = lbaToMsf(675);
    EXPECT_EQ(entry(2)[8], out1.minute);
    EXPECT_EQ(entry(2)[9], out1.second);
    EXPECT_EQ(entry(2)[10], out1.frame);
    // Byte 0 is the session number and byte 8 (PMIN) holds the first track number for point A0.
    EXPECT_EQ(entry(5)[0], 2);  // session 2
    EXPECT_EQ(entry(5)[3], 0xA0);
    EXPECT_EQ(entry(5)[8], 3);  // first track of session 2

    // No CD-TEXT on this disc: format 5 gives only the header.
    ASSERT_TRUE(isGood(drive_->in({0x43, 0, 5, 0, 0, 0, 0, 0x1B, 0x58, 0}, 7000, &toc)));
    // A length of 2 counts only the two bytes that follow the length field.
    EXPECT_EQ(be16(&toc[0]), 2);
}

TEST_F(PressedDisc, DiscAndTrackInformation) {
    Bytes info;
    // Bytes 5 and 6 give the first and last track of the last session, both 3 here.
    ASSERT_TRUE(isGood(drive_->in({0x51, 0, 0, 0, 0, 0, 0, 0, 24, 0}, 24, &info)));
    ASSERT_EQ(info.size(), 24u);
    EXPECT_EQ(info[2] & 0x03, 2);  // complete
    EXPECT_EQ(info[4], 2);         // sessions
    EXPECT_EQ(info[5], 3);
    EXPECT_EQ(info[6], 3);
    // Track information addressed by track number (byte 1 = 1) for track 2: start 375 and size 675
    // - 375 = 300.
    ASSERT_TRUE(isGood(drive_->in({0x52, 1, 0, 0, 0, 2, 0, 0, 28, 0}, 28, &info)));
    EXPECT_EQ(info[3], 1);  // session
    EXPECT_EQ(be32(&info[8]), 375u);
    EXPECT_EQ(be32(&info[24]), 300u);
    ASSERT_TRUE(isGood(drive_->in({0x52, 1, 0, 0, 0, 3, 0, 0, 28, 0}, 28, &info)));
    // Track 3 is a data track, and its data mode nibble is 1.
    EXPECT_EQ(info[5] & 0x04, 0x04);
    EXPECT_EQ(info[6] & 0x0F, 1);
    // Track 0xFF is refused on this complete disc.
    EXPECT_TRUE(hasSense(drive_->in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info), 5, 0x24, 0));
    Bytes capacity;
    ASSERT_TRUE(isGood(drive_->in(cdb10(0x25, 0, 0), 8, &capacity)));
    // READ CAPACITY gives the last readable block, 12375 - 1.
    EXPECT_EQ(be32(&capacity[0]), 12374u);
}

TEST_F(PressedDisc, ReadsGiveTheImageInEachLayout) {
    struct Case {
        const char* name;
        Bytes cdb;
        size_t bytes;
        size_t compareAt;  // offset into the answer where user data starts
        bool audio;
    };
    // Blocks 12080 and up are track 3's block 5 and beyond, so the expected user data starts at
    // data_ + 5 * 2048.
    Bytes readCdData = cdb12(0xBE, 12075 + 5, 2);
    // Byte 9 picks the fields: 0x10 user data only; 0xF8 the full 2352-byte sector with user data
    // at 16; 0x14 user data plus C2 error block, 2352 + 296 = 2648 on audio block 10; 0x58
    // subheader-only header, user data and EDC/ECC, which for mode 1 is 0 + 2048 + 288 = 2336.
    readCdData[9] = 0x10;
    Bytes readCdRaw = cdb12(0xBE, 12075 + 5, 1);
    readCdRaw[9] = 0xF8;
    Bytes readCdC2 = cdb12(0xBE, 10, 1);
    readCdC2[9] = 0x14;
    Bytes readCdMode2 = cdb12(0xBE, 12075 + 5, 1);
    readCdMode2[9] = 0x58;
    const Case cases[] = {
        {"READ(10) data", cdb10(0x28, 12075 + 5, 2), 4096, 0, false},
        {"READ CD user data", readCdData, 4096, 0, false},
        {"READ CD raw", readCdRaw, 2352, 16, false},
        {"READ CD with C2", readCdC2, 2648, 0, true},
        {"READ CD subheader form", readCdMode2, 2336, 0, false},
    };
    for (const Case& c : cases) {
        Bytes got;
        // An 8192-byte buffer lets each answer show its own length instead of being cut.
        ASSERT_TRUE(isGood(drive_->in(c.cdb, 8192, &got))) << c.name;
        ASSERT_EQ(got.size(), c.bytes) << c.name;
        // Audio has no header, so the first 2352 bytes must equal block 10 of the image.
        if (c.audio) {
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2352, audio_.begin() + 10 * 2352))
                << c.name;
        } else {
            EXPECT_TRUE(std::equal(got.begin() + long(c.compareAt),
                                   got.begin() + long(c.compareAt) + 2048,
                                   data_.begin() + 5 * 2048))
                << c.name;
        }
    }
    // Checks the raw header itself: a sync byte, mode byte 1, and the BCD address of
    // lbaToMsf(12080).
    Bytes raw;
    ASSERT_TRUE(isGood(drive_->in(readCdRaw, 2352, &raw)));
    EXPECT_EQ(raw[1], 0xFF);
    // A run-out block would carry 0xE0 or 0xC0 in the mode byte's top bits (see rawBlock).
    EXPECT_EQ(raw[15], 1);  // mode 1, not a run-out block
    Msf m = lbaToMsf(12080);
    EXPECT_EQ(raw[12], toBcd(m.minute));
    EXPECT_EQ(raw[14], toBcd(m.frame));
}

TEST_F(PressedDisc, VendorReadCddaOnUnitsThatHaveIt) {
    UnitConfig config = testConfig();
    config.cddaD8 = true;
    Drive reader(config);
    // The vendor read of audio block 10, with the block count 2 in bytes 6..9; byte 10 = 0 gives
    // the bare 2 * 2352 bytes of audio.
    Bytes cdb = cdb12(0xD8, 10, 0);
    putBe32(&cdb[6], 2);
    Bytes got;
    ASSERT_TRUE(isGood(reader.in(cdb, 2 * 2647, &got)));
    EXPECT_EQ(got, Bytes(audio_.begin() + 10 * 2352, audio_.begin() + 12 * 2352));
    // With byte 10 = 5 each block takes 2647 bytes and begins with its audio, so block 11 starts
    // at 2647.
    cdb[10] = 5;
    ASSERT_TRUE(isGood(reader.in(cdb, 2 * 2647, &got)));
    ASSERT_EQ(got.size(), 2u * 2647);
    EXPECT_TRUE(
        std::equal(got.begin() + 2647, got.begin() + 2647 + 2352, audio_.begin() + 11 * 2352));
    // Byte 10 = 2 is refused.
    cdb[10] = 2;
    EXPECT_TRUE(hasSense(reader.in(cdb, 2 * 2647, &got), 5, 0x24, 0));
    Bytes data = cdb12(0xD8, 12075, 0);
    putBe32(&data[6], 1);
    // Block 12075 is on the data track, so the audio read is refused.
    EXPECT_TRUE(hasSense(reader.in(data, 2647, &got), 5, 0x64, 0));
}

TEST_F(PressedDisc, ReadsThatMustFail) {
    Bytes got;
    // Expected sector type 1 (CD-DA) in bits 2..4 of byte 1 on data track 3.
    Bytes wrongType = cdb12(0xBE, 12075, 1);
    wrongType[1] = 1 << 2;  // expects CD-DA on a data track
    wrongType[9] = 0x10;
    struct Case {
        const char* name;
        Bytes cdb;
        size_t buffer;
        uint8_t key, asc, ascq;
    };
    // Block 20000 lies past 12375, and block 9000 falls in the 675..12075 gap between the
    // sessions. Four blocks of 2048 bytes need 8192 bytes, more than the 4096-byte buffer.
    const Case cases[] = {
        {"audio with 2048-byte blocks", cdb10(0x28, 0, 1), 2352, 5, 0x64, 0},
        {"past the last lead-out", cdb10(0x28, 20000, 1), 2352, 5, 0x21, 0},
        {"between sessions", cdb10(0x28, 9000, 1), 2352, 5, 0x21, 0},
        {"buffer too small", cdb10(0x28, 12075, 4), 4096, 5, 0x24, 0},
        {"wrong expected sector type", wrongType, 4096, 5, 0x64, 0},
        {"vendor READ CD-DA not configured", cdb12(0xD8, 0, 1), 2352, 5, 0x20, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(hasSense(drive_->in(c.cdb, c.buffer, &got), c.key, c.asc, c.ascq)) << c.name;
}

TEST_F(PressedDisc, PlayingReportsPositionsIndexZeroInsidePregaps) {
    // Plays 200 blocks from 340, inside track 2's pregap (300..374).
    ASSERT_TRUE(isGood(drive_->run(cdb10(0x45, 340, 200))));
    Bytes q;
    ASSERT_TRUE(isGood(drive_->in({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16, &q)));
    // Byte 1 is the audio status, reported while the play runs.
    EXPECT_EQ(q[1], 0x11);  // playing
    EXPECT_EQ(q[6], 2);     // track 2
    EXPECT_EQ(q[7], 0);     // index 0
    int32_t position = int32_t(be32(&q[8]));
    EXPECT_GE(position, 340);
    // Before index 1 the relative address counts up from below zero.
    EXPECT_LT(int32_t(be32(&q[12])), 0);  // counting down to index 1
    // 600 ms at 75 blocks a second is 45 blocks, reaching about 385, past index 1 at 375; the test
    // asks for only 30 blocks to leave slack.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(isGood(drive_->in({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16, &q)));
    EXPECT_GE(int32_t(be32(&q[8])), position + 30);
    EXPECT_EQ(q[7], 1);
    ASSERT_TRUE(isGood(drive_->run({0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // After stopping, a play that starts on data track 3 is refused.
    EXPECT_TRUE(hasSense(drive_->run(cdb10(0x45, 12075, 10)), 5, 0x64, 0));
}

class Blank : public ::testing::Test {
  protected:
    vexa::testing::TempRoot root_;
};

TEST_F(Blank, IdentityAndCapabilities) {
    auto drive = makeDrive(Media::kCdrw);
    Bytes inquiry;
    // The buffer is 96 bytes but the allocation length is 36, so exactly 36 come back.
    ASSERT_TRUE(isGood(drive->in({0x12, 0, 0, 0, 36, 0}, 96, &inquiry)));
    ASSERT_EQ(inquiry.size(), 36u);
    EXPECT_EQ(inquiry[0], 5);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 36),
              "VEXA    VIRTUAL CD-RW   1.00");
    Bytes caps = drive->page(0x2A);
    ASSERT_GE(caps.size(), 22u);
    EXPECT_EQ(caps[0] & 0x3F, 0x2A);
    EXPECT_EQ(caps[7] & 0x20, 0x20);  // R-W in lead-in readable
    EXPECT_EQ(caps[6] >> 5, 1);       // tray
    // 352 = 2 * 176 kB/s.
    EXPECT_EQ(be16(&caps[20]), 352);  // a plain CD-RW writes at 2x at most
    // A write speed of 186 kB/s with read 0xFFFF is reported afterwards as 176, the 1x speed.
    ASSERT_TRUE(isGood(drive->run({0xBB, 0, 0xFF, 0xFF, 0, 186, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(be16(&drive->page(0x2A)[20]), 176);

    auto fast = makeDrive(Media::kCdrwHighSpeed, testConfig("F"));
    // 8 * 176 = 1408 kB/s for a high-speed CD-RW.
    EXPECT_EQ(be16(&fast->page(0x2A)[20]), 8 * 176);

    UnitConfig shortHeader = testConfig("G");
    shortHeader.shortModeHeader = true;
    shortHeader.capabilitiesPage = true;
    // With shortModeHeader the MODE SENSE header is 4 bytes long instead of 8.
    auto atapi = makeDrive(Media::kCdr80, shortHeader);
    Bytes answer;
    ASSERT_TRUE(isGood(atapi->in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 38, 0}, 38, &answer)));
    EXPECT_EQ(answer[4], 0x2A);  // the page right after a 4-byte header

    UnitConfig noPage = testConfig("H");
    noPage.capabilitiesPage = false;
    auto plain = makeDrive(Media::kCdr80, noPage);
    // With capabilitiesPage off, asking for page 0x2A is refused.
    EXPECT_TRUE(
        hasSense(plain->in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 38, 0}, 38, &answer), 5, 0x24, 0));
}

TEST_F(Blank, ModePagesRoundTripAndDefaults) {
    auto drive = makeDrive(Media::kCdr80);
    drive->setWriteParameters(2, 0, true, false);
    Bytes p5 = drive->page(0x05);
    // 0x12 = the 0x10 test-write bit plus write type 2.
    EXPECT_EQ(p5[2] & 0x1F, 0x12);  // test write, session at once
    EXPECT_EQ(p5[4], 0);
    // 0x85 asks for page 5 with page control 2 in the top bits, the default values: write type 1
    // and data block type 8.
    Bytes defaults = drive->page(0x85);
    EXPECT_EQ(defaults[2] & 0x0F, 1);
    EXPECT_EQ(defaults[4], 8);

    // A block descriptor sets READ(10)'s block length; a bad one is refused.
    Bytes select(16, 0);
    // The header's block descriptor length is 8; bytes 13..15 are the block length field of the
    // descriptor at 8..15.
    select[7] = 8;
    putBe24(&select[13], 2352);
    EXPECT_TRUE(isGood(drive->out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, select)));
    Bytes sense;
    ASSERT_TRUE(isGood(drive->in({0x5A, 0, 0x01, 0, 0, 0, 0, 0, 64, 0}, 64, &sense)));
    EXPECT_EQ(be24(&sense[13]), 2352u);
    // The page as read, cut to 24 bytes in all (as hosts send it first), is taken too.
    Bytes cut(24, 0);
    cut[7] = 8;
    putBe24(&cut[13], 2048);
    // Page 1 with page length 10 is sent cut: only 8 of its 12 bytes fit in the 24.
    cut[16] = 0x01, cut[17] = 0x0A, cut[18] = 0x21, cut[19] = 1;
    EXPECT_TRUE(isGood(drive->out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0}, cut)));
    ASSERT_TRUE(isGood(drive->in({0x5A, 0, 0x01, 0, 0, 0, 0, 0, 64, 0}, 64, &sense)));
    EXPECT_EQ(be24(&sense[13]), 2048u);
    EXPECT_EQ(sense[18], 0x21);
    // A block length of 1000 is refused.
    putBe24(&select[13], 1000);
    EXPECT_TRUE(hasSense(drive->out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, select), 5, 0x26, 0));
    Bytes badPage = drive->page(0x05);
    badPage[2] = 0x03;  // raw writing is not offered
    Bytes data(8 + badPage.size(), 0);  // an empty mode parameter header, then the page
    std::copy(badPage.begin(), badPage.end(), data.begin() + 8);
    EXPECT_TRUE(hasSense(drive->out({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(data.size()), 0}, data),
                         5, 0x26, 0));
}

TEST_F(Blank, BlankDiscAnswers) {
    auto drive = makeDrive(Media::kCdr74);
    Bytes info;
    ASSERT_TRUE(isGood(drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    // Masks the status bits and the erasable bit, all zero for an empty CD-R.
    EXPECT_EQ(info[2] & 0x1F, 0);
    // Bytes 17..19 as frames: 97*4500 + 26*75 + 66 = 438516.
    EXPECT_EQ(info[17] * 4500 + info[18] * 75 + info[19], 97 * 4500 + 26 * 75 + 66);
    ASSERT_TRUE(isGood(drive->in({0x52, 1, 0, 0, 0, 1, 0, 0, 28, 0}, 28, &info)));
    EXPECT_EQ(info[6] & 0x40, 0x40);
    EXPECT_EQ(be32(&info[12]), 0u);       // track at once: index 1 of the first track
    // 333000 = 74 * 60 * 75 blocks for a 74-minute disc.
    EXPECT_EQ(be32(&info[24]), 333000u);  // free blocks
    // After switching to session at once, track 0xFF starts at -150, so the pregap is written too.
    drive->setWriteParameters(2, 0, false, false);
    ASSERT_TRUE(isGood(drive->in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info)));
    EXPECT_EQ(int32_t(be32(&info[12])), -150);  // session at once: the pregap
    // READ TOC is refused on a blank disc; the V2300 personality answers the same command with
    // sense key 8 instead.
    EXPECT_TRUE(hasSense(drive->in({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12, &info), 5, 0x24, 0));

    UnitConfig vendor = testConfig("F");
    vendor.personality = Personality::kV2300;
    auto v = makeDrive(Media::kCdr74, vendor);
    EXPECT_TRUE(hasSense(v->in({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12, &info), 8, 0x8F, 0));
}

TEST_F(Blank, CommandShapesThatAreRefused) {
    auto drive = makeDrive(Media::kCdr80);
    struct Case {
        const char* name;
        Bytes cdb;
        uint8_t cdbLength;  // 0: the cdb's own size
        scsi::Direction direction;
        uint32_t dataLength;
        uint8_t key, asc, ascq;
    };
    using scsi::Direction;
    const Case cases[] = {
        {"unknown opcode", {0x99, 0, 0, 0, 0, 0}, 0, Direction::kNone, 0, 5, 0x20, 0},
        {"vendor opcode on a standard unit",
         {0xE6, 0, 0, 0, 0, 0, 0, 0, 8, 0},
         0,
         Direction::kIn,
         8,
         5,
         0x20,
         0},
        {"cdb too short", {0x28, 0, 0, 0, 0, 0}, 0, Direction::kIn, 2048, 5, 0x24, 0},
        {"no cdb", {0x00}, 0xFF, Direction::kNone, 0, 5, 0x24, 0},
        {"data in the wrong direction", {0x12, 0, 0, 0, 36, 0}, 0, Direction::kOut, 36, 5, 0x24, 0},
        {"vital product data", {0x12, 1, 0x80, 0, 36, 0}, 0, Direction::kIn, 36, 5, 0x24, 0},
        {"saved mode values",
         {0x5A, 0, 0xC5, 0, 0, 0, 0, 0, 60, 0},
         0,
         Direction::kIn,
         60,
         5,
         0x39,
         0},
        {"unknown mode page",
         {0x5A, 0, 0x17, 0, 0, 0, 0, 0, 60, 0},
         0,
         Direction::kIn,
         60,
         5,
         0x24,
         0},
        {"TOC format 4", {0x43, 0, 4, 0, 0, 0, 0, 0, 60, 0}, 0, Direction::kIn, 60, 5, 0x24, 0},
        {"track information of track 0",
         {0x52, 1, 0, 0, 0, 0, 0, 0, 28, 0},
         0,
         Direction::kIn,
         28,
         5,
         0x24,
         0},
        {"close with a bad function",
         {0x5B, 0, 5, 0, 0, 0, 0, 0, 0, 0},
         0,
         Direction::kNone,
         0,
         5,
         0x24,
         0},
        {"blank a CD-R",
         {0xA1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         Direction::kNone,
         0,
         5,
         0x30,
         5},
        {"blank with a bad type",
         {0xA1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         Direction::kNone,
         0,
         5,
         0x24,
         0},
        {"read of a blank disc",
         {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0},
         0,
         Direction::kIn,
         2048,
         5,
         0x21,
         0},
        {"play of a blank disc",
         {0x45, 0, 0, 0, 0, 0, 0, 0, 1, 0},
         0,
         Direction::kNone,
         0,
         5,
         0x21,
         0},
        {"pause without play",
         {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         Direction::kNone,
         0,
         5,
         0x2C,
         0},
        {"cue sheet in track-at-once mode",
         {0x5D, 0, 0, 0, 0, 0, 0, 0, 8, 0},
         0,
         Direction::kOut,
         8,
         5,
         0x2C,
         0},
        {"mode select longer than its data",
         {0x55, 0x10, 0, 0, 0, 0, 0, 0, 200, 0},
         0,
         Direction::kOut,
         16,
         5,
         0x24,
         0},
    };
    for (const Case& c : cases) {
        Bytes data(c.dataLength, 0);
        scsi::Command command;
        std::copy(c.cdb.begin(), c.cdb.end(), command.cdb.begin());
        // 0xFF stands for a zero-length cdb, 0 for the cdb's own size, and anything else is used
        // as given.
        command.cdbLength = c.cdbLength == 0xFF ? 0
                            : c.cdbLength       ? c.cdbLength
                                                : uint8_t(c.cdb.size());
        command.direction = c.direction;
        // A command with no data gets a null pointer, as a real transport would pass it.
        command.data = data.empty() ? nullptr : data.data();
        command.dataLength = c.dataLength;
        EXPECT_TRUE(hasSense(drive->unit->execute(command), c.key, c.asc, c.ascq)) << c.name;
    }
    // A huge allocation length is answered with what there is.
    Bytes inquiry;
    // An allocation length of 0xFFFF with a 4096-byte buffer still gets only the 36 bytes that
    // exist.
    ASSERT_TRUE(isGood(drive->in({0x12, 0, 0, 0xFF, 0xFF, 0}, 4096, &inquiry)));
    EXPECT_EQ(inquiry.size(), 36u);
}

TEST_F(Blank, ReadinessAfterMediumChanges) {
    UnitConfig config = testConfig();
    // For 150 ms after a medium change the unit reports that it is becoming ready.
    config.readyDelayMs = 150;
    std::string id;
    ASSERT_TRUE(addUnit(config, &id).ok());
    Drive drive(config);
    const Bytes tur{0, 0, 0, 0, 0, 0};
    // No medium, with the tray closed.
    EXPECT_TRUE(hasSense(drive.run(tur), 2, 0x3A, 1));
    // Another program puts a disc in: unit attention, then becoming ready for a while.
    ASSERT_TRUE(insertBlank("E", Media::kCdr80).ok());
    // The change is reported once as unit attention; the next TEST UNIT READY shows becoming
    // ready.
    EXPECT_TRUE(hasSense(drive.run(tur), 6, 0x28, 0));
    EXPECT_TRUE(hasSense(drive.run(tur), 2, 0x04, 1));
    drive.settle();
    // Locked: no eject. Unlocked: the tray opens, and loading makes the disc ready again.
    ASSERT_TRUE(isGood(drive.run({0x1E, 0, 0, 0, 1, 0})));
    // Removal is prevented, so the eject is refused.
    EXPECT_TRUE(hasSense(drive.run({0x1B, 0, 0, 0, 2, 0}), 5, 0x53, 2));
    ASSERT_TRUE(isGood(drive.run({0x1E, 0, 0, 0, 0, 0})));
    // The immediate eject is accepted, after which the tray is reported open (ASCQ 2).
    ASSERT_TRUE(isGood(drive.run({0x1B, 1, 0, 0, 2, 0})));
    EXPECT_TRUE(hasSense(drive.run(tur), 2, 0x3A, 2));
    // Start with load closes the tray, and the new medium shows up as unit attention again.
    ASSERT_TRUE(isGood(drive.run({0x1B, 0, 0, 0, 3, 0})));
    EXPECT_TRUE(hasSense(drive.run(tur), 6, 0x28, 0));
    drive.settle();
}

TEST_F(Blank, BackendOffersEveryUnitWithItsLetterAndId) {
    std::string id;
    ASSERT_TRUE(addUnit(testConfig("G"), &id).ok());
    UnitConfig scsiUnit = testConfig("x");
    // With no letter, this unit is given the generated id vd1 rather than the name passed to
    // testConfig.
    scsiUnit.letter = 0;
    scsiUnit.bus = scsi::Bus::kScsi;
    ASSERT_TRUE(addUnit(scsiUnit, &id).ok());
    EXPECT_EQ(id, "vd1");
    auto backend = makeBackend();
    auto units = backend->units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].id, "G");
    EXPECT_EQ(units[0].letter, 'G');
    EXPECT_EQ(units[1].id, "vd1");
    EXPECT_EQ(units[1].letter, 0);
    EXPECT_EQ(units[1].bus, scsi::Bus::kScsi);
    scsi::Command inquiry;
    inquiry.cdb[0] = 0x12;
    inquiry.cdb[4] = 36;
    inquiry.cdbLength = 6;
    uint8_t answer[36];
    inquiry.direction = scsi::Direction::kIn;
    inquiry.data = answer;
    inquiry.dataLength = 36;
    EXPECT_TRUE(isGood(units[1].unit->execute(inquiry)));
    // Asking the backend again returns the same recorder object for a unit that still exists.
    EXPECT_EQ(backend->units()[1].unit, units[1].unit);  // the same recorder while it exists
    ASSERT_TRUE(removeUnit("vd1").ok());
    // After removeUnit the backend lists only unit G.
    EXPECT_EQ(backend->units().size(), 1u);
}

TEST_F(Blank, DiscThatCannotBeLoadedIsReportedAndKept) {
    std::string id;
    ASSERT_TRUE(addUnit(testConfig(), &id).ok());
    ASSERT_TRUE(insertBlank("E", Media::kCdr80).ok());
    UnitPaths paths = UnitPaths::of("E");
    // Model text that the disc model does not accept, written in place of the real file.
    const std::string damaged = "vexa-disc 1\nmedia cdr80\ntrack 1 1 audio\n";
    ASSERT_TRUE(writeFileAtomically(paths.disc, damaged));
    Drive drive(testConfig());
    // TEST UNIT READY reports sense key 3 instead of no medium.
    EXPECT_TRUE(hasSense(drive.run({0, 0, 0, 0, 0, 0}), 3, 0x31, 0));
    std::vector<UnitListing> units;
    ASSERT_TRUE(listUnits(&units).ok());
    ASSERT_EQ(units.size(), 1u);
    EXPECT_FALSE(units[0].hasDisc);
    // The listing carries loadDisc's "cannot be read" message.
    EXPECT_NE(units[0].problem.find("cannot be read"), std::string::npos);
    // Inserting over a damaged disc is refused rather than overwriting it, and the file stays as
    // written.
    EXPECT_EQ(insertBlank("E", Media::kCdr74).code, StatusCode::kBroken);
    std::string kept;
    ASSERT_TRUE(readTextFile(paths.disc, &kept));
    EXPECT_EQ(kept, damaged);
    // Ejecting keeps the damaged file aside.
    ASSERT_TRUE(ejectDisc("E").ok());
    // The damaged model is renamed aside, so the next insert works.
    EXPECT_TRUE(std::filesystem::exists(paths.dir / "disc.meta.broken"));
    EXPECT_TRUE(insertBlank("E", Media::kCdr74).ok());

    // A disc whose blocks were cut short is not taken as good either.
    ASSERT_TRUE(writeFileAtomically(root_.path() / "a.iso", std::string(40 * 2048, 'x')));
    ASSERT_TRUE(insertImage("E", root_.path() / "a.iso").ok());
    // The sector file is cut to 10 raw blocks (23520 bytes), well below what loadDisc needs for a
    // 40-block track stored at an offset of 150 blocks.
    std::filesystem::resize_file(paths.sectors, 2352 * 10);
    Disc disc;
    EXPECT_EQ(readDisc("E", &disc).code, StatusCode::kBroken);
}

}  // namespace
}  // namespace vexa::vdrive::testing
