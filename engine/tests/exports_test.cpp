// Argument checks and unit commands of the exports, on fake units.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "engine/include/xv/xv.h"
#include "engine/tests/fake_unit.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::FakeUnit;
using testing::inquiryOf;
using testing::proc;

// Builds a fake unit whose inquiry carries the given vendor and product; the target number also
// sets the last packAddress argument, so target 0 gets 'E' and target 1 gets 'F', and no two units
// built here share an address.
FakeUnit recorder(uint8_t target, const std::string& vendor, const std::string& product) {
    FakeUnit u;
    u.address = packAddress(0, target, 0, 'E' + target);
    u.inquiry = inquiryOf(vendor, product);
    return u;
}

// Members are built in declaration order, so the temp root and the fake engine with its three
// units (indices 0 to 2, index 2 being the unlisted CD-ROM) are in place before the session export
// is called for the fixture's own session.
class Exports : public ::testing::Test {
  protected:
    ::vexa::testing::TempRoot root;
    testing::FakeEngine fake{{recorder(0, "VEXA", "VIRTUAL CD-RW"), recorder(1, "OBERON", "OB-RW1"),
                              recorder(2, "UNLISTED", "CD-ROM")}};
    int32_t session = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
};

TEST_F(Exports, LifecycleRefusals) {
    // With the fake engine up, a second init is refused as out of sequence rather than resetting
    // the engine.
    EXPECT_EQ(proc<XvInitProc>(XV_ORD_INIT)(2), XV_ERR_SEQUENCE);
    EXPECT_EQ(proc<XvExitProc>(XV_ORD_EXIT)(), XV_ERR_SEQUENCE);  // a session exists
    // A valid index comes back unchanged; with three units, index 3 and any negative index are out
    // of range.
    EXPECT_EQ(proc<XvGetUnitProc>(XV_ORD_GET_UNIT)(2), 2);
    EXPECT_EQ(proc<XvGetUnitProc>(XV_ORD_GET_UNIT)(3), XV_ERR_INDEX);
    EXPECT_EQ(proc<XvGetUnitProc>(XV_ORD_GET_UNIT)(-1), XV_ERR_INDEX);
    std::vector<int32_t> sessions;
    // The fixture already holds one session, so these 63 bring the count to 64; the next request
    // must fail, which makes 64 the table size this test pins down.
    for (int i = 1; i < 64; ++i) sessions.push_back(proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)());
    EXPECT_GT(*std::min_element(sessions.begin(), sessions.end()), 0);
    EXPECT_EQ(proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)(), XV_ERR_TOO_MANY_SESSIONS);
    // Freeing the same handle twice must fail the second time, and a freed handle is refused as a
    // copy target while a live one is accepted.
    EXPECT_EQ(proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(sessions[0]), XV_OK);
    EXPECT_EQ(proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(sessions[0]), XV_ERR_BAD_SESSION);
    EXPECT_EQ(proc<XvCopySessionProc>(XV_ORD_COPY_SESSION)(session, sessions[0]),
              XV_ERR_BAD_SESSION);
    EXPECT_EQ(proc<XvCopySessionProc>(XV_ORD_COPY_SESSION)(session, sessions[1]), XV_OK);
}

// The copy must carry plain layout data such as the track count but leave both handles null in the
// copy and untouched in the source, so two sessions never hold the same stream or mastering
// object.
TEST_F(Exports, ACopiedSessionSharesNoStreamOrMasteringHandle) {
    Session& source = *Engine::instance().session(session);
    int stream = 0, mastering = 0;
    source.layout.trackCount = 3;
    source.decoderStream = &stream;
    source.operation.mastering = &mastering;
    const int32_t target = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    ASSERT_EQ(proc<XvCopySessionProc>(XV_ORD_COPY_SESSION)(session, target), XV_OK);
    const Session& copy = *Engine::instance().session(target);
    EXPECT_EQ(copy.layout.trackCount, 3);
    EXPECT_EQ(copy.decoderStream, nullptr);
    EXPECT_EQ(copy.operation.mastering, nullptr);
    EXPECT_EQ(source.decoderStream, &stream);
    EXPECT_EQ(source.operation.mastering, &mastering);
    // The handles point at locals of this test, so they are cleared before the locals go out of
    // scope.
    source.decoderStream = nullptr;
    source.operation.mastering = nullptr;
}

