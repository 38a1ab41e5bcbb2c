// Every builder against the command catalogue: opcode, block length, time-out, direction, data
// length and the fields the engine sets.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/src/commands.h"

namespace vexa::xv {
namespace {

// Data buffer for every builder that takes one. Its 8000 bytes cover the largest data length in
// the table, the 7000 of the CD-TEXT read, and its contents are never checked.
uint8_t buf[8000];

// Expected shape of one built command: opcode, CDB length, time-out in seconds, transfer direction
// and data length, plus chosen bytes.
struct Case {
    const char* name;
    Cdb cdb;
    uint8_t opcode, length;
    uint32_t timeoutS;
    Direction direction;
    uint32_t dataLength;
    // Only the listed offsets are checked, so bytes inside the CDB length that are not listed are
    // not pinned down.
    std::map<int, uint8_t> fields;  // byte offset -> value
};

TEST(Commands, MatchTheCatalogue) {
    using D = Direction;
    // Multi-byte fields are big-endian: read10's 0x010203 lands in bytes 3 to 5, write10's
    // 0xFFFFFF6A in bytes 2 to 5, and playAudio10's 1000 (0x03E8) in bytes 4 and 5. Data lengths
    // follow from counts: 3 * 2352 for three READ(10) blocks, 5 * 8 = 40 for a five-entry cue
    // sheet, 2 * 2352 = 4704 for two raw READ CD blocks. setCdSpeed puts the same value in bytes
    // 2-3 and 4-5, and kSpeedHighest makes all four 0xFF.
    const Case cases[] = {
        {"TEST UNIT READY", testUnitReady(), 0x00, 6, 10, D::kNone, 0, {}},
        {"REZERO UNIT", rezeroUnit(), 0x01, 6, 100, D::kNone, 0, {}},
        {"INQUIRY", inquiry(buf), 0x12, 6, 2, D::kIn, 36, {{4, 36}}},
        {"MODE SELECT(6)", modeSelect6(buf, 20), 0x15, 6, 2, D::kOut, 20, {{1, 0x10}, {4, 20}}},
        {"MODE SENSE(6)", modeSense6(1, buf), 0x1A, 6, 2, D::kIn, 100, {{2, 1}, {4, 100}}},
        {"START STOP eject now",
         startStopUnit(2, true),
         0x1B,
         6,
         30,
         D::kNone,
         0,
         {{1, 1}, {4, 2}}},
        {"PREVENT", preventAllowMediumRemoval(true), 0x1E, 6, 10, D::kNone, 0, {{4, 1}}},
        {"READ CAPACITY", readCapacity(buf), 0x25, 10, 10, D::kIn, 8, {{9, 0x80}}},
        {"READ(10)",
         read10(0x010203, 3, buf),
         0x28,
         10,
         60,
         D::kIn,
         3 * 2352,
         {{3, 1}, {4, 2}, {5, 3}, {8, 3}}},
        {"WRITE(10)",
         write10(0xFFFFFF6A, 16, buf, 37632, 0x80),
         0x2A,
         10,
         180,
         D::kOut,
         37632,
         {{2, 0xFF}, {5, 0x6A}, {8, 16}, {9, 0x80}}},
        {"SYNCHRONIZE CACHE", synchronizeCache(true), 0x35, 10, 200, D::kNone, 0, {{1, 2}}},
        {"READ SUB-CHANNEL",
         readSubChannel(buf),
         0x42,
         10,
         60,
         D::kIn,
         16,
         {{1, 2}, {2, 0x40}, {3, 1}, {8, 16}}},
        {"READ TOC old-style format 2",
         readToc(2, true, 1, buf, 768),
         0x43,
         10,
         10,
         D::kIn,
         768,
         {{1, 2}, {2, 0}, {6, 1}, {7, 3}, {8, 0}, {9, 0x80}}},
        {"READ TOC CD-TEXT",
         readTocCdText(buf),
         0x43,
         10,
         10,
         D::kIn,
         7000,
         {{2, 5}, {7, 0x1B}, {8, 0x58}, {9, 0}}},
        {"PLAY AUDIO(10)",
         playAudio10(1000, 16),
         0x45,
         10,
         60,
         D::kNone,
         0,
         {{4, 0x03}, {5, 0xE8}, {8, 16}}},
        {"STOP PLAY/SCAN", stopPlayScan(), 0x4E, 10, 60, D::kNone, 0, {}},
        {"READ DISC INFORMATION", readDiscInformation(buf), 0x51, 10, 30, D::kIn, 24, {{8, 24}}},
        {"READ TRACK INFORMATION",
         readTrackInformation(0xFF, buf),
         0x52,
         10,
         20,
         D::kIn,
         28,
         {{1, 1}, {5, 0xFF}, {8, 28}}},
        {"SEND OPC", sendOpcInformation(), 0x54, 10, 60, D::kNone, 0, {{1, 1}}},
        {"MODE SELECT(10)", modeSelect10(buf, 24), 0x55, 10, 20, D::kOut, 24, {{1, 0x10}, {8, 24}}},
        {"MODE SENSE(10) default page 5",
         modeSense10(0x85, buf, 60),
         0x5A,
         10,
         2,
         D::kIn,
         60,
         {{2, 0x85}, {8, 60}}},
        {"CLOSE SESSION", closeSession(true), 0x5B, 10, 300, D::kNone, 0, {{1, 1}, {2, 2}}},
        {"READ BUFFER CAPACITY", readBufferCapacity(buf), 0x5C, 12, 10, D::kIn, 12, {{8, 12}}},
        {"SEND CUE SHEET", sendCueSheet(buf, 5), 0x5D, 10, 60, D::kOut, 40, {{8, 40}}},
        {"BLANK minimal now", blank(1, true), 0xA1, 12, 2400, D::kNone, 0, {{1, 0x11}}},
        {"SET CD SPEED 4x",
         setCdSpeed(4),
         0xBB,
         12,
         60,
         D::kNone,
         0,
         {{2, 0x02}, {3, 0xCA}, {4, 0x02}, {5, 0xCA}}},
        {"SET CD SPEED highest",
         setCdSpeed(kSpeedHighest),
         0xBB,
         12,
         60,
         D::kNone,
         0,
         {{2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}}},
        {"READ CD raw",
         readCd(16, 2, readcd::kRaw, buf, 2352),
         0xBE,
         12,
         60,
         D::kIn,
         4704,
         {{5, 16}, {8, 2}, {9, 0xF8}}},
        {"READ CD-DA with C2",
         readCdDa(0, 2, 5, buf),
         0xD8,
         12,
         60,
         D::kIn,
         2 * 2647,
         {{9, 2}, {10, 5}}},
        {"vendor WRITE",
         vendorWrite(buf, 37632),
         0xE1,
         12,
         180,
         D::kOut,
         37632,
         {{8, 0x93}, {9, 0x00}}},
    };
    for (const Case& c : cases) {
        // Tags every failure in this pass with the command's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cdb.opcode(), c.opcode);
        EXPECT_EQ(c.cdb.length, c.length);
        // Time-outs are catalogued in seconds but stored in milliseconds, so the 180 s of
        // WRITE(10) must read 180000.
        EXPECT_EQ(c.cdb.timeoutMs, c.timeoutS * 1000);
        EXPECT_EQ(c.cdb.direction, c.direction);
        EXPECT_EQ(c.cdb.dataLength, c.dataLength);
        // The offset is printed with each failure, so a wrong field can be told from the others.
        for (auto [offset, value] : c.fields) EXPECT_EQ(c.cdb.bytes[offset], value) << offset;
        // Bytes past the command's length must stay zero; a 6-byte command such as INQUIRY may
        // only set bytes 0 to 5 of the array.
        for (size_t i = c.cdb.length; i < c.cdb.bytes.size(); ++i) EXPECT_EQ(c.cdb.bytes[i], 0);
    }
}

}  // namespace
}  // namespace vexa::xv
