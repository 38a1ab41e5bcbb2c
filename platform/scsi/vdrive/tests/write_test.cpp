// Recording on the virtual recorder: disc at once with a cue sheet and CD-TEXT, track at once
// over several sessions, test writes, blanking, faults, real time, discarding, and the
// vendor write sets.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vendor2300.h"
#include "platform/testing/testing.h"

namespace vexa::vdrive::testing {
namespace {

// Builds one 8-byte cue sheet entry: control/ADR, track, index, data form, a zero byte, then the
// address converted by lbaToMsf.
Bytes cueEntry(uint8_t controlAdr, uint8_t track, uint8_t index, uint8_t form, int32_t lba) {
    Msf m = lbaToMsf(lba);
    return {controlAdr, track, index, form, 0, m.minute, m.second, m.frame};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n) {
    // There is no bounds check, so from + n must lie within b.
    return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// CRC over the first 16 bytes of an 18-byte pack, using polynomial 0x1021 from a zero start and
// inverted at the end.
uint16_t packCrc(const uint8_t* p) {
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return uint16_t(~crc);
}

Bytes cdTextPacks() {
    // Three packs of 18 bytes. The 26-byte text, with its NULs, is cut into 12-byte pieces, so
    // pack 2 gets only bytes 24-25 and the rest of its payload stays zero.
    Bytes packs(3 * 18, 0);
    const std::string text("ALBUM\0TRACK ONE\0TRACK TWO\0", 26);
    for (int i = 0; i < 3; ++i) {
        uint8_t* p = &packs[18 * i];
        // Bytes 1 and 2 both take the pack's index, and byte 3 stays zero.
        p[0] = 0x80, p[1] = uint8_t(i), p[2] = uint8_t(i);
        std::string part = text.substr(size_t(12 * i), 12);
        memcpy(p + 4, part.data(), part.size());
        // The CRC is stored big-endian in bytes 16-17 once the payload is in place, since packCrc
        // reads bytes 0-15.
        putBe16(p + 16, packCrc(p));
    }
    return packs;
}

// The packs as lead-in R-W data, 72 pack bytes (96 symbols) a block, cycling.
Bytes leadInBlock(const Bytes& packs, size_t block) {
    Bytes out;
    // Every 3 pack bytes become four 6-bit symbols, so 72 bytes give 96. Offsets wrap at
    // packs.size(): with 54 bytes of packs, block 1 starts at 72 % 54 = 18, which is the second
    // pack.
    for (size_t i = 0; i < 72; i += 3) {
        uint8_t a = packs[(block * 72 + i) % packs.size()],
                b = packs[(block * 72 + i + 1) % packs.size()],
                c = packs[(block * 72 + i + 2) % packs.size()];
        out.push_back(a >> 2);
        out.push_back(uint8_t((a & 3) << 4 | b >> 4));
        out.push_back(uint8_t((b & 15) << 2 | c >> 6));
        out.push_back(c & 63);
    }
    return out;
}

void writeAll(Drive& d, int32_t lba, const Bytes& data, uint32_t blockBytes) {
    // Integer division drops any partial trailing block. Data goes 16 blocks per WRITE(10), so 300
    // blocks take 18 writes of 16 and one of 12. A failed ASSERT returns only from writeAll, and
    // the caller carries on.
    uint32_t blocks = uint32_t(data.size() / blockBytes);
    for (uint32_t i = 0; i < blocks; i += 16) {
        uint32_t n = std::min(16u, blocks - i);
        ASSERT_TRUE(isGood(d.write(lba + int32_t(i), n,
                                   slice(data, size_t(i) * blockBytes, size_t(n) * blockBytes))))
            << "block " << lba + int32_t(i);
    }
}

std::string fileText(const std::filesystem::path& p) {
    std::string t;
    readTextFile(p, &t);
    return t;
}

class Recording : public ::testing::Test {
  protected:
    // Two audio tracks in disc at once: 300 blocks, then a 150-block pregap and 400 blocks.
    Bytes cueSheet(bool cdText) {
        // Lead-in data form 0x41 announces CD-TEXT. Track 1's pregap runs from -150 with index 1
        // at 0, track 2 has index 0 at 300 and index 1 at 450, and the lead-out is at 850.
        return join({cueEntry(0x01, 0, 0, cdText ? 0x41 : 0x00, -150),
                     cueEntry(0x01, 1, 0, 0, -150), cueEntry(0x01, 1, 1, 0, 0),
                     cueEntry(0x01, 2, 0, 0, 300), cueEntry(0x01, 2, 1, 0, 450),
                     cueEntry(0x01, 0xAA, 1, 0, 850)});
    }
    scsi::Result sendCue(Drive& d, const Bytes& cue) {
        Bytes cdb = {0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The cue sheet length in bytes goes 24-bit into CDB bytes 6-8, at 8 bytes per entry.
        putBe24(&cdb[6], uint32_t(cue.size()));
        return d.out(cdb, cue);
    }
    void writeDiscAtOnce(Drive& d, bool test, const Bytes& packs) {
        d.setWriteParameters(2, 0, test, false);
        ASSERT_TRUE(isGood(sendCue(d, cueSheet(!packs.empty()))));
        // When there are packs, 40 lead-in blocks go first, one WRITE each, from -12525 upward.
        for (size_t i = 0; !packs.empty() && i < 40; ++i)
            ASSERT_TRUE(isGood(
                d.out(cdb10(0x2A, uint32_t(-12525 + int32_t(i)), 1), leadInBlock(packs, i))));
        // Blocks must arrive in address order: pregap, track 1, track 2's pregap, then track 2,
        // which makes 150 + 300 + 150 + 400 = 1000 blocks.
        writeAll(d, -150, Bytes(150 * 2352, 0), 2352);
        writeAll(d, 0, track1_, 2352);
        writeAll(d, 300, Bytes(150 * 2352, 0), 2352);
        writeAll(d, 450, track2_, 2352);
        ASSERT_TRUE(isGood(d.run({0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0})));
    }

    vexa::testing::TempRoot root_;
    Bytes track1_ = audioBlocks(300, 11), track2_ = audioBlocks(400, 12);
};

TEST_F(Recording, DiscAtOnceWithCdTextExportsWhatWasWritten) {
    auto drive = makeDrive(Media::kCdr80);
    Bytes packs = cdTextPacks();
    writeDiscAtOnce(*drive, false, packs);

    Bytes toc;
    // READ TOC format 0 returns a 4-byte header plus one 8-byte descriptor each for track 1, track
    // 2 and the lead-out.
    ASSERT_TRUE(isGood(drive->in({0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100, &toc)));
    ASSERT_EQ(toc.size(), 4u + 3 * 8);
    // The address sits at offset 4 in each descriptor, so 4+8+4 reads track 2's 450 and 4+16+4
    // reads the lead-out's 850.
    EXPECT_EQ(be32(&toc[8 + 8]), 450u);
    EXPECT_EQ(be32(&toc[8 + 16]), 850u);
    Bytes text;
    // Format 5 with allocation length 0x1B58 = 7000 reads CD-TEXT. Its length field counts the
    // packs plus the two bytes that follow the field.
    ASSERT_TRUE(isGood(drive->in({0x43, 0, 5, 0, 0, 0, 0, 0x1B, 0x58, 0}, 7000, &text)));
    EXPECT_EQ(be16(&text[0]), packs.size() + 2);
    EXPECT_EQ(slice(text, 4, packs.size()), packs);
    Bytes info;
    ASSERT_TRUE(isGood(drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    EXPECT_EQ(info[2] & 0x03, 2);  // closed

    std::filesystem::path cue = root_.path() / "out.cue";
    Status s = exportDisc("E", cue);
    ASSERT_TRUE(s.ok()) << s.message;
    std::string bin = fileText(root_.path() / "out.bin");
    // The image starts at track 1's index 1, so the first 150-block pregap is left out while track
    // 2's pregap is kept as zeros.
    Bytes expected = join({track1_, Bytes(150 * 2352, 0), track2_});
    ASSERT_EQ(bin.size(), expected.size());
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), expected.begin(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
    std::string sheet = fileText(cue);
    EXPECT_NE(sheet.find("CDTEXTFILE \"out.cdt\""), std::string::npos);
    // Track 2's index 0 at 300 / 75 = 4 s and its index 1 at 450 / 75 = 6 s.
    EXPECT_NE(sheet.find("TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00"),
              std::string::npos)
        << sheet;
    // The bare packs, as other programs read a CDTEXTFILE.
    std::string cdt = fileText(root_.path() / "out.cdt");
    ASSERT_EQ(cdt.size(), packs.size());
    EXPECT_TRUE(std::equal(packs.begin(), packs.end(), cdt.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));

    // The export presses back into the same disc.
    ASSERT_TRUE(insertImage("E", cue).ok());
    Disc again;
    ASSERT_TRUE(readDisc("E", &again).ok());
    ASSERT_EQ(again.tracks.size(), 2u);
    EXPECT_EQ(again.tracks[1].pregapStart, 300);
    EXPECT_EQ(again.tracks[1].start, 450);
    EXPECT_EQ(again.cdText, packs);
}

TEST_F(Recording, TestWriteLeavesTheDiscUntouched) {
    auto drive = makeDrive(Media::kCdr80);
    // Captures the disc file before any test write, for the comparison at the end.
    std::string before = fileText(UnitPaths::of("E").disc);
    writeDiscAtOnce(*drive, true, {});
    drive->setWriteParameters(1, 0, true, false);
    writeAll(*drive, 0, track1_, 2352);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // Closes the session after both test recordings; the disc must still report status 0, empty.
    ASSERT_TRUE(isGood(drive->run({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(fileText(UnitPaths::of("E").disc), before);
    Bytes info;
    ASSERT_TRUE(isGood(drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    EXPECT_EQ(info[2] & 0x03, 0);
}

TEST_F(Recording, TrackAtOnceOverTwoSessionsSurvivesReopening) {
    auto drive = makeDrive(Media::kCdr80);
    // Block type 8 sends 2048-byte blocks, and multi-session keeps the disc appendable after the
    // session closes.
    drive->setWriteParameters(1, 8, false, true);
    Bytes data(300 * 2048);
    // Every byte of block i holds i mod 256, so reads can be checked against their address.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 2048);
    writeAll(*drive, 0, data, 2048);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    Bytes info;
    ASSERT_TRUE(isGood(drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    EXPECT_EQ(info[2] & 0x0F, 0x05);               // incomplete session, appendable disc
    drive->setWriteParameters(2, 0, false, true);  // no session at once while one is open
    // Disc at once is refused with 5/2C/00 while the track-at-once session is still open; the
    // parameters are then restored before the close.
    EXPECT_TRUE(hasSense(sendCue(*drive, cueSheet(false)), 5, 0x2C, 0));
    drive->setWriteParameters(1, 8, false, true);
    ASSERT_TRUE(isGood(drive->run({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})));

    // Run-out blocks follow the track; the full TOC offers the next session.
    Bytes raw;
    Bytes readRaw = cdb12(0xBE, 300, 2);
    // Byte 9 0xF8 asks for whole raw blocks including the header, so index 15 is the header's last
    // byte for blocks 300 and 301.
    readRaw[9] = 0xF8;
    ASSERT_TRUE(isGood(drive->in(readRaw, 2 * 2352, &raw)));
    EXPECT_EQ(raw[15], 0xE1);
    EXPECT_EQ(raw[2352 + 15], 0xC1);
    Bytes toc;
    ASSERT_TRUE(isGood(drive->in({0x43, 0x02, 2, 0, 0, 0, 0, 3, 0, 0}, 768, &toc)));
    // The full TOC has a 4-byte header and five 11-byte descriptors. The fifth, point B0, holds
    // the next session's start in bytes 4-6.
    ASSERT_EQ(toc.size(), 4u + 5 * 11);
    const uint8_t* b0 = &toc[4 + 4 * 11];
    EXPECT_EQ(b0[3], 0xB0);
    EXPECT_EQ(msfToLba(b0[4], b0[5], b0[6]), 302 + 6750 + 4500);
    ASSERT_TRUE(isGood(drive->in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info)));
    int32_t next = int32_t(be32(&info[12]));
    // The next writable address is B0's address plus a 150-block pregap. That is 302 (the track
    // end, including two run-out blocks) + 6750 + 4500 + 150 = 11702.
    EXPECT_EQ(next, 302 + 6750 + 4500 + 150);
    EXPECT_EQ(info[3], 2);

    // Without multi-session, closing this second session also closes the disc, which the reopened
    // unit then reports.
    drive->setWriteParameters(1, 0, false, false);
    writeAll(*drive, next, track1_, 2352);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(isGood(drive->run({0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0})));

    // A fresh Drive on the same unit sees only what was stored, so the checks below test what
    // persisted.
    Drive reopened(testConfig());
    ASSERT_TRUE(isGood(reopened.in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    EXPECT_EQ(info[2] & 0x03, 2);
    // Disc information byte 4 is the session count, which is 2 here.
    EXPECT_EQ(info[4], 2);
    ASSERT_TRUE(isGood(reopened.in({0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12, &toc)));
    EXPECT_EQ(toc[3], 2);
    EXPECT_EQ(int32_t(be32(&toc[8])), next);
    Bytes audio;
    Bytes read = cdb12(0xBE, uint32_t(next + 299), 1);
    // Byte 9 0x10 selects user data only, which for audio is the full 2352 bytes.
    read[9] = 0x10;
    ASSERT_TRUE(isGood(reopened.in(read, 2352, &audio)));
    EXPECT_EQ(audio, slice(track1_, 299 * 2352, 2352));
    Bytes block;
    ASSERT_TRUE(isGood(reopened.in(cdb10(0x28, 123, 1), 2048, &block)));
    EXPECT_EQ(block, slice(data, 123 * 2048, 2048));
    // A closed disc takes no more writing.
    reopened.setWriteParameters(1, 0, false, false);
    EXPECT_TRUE(hasSense(reopened.write(20000, 1, Bytes(2352)), 5, 0x30, 5));
}

// A file of any size (readTextFile keeps to small ones).
std::string wholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Recording, TwoSessionsExportAtTheirBlockAddressesAndPressBack) {
    auto drive = makeDrive(Media::kCdr80);
    // Each session is written as a track at once of 2048-byte blocks, with block i filled with i +
    // seed; the track is then ended and the session closed.
    const auto session = [&](int32_t at, int32_t blocks, uint8_t seed) {
        drive->setWriteParameters(1, 8, false, true);
        Bytes data(size_t(blocks) * 2048);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 2048 + seed);
        writeAll(*drive, at, data, 2048);
        ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
        ASSERT_TRUE(isGood(drive->run({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})));
    };
    session(0, 300, 0);
    const int32_t second = 302 + 6750 + 4500 + 150;
    session(second, 100, 7);

    const std::filesystem::path cue = root_.path() / "two.cue";
    ASSERT_TRUE(exportDisc("E", cue).ok());
    const std::string sheet = fileText(cue);
    // The second session starts at 11702. Its pregap at 11552 is 154 s plus 2 frames at 75 a
    // second, giving 02:34:02, and index 1 gives 02:36:02. The 11250-block gap between sessions is
    // 02:30:00.
    EXPECT_NE(sheet.find("REM SESSION-GAP 02:30:00\nREM SESSION 02\n  TRACK 02 MODE1/2352\n"
                         "    INDEX 00 02:34:02\n    INDEX 01 02:36:02\n"),
              std::string::npos)
        << sheet;
    const std::string bin = wholeFile(root_.path() / "two.bin");
    // The image keeps every address from 0, including the gap between sessions and the last
    // track's two run-out blocks: (11702 + 102) blocks of 2352 bytes.
    ASSERT_EQ(bin.size(), size_t(second + 100 + 2) * 2352);
    // Offset 16 skips the raw block's 12-byte sync and 4-byte header to reach the first user byte
    // of block second+5, which holds 5 + 7.
    EXPECT_EQ(uint8_t(bin[size_t(second + 5) * 2352 + 16]), 5 + 7);

    // The data tracks' user data at their block addresses.
    const std::filesystem::path iso = root_.path() / "two.iso";
    // With true as the third argument, export writes user data only, 2048 bytes a block up to the
    // last data block. The gap between sessions reads as zeros.
    ASSERT_TRUE(exportDisc("E", iso, true).ok());
    const std::string user = wholeFile(iso);
    ASSERT_EQ(user.size(), size_t(second + 100) * 2048);
    EXPECT_EQ(uint8_t(user[123 * 2048]), 123);
    EXPECT_EQ(uint8_t(user[size_t(second + 99) * 2048]), 99 + 7);
    EXPECT_EQ(uint8_t(user[size_t(second - 1) * 2048]), 0);

    // Pressed back, the second session lies where it was written.
    ASSERT_TRUE(insertImage("E", cue).ok());
    Disc again;
    ASSERT_TRUE(readDisc("E", &again).ok());
    ASSERT_EQ(again.tracks.size(), 2u);
    EXPECT_EQ(again.tracks[0].end(), 302);
    EXPECT_EQ(again.tracks[1].session, 2);
    EXPECT_EQ(again.tracks[1].start, second);
    // A length of 102 is the 100 data blocks plus run-out, and the re-export must match the first
    // image byte for byte.
    EXPECT_EQ(again.tracks[1].length, 102);
    const std::filesystem::path again_cue = root_.path() / "again.cue";
    ASSERT_TRUE(exportDisc("E", again_cue).ok());
    EXPECT_TRUE(wholeFile(root_.path() / "again.bin") == bin);
}

TEST_F(Recording, BlankingEmptiesARewritableDiscWithProgress) {
    UnitConfig config = testConfig();
    auto drive = makeDrive(Media::kCdrw, config);
    drive->setWriteParameters(1, 0, false, false);
    writeAll(*drive, 0, track1_, 2352);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // Saved to the unit's config after the recording, so the BLANK below stays busy for about 300
    // ms.
    config.readyDelayMs = 300;  // blanking takes this long
    ASSERT_TRUE(saveConfig(UnitPaths::of("E"), config));
    // BLANK returns good at once while the blanking continues, so the next command sees the unit
    // busy.
    ASSERT_TRUE(isGood(drive->run({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    Bytes info;
    scsi::Result busy = drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info);
    EXPECT_TRUE(hasSense(busy, 2, 0x04, 0x07));
    // Sense byte 15 with its top bit set marks the progress field as valid.
    EXPECT_EQ(busy.sense.bytes[15], 0x80);
    drive->settle();
    ASSERT_TRUE(isGood(drive->in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, &info)));
    // Mask 0x13 keeps the erasable bit and the two disc status bits, so the expected value means
    // erasable and empty.
    EXPECT_EQ(info[2] & 0x13, 0x10);  // erasable, empty
}

TEST_F(Recording, FaultsSeenByCommands) {
    auto drive = makeDrive(Media::kCdr80);
    drive->setWriteParameters(1, 0, false, false);
    writeAll(*drive, 0, track1_, 2352);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(addFault("E", {100, FaultKind::kReadError}).ok());
    ASSERT_TRUE(addFault("E", {200, FaultKind::kTimeout}).ok());
    Bytes got;
    // Blocks 95-104 cross the read error at 100, blocks 195-204 cross the timeout at 200, and
    // blocks 0-9 cross neither.
    Bytes read = cdb12(0xBE, 95, 10);
    read[9] = 0x10;
    EXPECT_TRUE(hasSense(drive->in(read, 10 * 2352, &got), 3, 0x11, 0));
    scsi::Result slow = drive->in(cdb12(0xBE, 195, 10), 10 * 2352, &got);
    EXPECT_TRUE(slow.timedOut);
    read = cdb12(0xBE, 0, 10);
    read[9] = 0x10;
    EXPECT_TRUE(isGood(drive->in(read, 10 * 2352, &got)));
    ASSERT_TRUE(clearFaults("E").ok());
    read = cdb12(0xBE, 95, 10);
    read[9] = 0x10;
    EXPECT_TRUE(isGood(drive->in(read, 10 * 2352, &got)));

    struct Case {
        const char* name;
        FaultKind kind;
        UnderrunStyle style;
        uint8_t key, asc, ascq;
    };
    // Each write fault sits at block 40. The first 32 blocks succeed, and the write of blocks
    // 32-47 hits the fault with the sense chosen by the unit's underrun style.
    const Case writes[] = {
        {"underrun", FaultKind::kUnderrun, UnderrunStyle::kStandard, 3, 0x0C, 0x09},
        {"underrun of family 1700", FaultKind::kUnderrun, UnderrunStyle::kFamily1700, 5, 0x21, 0},
        {"underrun of family 2300", FaultKind::kUnderrun, UnderrunStyle::kFamily2300, 3, 0xBA, 0},
        {"write error", FaultKind::kWriteError, UnderrunStyle::kStandard, 3, 0x0C, 0},
    };
    char id = 'F';
    for (const Case& c : writes) {
        // Each case gets a new unit (F, G, H, I) so faults and discs do not carry over; the
        // timeout case after the loop uses J.
        UnitConfig config = testConfig(std::string(1, id++));
        config.underrun = c.style;
        auto d = makeDrive(Media::kCdr80, config);
        ASSERT_TRUE(addFault(config.id, {40, c.kind}).ok());
        d->setWriteParameters(1, 0, false, false);
        writeAll(*d, 0, slice(track1_, 0, 32 * 2352), 2352);
        EXPECT_TRUE(
            hasSense(d->write(32, 16, slice(track1_, 32 * 2352, 16 * 2352)), c.key, c.asc, c.ascq))
            << c.name;
        Disc disc;
        ASSERT_TRUE(readDisc(config.id, &disc).ok());
        EXPECT_TRUE(disc.tracks.empty()) << c.name;  // nothing of the failed track is kept
    }
    UnitConfig config = testConfig(std::string(1, id));
    auto d = makeDrive(Media::kCdr80, config);
    ASSERT_TRUE(addFault(config.id, {5, FaultKind::kTimeout}).ok());
    d->setWriteParameters(1, 0, false, false);
    // The timeout at block 5 falls inside the first write, blocks 0-15.
    EXPECT_TRUE(d->write(0, 16, slice(track1_, 0, 16 * 2352)).timedOut);
}

TEST_F(Recording, WritesAndCueSheetsThatAreRefused) {
    auto drive = makeDrive(Media::kCdr80);
    drive->setWriteParameters(2, 0, false, false);
    struct Cue {
        const char* name;
        Bytes sheet;
    };
    // Every sheet here must be refused with 5/26/00. The torn entry is 13 bytes, which is not a
    // whole number of 8-byte entries.
    const Cue bad[] = {
        {"first track not 1", join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 2, 0, 0, -150),
                                    cueEntry(1, 2, 1, 0, 0), cueEntry(1, 0xAA, 1, 0, 400)})},
        {"no lead-out",
         join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0, -150), cueEntry(1, 1, 1, 0, 0)})},
        {"unknown data form", join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0x33, -150),
                                    cueEntry(1, 1, 1, 0x33, 0), cueEntry(1, 0xAA, 1, 0, 400)})},
        {"addresses going back",
         join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0, -150), cueEntry(1, 1, 1, 0, 300),
               cueEntry(1, 2, 1, 0, 200), cueEntry(1, 0xAA, 1, 0, 400)})},
        {"past the end of the disc",
         join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0, -150), cueEntry(1, 1, 1, 0, 0),
               cueEntry(1, 0xAA, 1, 0, 370000)})},
        {"data form on an audio track",
         join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0, -150), cueEntry(1, 1, 1, 0x10, 0),
               cueEntry(1, 0xAA, 1, 0, 400)})},
        {"not starting at the pregap",
         join({cueEntry(1, 0, 0, 0, -150), cueEntry(1, 1, 0, 0, 0), cueEntry(1, 1, 1, 0, 150),
               cueEntry(1, 0xAA, 1, 0, 400)})},
        {"torn entry", Bytes(13, 1)},
    };
    for (const Cue& c : bad) EXPECT_TRUE(hasSense(sendCue(*drive, c.sheet), 5, 0x26, 0)) << c.name;

    UnitConfig noText = testConfig("F");
    // A unit with CD-TEXT turned off refuses a sheet whose lead-in entry announces it.
    noText.cdText = false;
    auto plain = makeDrive(Media::kCdr80, noText);
    plain->setWriteParameters(2, 0, false, false);
    EXPECT_TRUE(hasSense(sendCue(*plain, cueSheet(true)), 5, 0x26, 0));

    ASSERT_TRUE(isGood(sendCue(*drive, cueSheet(false))));
    // A second cue sheet sent while the first recording is in progress is refused with 5/2C/00.
    EXPECT_TRUE(hasSense(sendCue(*drive, cueSheet(false)), 5, 0x2C, 0));
    EXPECT_TRUE(hasSense(drive->write(0, 1, Bytes(2352)), 5, 0x21, 2));     // pregap first
    // The CDB asks for 2 blocks, but only one block of data is sent.
    EXPECT_TRUE(hasSense(drive->write(-150, 2, Bytes(2352)), 5, 0x24, 0));  // too little data
    writeAll(*drive, -150, Bytes(150 * 2352, 0), 2352);
    EXPECT_TRUE(hasSense(drive->write(16, 1, Bytes(2352)), 5, 0x21, 2));  // out of order
    // Neither closing the session nor ejecting through START STOP UNIT is allowed while the
    // recording is open.
    EXPECT_TRUE(hasSense(drive->run({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}), 5, 0x2C, 0));
    EXPECT_TRUE(hasSense(drive->run({0x1B, 0, 0, 0, 2, 0}), 5, 0x2C, 0));  // no eject now

    auto tao = makeDrive(Media::kCdr80, testConfig("G"));
    tao->setWriteParameters(1, 0, false, false);
    // On a blank disc, track at once starts at 0. Any other address is refused, both before and
    // after block 0 is written.
    EXPECT_TRUE(hasSense(tao->write(150, 1, Bytes(2352)), 5, 0x21, 2));  // not the next address
    ASSERT_TRUE(isGood(tao->write(0, 1, Bytes(2352))));
    EXPECT_TRUE(hasSense(tao->write(359999, 2, Bytes(2 * 2352)), 5, 0x21, 2));
}

