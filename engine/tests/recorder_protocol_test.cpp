// Where a mastered data track starts on each family's recorder: the write parameters it is
// announced with, the next writable address the recorder answers and the family's correction.
#include <gtest/gtest.h>

#include <memory>

#include "engine/include/xv/xv.h"
#include "engine/src/commands.h"
#include "engine/src/recorder_protocol.h"
#include "engine/tests/scripted_transport.h"

namespace vexa::xv {
namespace {

using testing::ScriptedAnswer;
using testing::ScriptedTransport;
using testing::senseOf;
using testing::writeParametersAnswer;
using Data = std::vector<uint8_t>;

// A start value no probe reports, so a test can tell that the probe never wrote start.
constexpr int32_t kNoAnswer = 0x7FFFFFFF;

// READ TRACK INFORMATION of the invisible track with its next writable address.
Data invisibleTrack(int32_t next) {
    // A 28-byte READ TRACK INFORMATION reply. Byte 1 is the data length, bit 0 of byte 7 marks the
    // next writable address as valid, and bytes 12-15 hold that address big-endian. For example,
    // 11552 is written as 00 00 2D 20, and -150 wraps to FF FF FF 6A.
    Data t(28, 0);
    t[1] = 34;
    t[7] = 0x01;
    for (int i = 0; i < 4; ++i) t[12 + i] = uint8_t(uint32_t(next) >> (24 - 8 * i));
    return t;
}

// Owns what makeRecorderProtocol works on: a heap session, a unit and its slot. run sets the
// family, track 0's mode and the operation flags before building the protocol, then probes track
// 0's start.
struct Probe {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    Unit unit;
    UnitSlot slot;