// The worker body blocks on the gate, keeping the operation running while the host tries to
// rescan.
TEST_F(Exports, NoScanWhileAnOperationHoldsTheUnitTable) {
    sync::Event gate(true);
    WorkerPlan plan;
    plan.body = [&](Session&) -> int32_t {
        gate.wait();
        return XV_OK;
    };
    Session& s = *Engine::instance().session(session);
    ASSERT_EQ(startWorker(s, std::move(plan)), XV_STARTED);
    // While the operation runs, a scan is refused as busy and the existing unit table is still
    // answered from.
    EXPECT_EQ(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), XV_ERR_SESSION_BUSY);
    EXPECT_EQ(proc<XvGetUnitProc>(XV_ORD_GET_UNIT)(2), 2) << "the table stays";
    gate.set();
    // Progress is polled until it stops reporting running; only after the host has read that end
    // may a scan rebuild the table, which then counts the three fake units.
    auto progress = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    while (progress(session, 0, nullptr, nullptr) == XV_RUNNING) sync::sleepMs(1);
    EXPECT_EQ(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), 3) << "once the host has seen the end";
}

// A worker keeps failing commands on a unit while the host reads the unit's last sense: every
// reading is one whole failure, never half of one and half of another.
TEST_F(Exports, LastSenseIsReadWholeWhileAWorkerWritesIt) {
    // The slot of unit 0 is written directly from a second thread, bypassing any export, so only
    // the slot's own guarding keeps readers consistent.
    CommandSlot& slot = Engine::instance().session(session)->units[0].command;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // Each pass fills all 12 command bytes and all 14 sense bytes with one value; the uint8_t
        // counter wraps from 255 to 0, so the fill values cycle indefinitely.
        for (uint8_t fill = 0; !stop; ++fill) {
            Cdb cdb;
            cdb.bytes.fill(fill);
            uint8_t sense[14];
            std::fill(std::begin(sense), std::end(sense), fill);
            slot.keep(cdb, sense);
        }
    });
    auto lastSense = proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE);
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        uint8_t cdb[12], sense[14];
        ASSERT_EQ(lastSense(session, 0, cdb, sense), XV_OK);
        // A reading is whole only if every command byte and every sense byte equals the first
        // command byte; a pair with command bytes of 5 and sense bytes of 4 would count as torn.
        const bool whole = std::all_of(cdb, cdb + 12, [&](uint8_t b) { return b == cdb[0]; }) &&
                           std::all_of(sense, sense + 14, [&](uint8_t b) { return b == cdb[0]; });
        torn += !whole;
    }
    stop = true;
    worker.join();
    EXPECT_EQ(torn, 0);
}

// Each export that takes a unit index is called with 3 (one past the last of the three units), a
// negative index and a large one, and every call must give the bad-unit error; the trace index
// names which entry failed.
TEST_F(Exports, EveryUnitExportRefusesUnitsOutOfRange) {
    const std::vector<std::function<int32_t(int32_t)>> calls = {
        [](int32_t u) { return proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(u, nullptr); },
        [](int32_t u) { return proc<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE)(u); },
        [](int32_t u) { return proc<XvGetUnitBusProc>(XV_ORD_GET_UNIT_BUS)(u); },
        [](int32_t u) { return proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(u); },
        [](int32_t u) { return proc<XvGetSpeedsProc>(XV_ORD_GET_READ_SPEEDS)(u, nullptr); },
        [](int32_t u) { return proc<XvGetSpeedsProc>(XV_ORD_GET_WRITE_SPEEDS)(u, nullptr); },
        [](int32_t u) { return proc<XvGetSpeedsProc>(XV_ORD_GET_REWRITE_SPEEDS)(u, nullptr); },
        [&](int32_t u) { return proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(session, u, 1); },
        [&](int32_t u) { return proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session, u); },
        [&](int32_t u) { return proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(session, u, 1); },
        [&](int32_t u) {
            return proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                session, u, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr);
        },
        [&](int32_t u) {
            return proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session, u, nullptr,
                                                                         nullptr);
        },
        [&](int32_t u) {
            return proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session, u, nullptr, nullptr);
        },
        [](int32_t u) { return proc<XvClaimUnitProc>(XV_ORD_CLAIM_UNIT)(u, 1); },
        [](int32_t u) { return proc<XvGetUnitClassProc>(XV_ORD_GET_UNIT_CLASS)(u); },
        [](int32_t u) { return proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY)(u); },
        [](int32_t u) { return proc<XvClassifySenseProc>(XV_ORD_CLASSIFY_SENSE)(u, 0, nullptr); },
        [&](int32_t u) {
            // A zeroed six-byte block, so the call is rejected on the unit index alone.
            uint8_t cdb[6] = {};
            return proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session, u, 6, cdb, 0, nullptr, 0,
                                                                1000);
        },
        [](int32_t u) { return proc<XvGetCdTextSupportProc>(XV_ORD_GET_CD_TEXT_SUPPORT)(u); },
        [&](int32_t u) { return proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session, u); },
        [&](int32_t u) { return proc<XvEraseDiscProc>(XV_ORD_ERASE_DISC)(session, 1, &u, 0); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](3), XV_ERR_BAD_UNIT);
        EXPECT_EQ(calls[i](-5), XV_ERR_BAD_UNIT);
        EXPECT_EQ(calls[i](1000000), XV_ERR_BAD_UNIT);
    }
}