// The engine writes no pregap after a CD-TEXT lead-in and goes on at the first track's index
// 1: the recorder makes that pregap. A session that ends after the lead-in fails.
TEST_F(Recording, AfterACdTextLeadInTheRecorderMakesTheFirstPregap) {
    auto drive = makeDrive(Media::kCdr80);
    const Bytes packs = cdTextPacks();
    // Both passes use the same drive: the failed first pass leaves the disc blank, so the second
    // pass starts on an empty disc.
    for (bool tracksSent : {false, true}) {
        SCOPED_TRACE(tracksSent ? "tracks sent" : "nothing after the lead-in");
        drive->setWriteParameters(2, 0, false, false);
        ASSERT_TRUE(isGood(sendCue(*drive, cueSheet(true))));
        for (size_t i = 0; i < 40; ++i)
            ASSERT_TRUE(isGood(
                drive->out(cdb10(0x2A, uint32_t(-12525 + int32_t(i)), 1), leadInBlock(packs, i))));
        if (tracksSent) {
            // Track data begins at 0; nothing is written at -150.
            writeAll(*drive, 0, track1_, 2352);
            writeAll(*drive, 300, Bytes(150 * 2352, 0), 2352);
            writeAll(*drive, 450, track2_, 2352);
        }
        const scsi::Result closed = drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        Disc disc;
        ASSERT_TRUE(readDisc("E", &disc).ok());
        // With only the lead-in written, closing fails with 3/0C/09 and no track is kept.
        if (!tracksSent) {
            EXPECT_TRUE(hasSense(closed, 3, 0x0C, 0x09));
            EXPECT_TRUE(disc.tracks.empty());
            continue;
        }
        ASSERT_TRUE(isGood(closed));
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.cdText, packs);
        Bytes audio;
        Bytes read = cdb12(0xBE, 0, 300);
        read[9] = 0x10;
        // Reading track 1 back shows that the recorder's pregap did not shift its data.
        ASSERT_TRUE(isGood(drive->in(read, 300 * 2352, &audio)));
        EXPECT_EQ(audio, track1_);
    }
}