    int32_t run(ScriptedTransport& t, int32_t family, int32_t mode, uint32_t flags,
                int32_t* start) {
        unit.family = family;
        session->tracks[0].mode = mode;
        session->operation.flags = flags;
        // A new protocol is built on each run, so it picks up the family and flags set just above.
        auto protocol = makeRecorderProtocol(UnitIo{t, unit, slot}, *session, 0);
        return protocol->probeDataTrackStart(0, start);
    }
};

// The page 5 the probe selected, without its 8-byte header.
const uint8_t* selectedPage(const ScriptedTransport& t) {
    // Returns the data of the first MODE SELECT(10), past its 8-byte mode parameter header.
    // sent[i] is the data that went with commands[i]; the result is null when no select was sent.
    for (size_t i = 0; i < t.commands.size(); ++i) {
        if (t.commands[i].opcode() == op::kModeSelect10) return t.sent[i].data() + 8;
    }
    return nullptr;
}

TEST(RecorderProtocol, MasteredTrackStartsAfterThePregapAtEachFamilysAddress) {
    struct Case {
        const char* how;
        int32_t family, mode;
        uint32_t flags;
        int32_t next, start;
        uint8_t writeType, blockType, trackByte, sessionFormat;
    } cases[] = {
        // Blank disc: 0 becomes -150, the image is laid out from block 0.
        {"1000 blank", 1000, 1, XV_FLAG_DAO, 0, 0, 0x01, 8, 0x04, 0x00},
        {"1050 second session", 1050, 1, XV_FLAG_TAO, 11552, 11552, 0x01, 8, 0x04, 0x00},
        {"1100 blank", 1100, 1, XV_FLAG_DAO, 0, 0, 0x02, 0, 0x04, 0x00},
        {"2101 second session", 2101, 1, XV_FLAG_DAO, 11552, 11552, 0x02, 0, 0x04, 0x00},
        {"2701 blank", 2701, 1, XV_FLAG_DAO, 0, 0, 0x02, 0, 0x04, 0x00},
        // Family 1900 corrects only the address 0.
        {"1900 blank", 1900, 1, XV_FLAG_DAO, 0, 0, 0x02, 0, 0x04, 0x00},
        {"1900 at the pregap", 1900, 1, XV_FLAG_DAO, 11402, 11552, 0x02, 0, 0x04, 0x00},
        // Others answer where the pregap begins and keep it.
        {"2400 blank", 2400, 1, XV_FLAG_DAO, -150, 0, 0x02, 0, 0x04, 0x00},
        {"1400 test, open, mode 2", 1400, 2, XV_FLAG_TEST | XV_FLAG_MULTISESSION | XV_FLAG_TAO,
         11402, 11552, 0x12, 0, 0xC4, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Scripts MODE SENSE(10) with a write-parameters page and READ TRACK INFORMATION with the
        // case's next writable address. Every other command gets an empty answer.
        ScriptedTransport t([&](const Cdb& cdb) -> ScriptedAnswer {
            if (cdb.opcode() == op::kModeSense10) return {1, writeParametersAnswer()};
            if (cdb.opcode() == op::kReadTrackInformation) return {1, invisibleTrack(c.next)};
            return {};
        });
        Probe p;
        int32_t start = kNoAnswer;
        ASSERT_EQ(p.run(t, c.family, c.mode, c.flags, &start), XV_OK);
        // The start is the answer after the family's correction plus the 150-block pregap. For
        // example, 2400 answering -150 gives 0, and 1900 answering 11402 gives 11552.
        EXPECT_EQ(start, c.start);
        const uint8_t* page = selectedPage(t);
        ASSERT_NE(page, nullptr);
        // The mask keeps the test-write bit 0x10 together with the write type, so the test case
        // expects 0x12.
        EXPECT_EQ(page[2] & 0x1F, c.writeType);
        EXPECT_EQ(page[3], c.trackByte);  // copy and fixed packets cleared
        // The data block type is the low nibble of page byte 4, and the session format is byte 8.
        // Only the mode 2 case expects 0x20.
        EXPECT_EQ(page[4] & 0x0F, c.blockType);
        EXPECT_EQ(page[8], c.sessionFormat);
        // The last command the probe sends reads the track information of the invisible track,
        // whose number is in CDB byte 5.
        ASSERT_EQ(t.commands.back().opcode(), op::kReadTrackInformation);
        EXPECT_EQ(t.commands.back().bytes[5], kInvisibleTrack);
    }
}

TEST(RecorderProtocol, MasteredTrackStartOnFamily2300ComesFromTheTableOfContents) {
    // Only READ TOC is answered, and it fails with sense key 8. Every other command gets an empty
    // answer.
    ScriptedTransport t([](const Cdb& cdb) -> ScriptedAnswer {
        if (cdb.opcode() == op::kReadToc) return {XV_ERR_COMMAND, {}, senseOf(8, 0x8F, 0)};
        return {};
    });
    Probe p;
    int32_t start = kNoAnswer;
    ASSERT_EQ(p.run(t, 2300, 1, XV_FLAG_DAO, &start), XV_OK);
    EXPECT_EQ(start, 0);  // blank: -150, then the pregap
    // No MODE SELECT was sent, so this family's probe announces no write parameters.
    EXPECT_EQ(selectedPage(t), nullptr);
}

TEST(RecorderProtocol, FailedProbeGivesTheCommandsResult) {
    struct Case {
        const char* how;
        uint8_t failing;
    } cases[] = {{"mode sense", op::kModeSense10},
                 {"mode select", op::kModeSelect10},
                 {"track information", op::kReadTrackInformation}};
    // Each of the three commands fails in turn with sense 5/0x24/0. The probe must return that
    // command's result and leave start untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedTransport t([&](const Cdb& cdb) -> ScriptedAnswer {
            if (cdb.opcode() == c.failing) return {XV_ERR_COMMAND, {}, senseOf(5, 0x24, 0)};
            if (cdb.opcode() == op::kModeSense10) return {1, writeParametersAnswer()};
            // Every other command, READ TRACK INFORMATION included, gets a reply for next writable
            // address 0.
            return {1, invisibleTrack(0)};
        });
        Probe p;
        int32_t start = kNoAnswer;
        EXPECT_EQ(p.run(t, 2400, 1, XV_FLAG_DAO, &start), XV_ERR_COMMAND);
        EXPECT_EQ(start, kNoAnswer);
    }
}

}  // namespace
}  // namespace vexa::xv