// Unit 0 is a recorder and unit 2 the unlisted CD-ROM; each call here must return an error code
// rather than a success it cannot back.
TEST_F(Exports, LaterOperationsNeverPretendToSucceed) {
    int32_t units[] = {0};
    int32_t reader[] = {2};
    EXPECT_LT(proc<XvBeginTrackListProc>(XV_ORD_BEGIN_TRACK_LIST)(session, 1, units, 4, 0x28), 0);
    EXPECT_LT(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session, 128), 0);
    // An unknown session handle is reported as such, not as a general failure.
    EXPECT_EQ(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session + 1000, 128),
              XV_ERR_BAD_SESSION);
    EXPECT_EQ(proc<XvEraseDiscProc>(XV_ORD_ERASE_DISC)(session, 1, reader, 0),
              XV_ERR_LAYOUT);  // a reader is no rewriter
    // Unit 2 is expected to report no CD-Text support.
    EXPECT_EQ(proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session, 2), XV_ERR_NO_CDTEXT);
    // The fresh session has no layout, so track 0 does not exist.
    EXPECT_EQ(proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(session, 0, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr),
              XV_ERR_BAD_TRACK);
    EXPECT_EQ(proc<XvClaimUnitProc>(XV_ORD_CLAIM_UNIT)(0, 1), XV_OK);
}

// Unit 1 is the family-2101 unit: locking it sends no command at all, and its eject goes out
// without the immediate flag even though the request sets the top bit, while unit 0 with the same
// top bit set is sent the immediate flag.
TEST_F(Exports, Family2101NeitherLocksNorEjectsImmediately) {
    auto& commands = fake.transport().commands;
    commands.clear();
    EXPECT_EQ(proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(session, 1, 1), XV_OK);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(session, 1, 0x80000001u), XV_OK);
    ASSERT_EQ(commands.size(), 1u);
    // These are START STOP UNIT fields: byte 1 bit 0 is the immediate flag and byte 4 value 2
    // ejects, value 3 loads.
    EXPECT_EQ(commands[0].bytes[1], 0);  // not immediate
    EXPECT_EQ(commands[0].bytes[4], 2);  // eject
    EXPECT_EQ(proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(session, 0, 1), XV_OK);
    EXPECT_EQ(proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(session, 0, 0x80000002u), XV_OK);
    ASSERT_EQ(commands.size(), 3u);
    // Opcode 0x1E is PREVENT ALLOW MEDIUM REMOVAL, and byte 4 value 1 prevents removal.
    EXPECT_EQ(commands[1].bytes[0], 0x1E);
    EXPECT_EQ(commands[1].bytes[4], 1);
    EXPECT_EQ(commands[2].bytes[1], 1);  // immediate
    EXPECT_EQ(commands[2].bytes[4], 3);  // load
}