// Two recorder objects on one unit stand for two programs: while one records, the other is
// not ready ("long write in progress") for media commands, and the unit's disc cannot be
// changed, taken out or the unit removed; once the recording is committed all is allowed.
TEST_F(Recording, OneRecordingAtATime) {
    auto recording = makeDrive(Media::kCdr80);
    Drive other(testConfig());
    other.settle();
    struct Start {
        const char* what;
        uint8_t writeType;
    } starts[] = {{"disc at once", 2}, {"track at once", 1}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        // Each pass starts on a fresh blank disc, and both drives must then answer the unit
        // attention before use.
        ASSERT_TRUE(insertBlank("E", Media::kCdr80).ok());
        recording->settle();
        other.settle();
        recording->setWriteParameters(start.writeType, 0, false, false);
        // For disc at once, the recording counts as started once the cue sheet and pregap are
        // sent; for track at once, once track 1 is written.
        if (start.writeType == 2) {
            ASSERT_TRUE(isGood(sendCue(*recording, cueSheet(false))));
            writeAll(*recording, -150, Bytes(150 * 2352, 0), 2352);
        } else {
            writeAll(*recording, 0, track1_, 2352);
        }
        Bytes info;
        // Every media command from the second Drive, reads included, answers not ready with
        // 2/04/08.
        EXPECT_TRUE(hasSense(other.run({0, 0, 0, 0, 0, 0}), 2, 0x04, 0x08));
        EXPECT_TRUE(hasSense(other.in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info), 2, 4, 8));
        EXPECT_TRUE(hasSense(sendCue(other, cueSheet(false)), 2, 0x04, 0x08));
        EXPECT_TRUE(hasSense(other.write(300, 1, Bytes(2352)), 2, 0x04, 0x08));
        EXPECT_TRUE(hasSense(other.run({0x1B, 0, 0, 0, 2, 0}), 2, 0x04, 0x08));
        // Library calls report kBusy in the same state.
        EXPECT_EQ(insertBlank("E", Media::kCdr74).code, StatusCode::kBusy);
        EXPECT_EQ(ejectDisc("E").code, StatusCode::kBusy);
        EXPECT_EQ(removeUnit("E").code, StatusCode::kBusy);

        if (start.writeType == 2) {
            writeAll(*recording, 0, track1_, 2352);
            writeAll(*recording, 300, Bytes(150 * 2352, 0), 2352);
            writeAll(*recording, 450, track2_, 2352);
        }
        ASSERT_TRUE(isGood(recording->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
        // Once SYNCHRONIZE CACHE has ended the recording, the other Drive settles and can read
        // track 1's information.
        other.settle();
        EXPECT_TRUE(isGood(other.in({0x52, 1, 0, 0, 0, 1, 0, 0, 28, 0}, 28, &info)));
        Disc disc;
        ASSERT_TRUE(readDisc("E", &disc).ok());
        // Disc at once records both tracks, while track at once records only track 1.
        EXPECT_EQ(disc.tracks.size(), start.writeType == 2 ? 2u : 1u);
    }
    EXPECT_TRUE(ejectDisc("E").ok());
}

// BLANK changes the disc in steps; a program killed between them leaves a disc that loads.
TEST_F(Recording, KillDuringBlankingLeavesALoadableDisc) {
    auto drive = makeDrive(Media::kCdrw);
    drive->setWriteParameters(1, 0, false, false);
    writeAll(*drive, 0, track1_, 2352);
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // The parent holds no Drive while the child blanks.
    drive.reset();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // When the hook is called during BLANK, the child dies by SIGKILL, which the parent checks
        // through waitpid.
        setCrashHook([](const char*) { raise(SIGKILL); });
        Drive blanking(testConfig());
        // TEST UNIT READY runs first to answer the unit attention. BLANK with byte 1 0x01 is then
        // sent without the immediate bit, so the child stays in the call.
        blanking.run({0, 0, 0, 0, 0, 0});
        blanking.run({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        _exit(0);  // the hook was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    Disc disc;
    const Status loaded = readDisc("E", &disc);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_TRUE(disc.tracks.empty()) << "the blank disc's model was committed first";
}

TEST_F(Recording, RealTimeBufferRunsEmptyWhenTheHostFallsBehind) {
    UnitConfig config = testConfig();
    config.realtime = true;
    // A 64 KB buffer, which READ BUFFER CAPACITY must report as 65536 in bytes 4-7.
    config.bufferKb = 64;
    auto drive = makeDrive(Media::kCdr80, config);
    Bytes capacity;
    ASSERT_TRUE(isGood(drive->in({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}, 12, &capacity)));
    EXPECT_EQ(be32(&capacity[4]), 65536u);
    // SET CD SPEED with 0xFFFF asks for the fastest speed, 8x by the timing check below.
    ASSERT_TRUE(isGood(drive->run({0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})));
    drive->setWriteParameters(1, 0, false, false);
    auto start = std::chrono::steady_clock::now();
    writeAll(*drive, 0, slice(track1_, 0, 64 * 2352), 2352);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 0.05);  // 64 blocks at 8x take 107 ms, less the 64 KB the buffer holds
    // After 200 ms idle the buffer has drained. 64 KB is about 28 blocks, under 50 ms at 600
    // blocks a second, so the next write underruns with 3/0C/09.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(
        hasSense(drive->write(64, 16, slice(track1_, 64 * 2352, 16 * 2352)), 3, 0x0C, 0x09));
}

TEST_F(Recording, DiscardingUnitCountsButKeepsNoData) {
    UnitConfig config = testConfig();
    config.discard = true;
    auto drive = makeDrive(Media::kCdr80, config);
    writeDiscAtOnce(*drive, false, {});
    // All 1000 blocks from writeDiscAtOnce (150 + 300 + 150 + 400) are counted, yet the sectors
    // file stays empty.
    EXPECT_EQ(drive->unit->blocksWritten(), 1000u);
    EXPECT_EQ(std::filesystem::file_size(UnitPaths::of("E").sectors), 0u);
    Bytes audio;
    Bytes read = cdb12(0xBE, 10, 1);
    read[9] = 0x10;
    ASSERT_TRUE(isGood(drive->in(read, 2352, &audio)));
    // A discarding unit reads back zeros.
    EXPECT_EQ(audio, Bytes(2352, 0));
    Disc disc;
    ASSERT_TRUE(readDisc("E", &disc).ok());
    EXPECT_EQ(disc.tracks.size(), 2u);
}

TEST_F(Recording, RecordersWriteAtTheSameTime) {
    std::vector<std::unique_ptr<Drive>> drives;
    for (const char* id : {"E", "F", "vd1"})
        drives.push_back(makeDrive(Media::kCdr80, testConfig(id)));
    std::vector<std::thread> writers;
    for (auto& d : drives)
        writers.emplace_back([&, drive = d.get()] { writeDiscAtOnce(*drive, false, {}); });
    for (auto& w : writers) w.join();
    for (const char* id : {"E", "F", "vd1"}) {
        std::filesystem::path cue = root_.path() / (std::string(id) + ".cue");
        ASSERT_TRUE(exportDisc(id, cue).ok()) << id;
        std::string bin = fileText(cue.replace_extension(".bin"));
        // Each image is 850 blocks with track 2 at block 450, so no unit received another's data.
        EXPECT_EQ(bin.size(), 850u * 2352) << id;
        EXPECT_TRUE(std::equal(track2_.begin(), track2_.end(), bin.begin() + 450 * 2352,
                               [](uint8_t a, char b) { return a == uint8_t(b); }))
            << id;
    }
}

TEST_F(Recording, VendorWriteOfFamilies2100To2102) {
    UnitConfig config = testConfig();
    config.personality = Personality::kE1Write;
    // With nwaAtPregap false, the next writable address is reported as 0 rather than -150.
    config.nwaAtPregap = false;
    auto drive = makeDrive(Media::kCdr80, config);
    drive->setWriteParameters(2, 0, false, false);
    Bytes info;
    ASSERT_TRUE(isGood(drive->in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info)));
    EXPECT_EQ(be32(&info[12]), 0u);  // these recorders report index 1; the host subtracts 150
    Bytes cue = join({cueEntry(0x01, 0, 0, 0, -150), cueEntry(0x01, 1, 0, 1, -150),
                      cueEntry(0x01, 1, 1, 0, 0), cueEntry(0x01, 0xAA, 1, 0, 300)});
    ASSERT_TRUE(isGood(sendCue(*drive, cue)));
    auto vendorWrite = [&](const Bytes& data) {
        Bytes cdb = {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The vendor write carries its length in bytes, 32-bit in CDB bytes 6-9, and no address.
        putBe32(&cdb[6], uint32_t(data.size()));
        return drive->out(cdb, data);
    };
    ASSERT_TRUE(isGood(vendorWrite({})));  // the empty write before the first track
    for (int i = 0; i < 300; i += 16)
        ASSERT_TRUE(isGood(
            vendorWrite(slice(track1_, size_t(i) * 2352, size_t(std::min(16, 300 - i)) * 2352))));
    ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    Disc disc;
    ASSERT_TRUE(readDisc("E", &disc).ok());
    ASSERT_EQ(disc.tracks.size(), 1u);
    // The pregap was never sent, so it is not marked as recorded.
    EXPECT_FALSE(disc.tracks[0].pregapRecorded);
    Bytes audio;
    Bytes read = cdb12(0xBE, 299, 1);
    read[9] = 0x10;
    ASSERT_TRUE(isGood(drive->in(read, 2352, &audio)));
    EXPECT_EQ(audio, slice(track1_, 299 * 2352, 2352));
}

// The vendor write also carries a CD-TEXT lead-in: 96 bytes of R-W data a block, before the
// first track's data, when the cue sheet's lead-in entry announces it (data form 0x41).
TEST_F(Recording, VendorWriteCarriesTheCdTextLeadIn) {
    UnitConfig config = testConfig();
    config.personality = Personality::kE1Write;
    config.nwaAtPregap = false;
    auto drive = makeDrive(Media::kCdr80, config);
    const Bytes packs = cdTextPacks();
    auto vendorWrite = [&](const Bytes& data) {
        Bytes cdb = {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        putBe32(&cdb[6], uint32_t(data.size()));
        return drive->out(cdb, data);
    };
    for (bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "lead-in announced" : "no CD-TEXT in the cue sheet");
        drive->setWriteParameters(2, 0, false, false);
        Bytes cue = join({cueEntry(0x01, 0, 0, announced ? 0x41 : 0x00, -150),
                          cueEntry(0x01, 1, 0, 1, -150), cueEntry(0x01, 1, 1, 0, 0),
                          cueEntry(0x01, 0xAA, 1, 0, 300)});
        ASSERT_TRUE(isGood(sendCue(*drive, cue)));
        if (!announced) {
            // Without the 0x41 data form, R-W data is refused with 5/24/00.
            EXPECT_TRUE(hasSense(vendorWrite(leadInBlock(packs, 0)), 5, 0x24, 0));
            // Ended before its tracks: the session fails and the disc stays blank.
            EXPECT_FALSE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
            continue;
        }
        // Forty lead-in blocks of 96 bytes each, as leadInBlock builds them.
        for (size_t i = 0; i < 40; ++i) ASSERT_TRUE(isGood(vendorWrite(leadInBlock(packs, i))));
        ASSERT_TRUE(isGood(vendorWrite(slice(track1_, 0, 16 * 2352))));
        // Once the tracks have begun, R-W data is no longer lead-in.
        EXPECT_TRUE(hasSense(vendorWrite(leadInBlock(packs, 40)), 5, 0x24, 0));
        for (int i = 16; i < 300; i += 16)
            ASSERT_TRUE(isGood(vendorWrite(
                slice(track1_, size_t(i) * 2352, size_t(std::min(16, 300 - i)) * 2352))));
        ASSERT_TRUE(isGood(drive->run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    }
    // After the second pass, the disc holds one track and the packs from the lead-in.
    Disc disc;
    ASSERT_TRUE(readDisc("E", &disc).ok());
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.cdText, packs);
    Bytes text;
    ASSERT_TRUE(isGood(drive->in({0x43, 0, 5, 0, 0, 0, 0, 0x1B, 0x58, 0}, 7000, &text)));
    EXPECT_EQ(slice(text, 4, packs.size()), packs);
    Bytes audio;
    Bytes read = cdb12(0xBE, 0, 300);
    read[9] = 0x10;
    ASSERT_TRUE(isGood(drive->in(read, 300 * 2352, &audio)));
    EXPECT_EQ(audio, track1_);
}

TEST_F(Recording, VendorSetOfFamily2300) {
    UnitConfig config = testConfig();
    config.personality = Personality::kV2300;
    auto drive = makeDrive(Media::kCdr80, config);
    auto select6 = [&](const Bytes& page) {
        // MODE SELECT(6) takes a 4-byte zero header before the page, with the parameter length in
        // CDB byte 4.
        Bytes data = join({Bytes{0, 0, 0, 0}, page});
        return drive->out({0x15, 0x10, 0, 0, uint8_t(data.size()), 0}, data);
    };
    ASSERT_TRUE(
        isGood(select6({v2300::kPageBlockFormat, 7, v2300::kDataAudio, 0, 0, 0, 0, 0x09, 0x30})));
    ASSERT_TRUE(isGood(select6({v2300::kPageWriteMode, 1, 0})));
    ASSERT_TRUE(isGood(select6({v2300::kPageSpeed, 1, 2})));
    // A different block format sent after the first was accepted is refused with 5/26/00.
    EXPECT_TRUE(hasSense(
        select6({v2300::kPageBlockFormat, 7, v2300::kDataAudio, 0, 0, 0, 0, 0x08, 0}), 5, 0x26, 0));
    ASSERT_TRUE(isGood(drive->run({v2300::kOpSessionSetup, 1, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(isGood(drive->run({v2300::kOpSessionSetup, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(isGood(drive->run({v2300::kOpCalibrate, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    Bytes start;
    ASSERT_TRUE(
        isGood(drive->in({v2300::kOpReadWriteStart, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 8, &start)));
    // The reported start is -150, where the first track's pregap begins.
    EXPECT_EQ(int32_t(be32(&start[0])), -150);
    Bytes setTrack = {v2300::kOpSetTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Track length of 300 blocks, 32-bit in bytes 6-9; the write past it fails below.
    putBe32(&setTrack[6], 300);
    ASSERT_TRUE(isGood(drive->run(setTrack)));
    ASSERT_TRUE(isGood(
        drive->out({v2300::kOpSendTrackData, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {0x01, 0x00, 0x01, 0})));
    // The pregap and then track 1 go in address order through ordinary WRITE(10).
    writeAll(*drive, -150, Bytes(150 * 2352, 0), 2352);
    writeAll(*drive, 0, track1_, 2352);
    EXPECT_TRUE(
        hasSense(drive->write(300, 1, Bytes(2352)), 5, 0x21, 2));  // past the announced track
    ASSERT_TRUE(isGood(drive->run({v2300::kOpCloseTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    Bytes table = {0xA0, 0x01, 0x01, 0x00, 0x00, 0xA1, 0x01, 0x01,
                   0x00, 0x00, 0xA2, 0x01, 0x00, 0x06, 0x00};
    ASSERT_TRUE(isGood(drive->out({v2300::kOpSendTrackData, 0, 0, 0, 0, 0, 0, 0, 15, 0}, table)));
    ASSERT_TRUE(isGood(drive->run({v2300::kOpFixate, 0, 0, 0, 0, 0x80, 0, 0, 0, 0})));
    Bytes tracks;
    ASSERT_TRUE(
        isGood(drive->in({v2300::kOpReadTrackTable, 0, 0, 0, 0, 0, 0, 0, 64, 0}, 64, &tracks)));
    // Twelve bytes: byte 3 gives track 1 and bytes 8-11 its start at 0.
    ASSERT_EQ(tracks.size(), 12u);
    EXPECT_EQ(tracks[3], 1);
    EXPECT_EQ(be32(&tracks[8]), 0u);
    Bytes toc;
    ASSERT_TRUE(isGood(drive->in({0x43, 0x02, 2, 0, 0, 0, 0, 1, 0, 0}, 256, &toc)));
    // In full TOC descriptor 2, byte 9 is the lead-out's seconds: 300 blocks + 150 = 450 frames =
    // 6 s.
    EXPECT_EQ(toc[4 + 2 * 11 + 9], 0x06);  // lead-out at 00:06:00, in BCD
}

}  // namespace
}  // namespace vexa::vdrive::testing