TEST_F(Exports, SendCommandRefusesBlocksTheRecordCannotCarry) {
    auto send = proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND);
    // An INQUIRY block asking for 36 bytes; the buffer is 20 bytes long, so a length of 17 fails
    // for being too long for the record, not for overrunning the buffer.
    uint8_t cdb[20] = {0x12, 0, 0, 0, 36, 0};
    uint8_t data[36] = {};
    EXPECT_EQ(send(session, 0, 6, cdb, 36, data, 1, 2000), XV_OK);
    // Vendor text begins at byte 8 of inquiry data, so unit 0 (vendor VEXA) puts 'V' there.
    EXPECT_EQ(data[8], 'V');
    // Each remaining call changes one argument: a block length of 17 or 0, a null block, a null
    // data buffer with a non-zero length, a negative length, or a value of 3 for the seventh
    // argument, which accepts 1; each is refused with the I/O error.
    EXPECT_EQ(send(session, 0, 17, cdb, 36, data, 1, 2000), XV_ERR_IO);
    EXPECT_EQ(send(session, 0, 0, cdb, 36, data, 1, 2000), XV_ERR_IO);
    EXPECT_EQ(send(session, 0, 6, nullptr, 36, data, 1, 2000), XV_ERR_IO);
    EXPECT_EQ(send(session, 0, 6, cdb, 36, nullptr, 1, 2000), XV_ERR_IO);
    EXPECT_EQ(send(session, 0, 6, cdb, -1, data, 1, 2000), XV_ERR_IO);
    EXPECT_EQ(send(session, 0, 6, cdb, 36, data, 3, 2000), XV_ERR_IO);
}

// Sense classification by the unit's family: the standard classes, and the underrun codes of
// families 1700 and 2300, which come before them.
TEST(SenseClasses, FollowTheUnitsFamily) {
    ::vexa::testing::TempRoot root;
    // The three makes are expected to map to three different families, so each family in the table
    // below can be reached through one unit.
    testing::FakeEngine fake{{recorder(0, "VEXA", "VIRTUAL CD-RW"),
                              recorder(1, "MERIDIAN", "MD-R4"), recorder(2, "RIVALTA", "RV-R1")}};
    // One row per sense triple: the unit's family, the sense key, the additional sense code and
    // qualifier, and the class expected.
    struct Case {
        int32_t family;
        uint8_t key, asc, ascq;
        int32_t result;
    } cases[] = {
        {2400, 0x02, 0x06, 0x00, XV_ERR_MEDIUM},   {2400, 0x02, 0x30, 0x02, XV_ERR_MEDIUM},
        {2400, 0x02, 0x30, 0x03, XV_ERR_COMMAND},  {2400, 0x04, 0x09, 0x03, XV_ERR_MEDIUM},
        {2400, 0x03, 0x0C, 0x00, XV_ERR_WRITE},    {2400, 0x03, 0x0C, 0x08, XV_ERR_WRITE},
        {2400, 0x03, 0x0C, 0x07, XV_ERR_UNDERRUN}, {2400, 0x03, 0x0C, 0x0A, XV_ERR_UNDERRUN},
        {2400, 0xF3, 0x0C, 0x00, XV_ERR_WRITE},    {2400, 0x05, 0x21, 0x00, XV_ERR_COMMAND},
        {2400, 0x03, 0xBA, 0x00, XV_ERR_COMMAND},  {1700, 0x05, 0x21, 0x00, XV_ERR_UNDERRUN},
        {1700, 0x05, 0x21, 0x01, XV_ERR_COMMAND},  {1700, 0x03, 0xBA, 0x00, XV_ERR_COMMAND},
        {1700, 0x03, 0x0C, 0x09, XV_ERR_UNDERRUN}, {1700, 0x02, 0x57, 0x00, XV_ERR_MEDIUM},
        {2300, 0x03, 0xBA, 0x00, XV_ERR_UNDERRUN}, {2300, 0x05, 0xBA, 0x07, XV_ERR_UNDERRUN},
        {2300, 0x05, 0x21, 0x00, XV_ERR_COMMAND},  {2300, 0x03, 0x0C, 0x08, XV_ERR_WRITE},
    };
    auto family = proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY);
    auto classify = proc<XvClassifySenseProc>(XV_ORD_CLASSIFY_SENSE);
    std::map<int32_t, int32_t> unitOf;
    // The map keys units by the family they report; if two units shared a family, one would
    // overwrite the other and the size check would fail.
    for (int32_t u = 0; u < 3; ++u) unitOf[family(u)] = u;
    ASSERT_EQ(unitOf.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // Fixed-format sense: response code 0x70, key in byte 2, additional length 10 in byte 7,
        // code and qualifier in bytes 12 and 13. For example, 0x05/0x21/0x00 is a command error on
        // family 2400 but an underrun on 1700, because that family's own underrun codes are
        // checked first; the table also expects key 0xF3 to be classed like key 3.
        uint8_t sense[14] = {0x70, 0, c.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, c.asc, c.ascq};
        EXPECT_EQ(classify(unitOf.at(c.family), 0, sense), c.result)
            << int(c.key) << "/" << int(c.asc) << "/" << int(c.ascq);
    }
}

TEST_F(Exports, NullOutPointersAreNeverWritten) {
    // One track makes track 0 valid, so the track-info call reaches its output writes instead of
    // failing on the index.
    Engine::instance().session(session)->layout.trackCount = 1;
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"name", [] { return proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(0, nullptr); }},
        {"speeds", [] { return proc<XvGetSpeedsProc>(XV_ORD_GET_READ_SPEEDS)(0, nullptr); }},
        {"track",
         [&] {
             return proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(session, 0, nullptr, nullptr,
                                                                    nullptr, nullptr, nullptr);
         }},
        {"progress",
         [&] {
             return proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session, 0, nullptr, nullptr);
         }},
        {"unit progress",
         [&] {
             return proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session, 0, nullptr,
                                                                          nullptr);
         }},
        {"last sense",
         [&] {
             return proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session, 0, nullptr, nullptr);
         }},
    };
    // Every call gets null for all its outputs and must still succeed; a write through any of them
    // would crash rather than fail the check.
    for (const auto& [what, call] : calls) EXPECT_GE(call(), 0) << what;
}

// Unit 0 is made to throw during each call, and the export must turn the exception into an error
// code: an allocation failure becomes the memory error and any other exception the transport
// error.
TEST_F(Exports, NoExceptionLeavesAnExport) {
    using Throw = FakeUnit::Throw;
    const std::pair<Throw, int32_t> throws[] = {{Throw::kBadAlloc, XV_ERR_NO_MEMORY},
                                                {Throw::kOther, XV_ERR_TRANSPORT}};
    uint8_t cdb[6] = {};
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"test unit ready",
         [&] { return proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session, 0); }},
        {"lock", [&] { return proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(session, 0, 1); }},
        {"eject", [&] { return proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(session, 0, 1); }},
        {"send command",
         [&] {
             return proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session, 0, 6, cdb, 0, nullptr, 0,
                                                                 1000);
         }},
        {"scan", [] { return proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(); }},
    };
    for (const auto& [kind, result] : throws) {
        for (const auto& [what, call] : calls) {
            SCOPED_TRACE(what);
            fake.transport().units()[0].throws = kind;
            EXPECT_EQ(call(), result);
            // The throw is cleared after each call, so the next call in the list starts from a
            // unit that behaves normally.
            fake.transport().units()[0].throws = Throw::kNothing;
        }
    }
}

// A transport result of 1 means success; a result of -10 carries sense that decides the state, and
// -9 without sense is a plain command error.
TEST_F(Exports, TestUnitReadyMapsSenseAndKeepsTheFailedCommand) {
    struct Case {
        int32_t result;
        std::vector<uint8_t> sense;
        int32_t expected;
    } cases[] = {
        {1, {}, XV_READY},
        {-10, {0x70, 0, 2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01}, XV_BECOMING_READY},
        {-10, {0x70, 0, 2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00}, XV_NOT_READY},
        {-10, {0x70, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0x00}, XV_MEDIUM_CHANGED},
        {-10, {0x70, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00}, XV_ERR_COMMAND},
        {-9, {}, XV_ERR_COMMAND},
    };
    auto tur = proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY);
    auto progress = proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS);
    for (const Case& c : cases) {
        fake.transport().units()[0].result = c.result;
        fake.transport().units()[0].sense = c.sense;
        EXPECT_EQ(tur(session, 0), c.expected);
        // Unit progress must report the same state that test-unit-ready just returned.
        EXPECT_EQ(progress(session, 0, nullptr, nullptr), c.expected);
        if (c.result == 1) continue;
        // The command buffer starts at 0xEE so that reading opcode 0x00, the TEST UNIT READY
        // opcode, proves the failed command was kept and copied out.
        uint8_t cdb[12] = {0xEE}, sense[14] = {};
        EXPECT_EQ(proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session, 0, cdb, sense), 1);
        EXPECT_EQ(cdb[0], 0x00);  // TEST UNIT READY
    }
}

}  // namespace
}  // namespace vexa::xv
