/*
 * Tests the helper device against a fake backend of three units installed by each SetUp: an ATAPI
 * unit lettered E at (0,0), a second ATAPI unit without a letter at (0,1), and a SCSI unit
 * lettered F at (1,0) that enumeration reports as not identifiable. The tests cover path and code
 * acceptance per platform version, how record fields reach the unit, and the status and sense of
 * each outcome. They also cover data through mapped buffers, record refusals, enumeration and
 * claiming. Tests that switch platform version do so through PlatformScope, which restores NT.
 */
#include "platform/helper/helper.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/helper/tests/helper_client.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/tests/fake_unit.h"
#include "platform/system/system.h"
#include "platform/testing/testing.h"

namespace vexa::helper {
namespace {

using scsi::testing::FakeBackend;
using scsi::testing::FakeUnit;

using testing::getLe32;
using testing::makeRecord;
using testing::Record;

// The platform version of the test's system root for the life of the object.
struct PlatformScope {
    // "9x" selects Win9x and any other string selects NT. The destructor always restores NT, so
    // later tests and the fixture's NT open see NT.
    explicit PlatformScope(const char* platform) {
        system::setPlatform(std::string(platform) == "9x" ? system::Platform::kWin9x
                                                          : system::Platform::kNT);
    }
    ~PlatformScope() { system::setPlatform(system::Platform::kNT); }
};

class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_ = std::make_shared<FakeBackend>();
        // The order of these calls gives the addresses that EnumerationAnswersEveryUnit expects:
        // (0,0), (0,1), then (1,0) on the SCSI bus.
        atapi_ = backend_->add(scsi::Bus::kAtapi, 'E');
        lettered_ = backend_->add(scsi::Bus::kAtapi, 0);
        scsiUnit_ = backend_->add(scsi::Bus::kScsi, 'F', false);
        scsi::HostBus::instance().setBackends({backend_});
        device_ = open(kDevicePathNt);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override { close(device_); }

    // Runs an execute request; answers the call's result.
    bool execute(Record& r, sync::Event* done = nullptr) {
        // Both out and returned are preset to non-zero values, so the checks prove control
        // overwrote them. returned must come back 0, since execute reports no output bytes.
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        uint32_t returned = 77;
        const bool ok = control(device_, kCodesNt.execute, r.data(), uint32_t(r.size()), out,
                                sizeof out, &returned, done);
        // Keeps the first 4 output bytes; they are 0 after a refusal.
        lastOut_ = getLe32(out);
        EXPECT_EQ(returned, 0u);
        return ok;
    }

    // Declared first, so it is built before and destroyed after the other members.
    vexa::testing::TempRoot root_;
    std::shared_ptr<FakeBackend> backend_;
    std::shared_ptr<FakeUnit> atapi_, lettered_, scsiUnit_;
    Device device_ = nullptr;
    uint32_t lastOut_ = 0;
};

TEST(HelperOpen, PathMustBeThatOfThePlatformVersion) {
    vexa::testing::TempRoot root;
    struct Case {
        const char* platform;
        const char* path;
        bool opens;
    };
    // A lowercase path is accepted. The other platform version's path, a path without the prefix
    // and an empty path all fail with kErrorFileNotFound.
    const Case cases[] = {
        {"nt", "\\\\.\\XvHelperDevice0", true},
        {"nt", "\\\\.\\xvhelperdevice0", true},
        {"nt", "\\\\.\\XvHelper", false},
        {"9x", "\\\\.\\XvHelper", true},
        {"9x", "\\\\.\\XvHelperDevice0", false},
        {"nt", "XvHelperDevice0", false},
        {"nt", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.path);
        // The scope sits inside the loop, so each case opens under its own platform version and NT
        // is back before the next case.
        PlatformScope platform(c.platform);
        Device d = open(c.path);
        EXPECT_EQ(d != nullptr, c.opens);
        if (!d) {
            EXPECT_EQ(lastError(), kErrorFileNotFound);
            continue;
        }
        EXPECT_TRUE(close(d));
        // A second close of the same handle is refused with kErrorInvalidHandle.
        EXPECT_FALSE(close(d));
        EXPECT_EQ(lastError(), kErrorInvalidHandle);
    }
}

TEST_F(HelperTest, OnlyThePlatformsOwnCodesAreAccepted) {
    struct Case {
        const char* platform;
        const char* path;
        RequestCodes own, other;
    };
    const Case cases[] = {
        {"nt", kDevicePathNt, kCodesNt, kCodes9x},
        {"9x", kDevicePath9x, kCodes9x, kCodesNt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        PlatformScope platform(c.platform);
        Device d = open(c.path);
        ASSERT_NE(d, nullptr);
        Record rec = makeRecord(0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0);
        uint8_t claimInput[claim::kInputSize] = {};
        std::vector<uint8_t> answer(enumeration::kAnswerSize);
        // One request of each kind. Enumeration passes no input because its handler ignores it,
        // and the zeroed claim input addresses the unit at (0,0,0).
        const std::pair<uint32_t RequestCodes::*, std::pair<void*, uint32_t>> requests[] = {
            {&RequestCodes::execute, {rec.data(), uint32_t(rec.size())}},
            {&RequestCodes::claim, {claimInput, claim::kInputSize}},
            {&RequestCodes::release, {claimInput, claim::kInputSize}},
            {&RequestCodes::enumerate, {nullptr, 0}},
        };
        for (const auto& [code, input] : requests) {
            uint32_t returned;
            EXPECT_TRUE(control(d, c.own.*code, input.first, input.second, answer.data(),
                                uint32_t(answer.size()), &returned, nullptr))
                << std::hex << c.own.*code;
            // The same request under the other platform version's code is refused with
            // kErrorInvalidParameter.
            EXPECT_FALSE(control(d, c.other.*code, input.first, input.second, answer.data(),
                                 uint32_t(answer.size()), &returned, nullptr));
            EXPECT_EQ(lastError(), kErrorInvalidParameter);
        }
        // These codes belong to neither table; 0x222014 and 0x80E sit next to codes that are
        // accepted.
        for (uint32_t unknown : {0u, 0x222014u, 0x80Eu, 0xFFFFFFFFu}) {
            uint32_t returned;
            EXPECT_FALSE(control(d, unknown, rec.data(), uint32_t(rec.size()), answer.data(), 4,
                                 &returned, nullptr));
            EXPECT_EQ(lastError(), kErrorInvalidParameter);
        }
        close(d);
    }
}

TEST_F(HelperTest, ExecuteCarriesEveryRecordField) {
    uint8_t inquiry[36] = {};
    const uint32_t handle = mapBuffer(inquiry, sizeof inquiry);
    // An INQUIRY for 36 bytes in, with a time-out of 2345 that must reach the unit unchanged.
    Record r = makeRecord(0, 0, {0x12, 0, 0, 0, 36, 0}, 1, 36, handle, 2345);
    // Status and sense are preset to 0xEE, so a good outcome must overwrite the status and clear
    // all 14 sense bytes.
    std::fill(&r[record::kStatus], &r[record::kReserved], 0xEE);  // stale status and sense
    sync::Event done(true);
    ASSERT_TRUE(execute(r, &done));
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(lastError(), kErrorSuccess);

    const scsi::Command& seen = atapi_->last;
    EXPECT_EQ(seen.cdbLength, 6);
    EXPECT_EQ(seen.cdb[0], 0x12);
    EXPECT_EQ(seen.cdb[4], 36);
    EXPECT_EQ(seen.cdb[6], 0) << "bytes past the length stay zero";
    EXPECT_EQ(seen.direction, scsi::Direction::kIn);
    EXPECT_EQ(seen.data, inquiry);
    EXPECT_EQ(seen.dataLength, 36u);
    EXPECT_EQ(seen.timeoutMs, 2345u);
    // Bytes 8 to 15 of the fake unit's inquiry data arriving in the mapped array show that data
    // flows back through the handle.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "VEXA    ");

    EXPECT_EQ(getLe32(&r[record::kStatus]), kRecordGood);
    for (size_t i = 0; i < record::kSenseSize; ++i) EXPECT_EQ(r[record::kSense + i], 0) << i;
    // The unit at (0,1) saw nothing: the record's address routes only to (0,0).
    EXPECT_EQ(lettered_->commands, 0);
    unmapBuffer(handle);
}

TEST_F(HelperTest, StatusAndSenseOfEveryOutcome) {
    struct Case {
        const char* what;
        uint8_t target, opcode;
        FakeUnit::Mode mode;
        uint32_t status;
        uint8_t key, asc, ascq;
    };
    // An unknown opcode 0xFE gives CHECK CONDITION (2) with key 5 and ASC 0x20. kCheck gives key
    // 3, ASC 0x0C, ASCQ 0x09. A time-out and BUSY leave zero sense, and target 5 has no unit,
    // giving 0x11.
    const Case cases[] = {
        {"good", 0, 0x00, FakeUnit::Mode::kAnswer, kRecordGood, 0, 0, 0},
        {"unknown command", 0, 0xFE, FakeUnit::Mode::kAnswer, 2, 5, 0x20, 0},
        {"check condition", 0, 0x00, FakeUnit::Mode::kCheck, 2, 3, 0x0C, 0x09},
        {"time-out", 0, 0x00, FakeUnit::Mode::kTimeout, kRecordTimeout, 0, 0, 0},
        {"busy", 0, 0x00, FakeUnit::Mode::kBusy, scsi::kStatusBusy, 0, 0, 0},
        {"no unit", 5, 0x00, FakeUnit::Mode::kAnswer, kRecordNoUnit, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        atapi_->mode = c.mode;
        Record r = makeRecord(0, c.target, {c.opcode, 0, 0, 0, 0, 0}, 0, 0, 0);
        // Sense is preset through the last byte before the reserved area, so every case must
        // rewrite or clear it. The reserved bytes stay as makeRecord zeroed them.
        std::fill(&r[record::kSense], &r[record::kReserved], 0xEE);
        ASSERT_TRUE(execute(r));
        EXPECT_EQ(getLe32(&r[record::kStatus]), c.status);
        EXPECT_EQ(r[record::kSense + 2] & 0x0F, c.key);
        EXPECT_EQ(r[record::kSense + 12], c.asc);
        EXPECT_EQ(r[record::kSense + 13], c.ascq);
        if (c.key) {
            // 0x70 is the fixed-format current-error response code, checked only when a sense key
            // is present.
            EXPECT_EQ(r[record::kSense], 0x70);
        }
        for (size_t i = record::kReserved; i < record::kSize; ++i) EXPECT_EQ(r[i], 0) << i;
    }
}

TEST_F(HelperTest, DataGoesOutAndComesBackThroughMappedBuffers) {
    std::vector<uint8_t> block(2352);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    std::vector<uint8_t> back(2352);
    const uint32_t out = mapBuffer(block.data(), uint32_t(block.size()));
    const uint32_t in = mapBuffer(back.data(), uint32_t(back.size()));
    EXPECT_NE(out, in);
    // WRITE(10) of one 2352-byte block out (direction 2) to the SCSI unit at (1,0), then READ(10)
    // of the same block back.
    Record w = makeRecord(1, 0, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2, 2352, out, 180000);
    ASSERT_TRUE(execute(w));
    Record r = makeRecord(1, 0, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, 2352, in);
    ASSERT_TRUE(execute(r));
    EXPECT_EQ(getLe32(&r[record::kStatus]), kRecordGood);
    EXPECT_EQ(back, block);
    // The unit's last command is the READ, so it shows data in.
    EXPECT_EQ(scsiUnit_->last.direction, scsi::Direction::kIn);
    unmapBuffer(out);
    unmapBuffer(in);
}

TEST_F(HelperTest, BadRecordsAreRefused) {
    uint8_t small[16];
    const uint32_t handle = mapBuffer(small, sizeof small);
    // A handle mapped and then unmapped, so it is known to be no longer registered.
    const uint32_t gone = mapBuffer(small, sizeof small);
    unmapBuffer(gone);
    struct Case {
        const char* what;
        Record record;
        uint32_t size;
    };
    const Record tur = makeRecord(0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0);
    auto with = [&](size_t offset, uint8_t value) {
        Record r = tur;
        r[offset] = value;
        return r;
    };
    // Each case fails exactly one check in decoding: the record size, the command block length,
    // the direction, a missing, unknown or unmapped handle, or a length beyond the 16-byte buffer.
    const Case cases[] = {
        {"short record", tur, record::kSize - 1},
        {"long record", tur, record::kSize + 1},
        {"empty command block", with(record::kCdbLength, 0), record::kSize},
        {"command block too long", with(record::kCdbLength, 17), record::kSize},
        {"unknown direction", with(record::kDirection, 3), record::kSize},
        {"no buffer", makeRecord(0, 0, {0x12, 0, 0, 0, 36, 0}, 1, 36, 0), record::kSize},
        {"unknown handle", makeRecord(0, 0, {0x12, 0, 0, 0, 36, 0}, 1, 36, 0xBADBEEF),
         record::kSize},
        {"unmapped handle", makeRecord(0, 0, {0x12, 0, 0, 0, 36, 0}, 1, 16, gone), record::kSize},
        {"longer than the buffer", makeRecord(0, 0, {0x12, 0, 0, 0, 36, 0}, 1, 17, handle),
         record::kSize},
        {"huge length", makeRecord(0, 0, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2, 0xFFFFFFFF, handle),
         record::kSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.record.begin(), c.record.end());
        bytes.resize(c.size);
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        sync::Event done(true);
        EXPECT_FALSE(control(device_, kCodesNt.execute, bytes.data(), uint32_t(bytes.size()), out,
                             sizeof out, nullptr, &done));
        EXPECT_EQ(lastError(), kErrorInvalidParameter);
        // The output's first 4 bytes are zeroed, so a refusal can never be read as pending.
        EXPECT_EQ(getLe32(out), 0u) << "a refusal never reads as pending";
        EXPECT_FALSE(done.isSet());
    }
    // A null input of the right size is refused as well.
    EXPECT_FALSE(
        control(device_, kCodesNt.execute, nullptr, record::kSize, nullptr, 0, nullptr, nullptr));
    // No refused record reached the unit at (0,0).
    EXPECT_EQ(atapi_->commands, 0);
    unmapBuffer(handle);
}

TEST_F(HelperTest, UnknownDeviceHandleIsRefused) {
    int notADevice;
    Record r = makeRecord(0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0);
    // A pointer open never returned and a null handle are both refused with kErrorInvalidHandle.
    EXPECT_FALSE(control(&notADevice, kCodesNt.execute, r.data(), record::kSize, nullptr, 0,
                         nullptr, nullptr));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
    EXPECT_FALSE(control(nullptr, kCodesNt.enumerate, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
}

TEST_F(HelperTest, EnumerationAnswersEveryUnit) {
    // The answer is prefilled with 0xEE, so the checks below prove that unused entries and tail
    // bytes are zeroed.
    std::vector<uint8_t> answer(enumeration::kAnswerSize, 0xEE);
    uint32_t returned = 0;
    sync::Event done(true);
    ASSERT_TRUE(control(device_, kCodesNt.enumerate, nullptr, 0, answer.data(),
                        uint32_t(answer.size()), &returned, &done));
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(returned, enumeration::kAnswerSize);
    ASSERT_EQ(getLe32(answer.data()), 3u);
    const std::array<uint8_t, 6> expected[] = {
        {'U', 'A', 'E', 0, 0, 0},
        {'U', 'A', ' ', 0, 1, 0},  // no letter: a blank
        {0, 'S', 'F', 1, 0, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t* entry = &answer[4 + i * enumeration::kRecordSize];
        for (size_t b = 0; b < 6; ++b) EXPECT_EQ(entry[b], expected[i][b]) << i << "/" << b;
        for (size_t b = 6; b < enumeration::kRecordSize; ++b) EXPECT_EQ(entry[b], 0);
    }
    // Everything after the third 40-byte entry must be zero.
    for (size_t b = 4 + 3 * enumeration::kRecordSize; b < answer.size(); ++b)
        ASSERT_EQ(answer[b], 0) << b;

    // One byte short of 2564 is refused.
    EXPECT_FALSE(control(device_, kCodesNt.enumerate, nullptr, 0, answer.data(),
                         enumeration::kAnswerSize - 1, &returned, nullptr));
    EXPECT_EQ(lastError(), kErrorInvalidParameter);
}

TEST_F(HelperTest, EnumerationStopsAtSixtyFourUnits) {
    // 70 extra units make 73 in all, and the count is capped at 64.
    for (int i = 0; i < 70; ++i) backend_->add(scsi::Bus::kScsi, 0);
    std::vector<uint8_t> answer(enumeration::kAnswerSize);
    ASSERT_TRUE(control(device_, kCodesNt.enumerate, nullptr, 0, answer.data(),
                        uint32_t(answer.size()), nullptr, nullptr));
    EXPECT_EQ(getLe32(answer.data()), enumeration::kMaxUnits);
}

TEST_F(HelperTest, ClaimAndReleaseReachTheUnit) {
    auto input = [](uint8_t adapter, uint8_t target, uint8_t lun) {
        std::array<uint8_t, claim::kInputSize> in{};
        in[claim::kAdapter] = adapter;
        in[claim::kTarget] = target;
        in[claim::kLun] = lun;
        return in;
    };
    auto send = [&](uint32_t code, const std::array<uint8_t, claim::kInputSize>& in,
                    uint32_t size = claim::kInputSize) {
        sync::Event done(true);
        const bool ok = control(device_, code, in.data(), size, nullptr, 0, nullptr, &done);
        // The event must be set exactly when the call succeeds.
        EXPECT_EQ(ok, done.isSet());
        return ok;
    };
    EXPECT_TRUE(send(kCodesNt.claim, input(1, 0, 0)));
    EXPECT_EQ(scsiUnit_->claims, 1);
    EXPECT_TRUE(send(kCodesNt.release, input(1, 0, 0)));
    EXPECT_EQ(scsiUnit_->releases, 1);

    // A unit that declines the claim makes the request fail with kErrorBusy.
    scsiUnit_->claimResult = false;
    EXPECT_FALSE(send(kCodesNt.claim, input(1, 0, 0)));
    EXPECT_EQ(lastError(), kErrorBusy);

    struct Case {
        const char* what;
        std::array<uint8_t, claim::kInputSize> in;
        uint32_t size;
    };
    // Each input is refused with kErrorInvalidParameter: no unit answers at (0,6), (0,7) or LUN 1,
    // and the short input fails the size check before any lookup.
    const Case refused[] = {
        {"no unit", input(0, 6, 0), claim::kInputSize},
        {"adapter's own id", input(0, 7, 0), claim::kInputSize},
        {"lun", input(0, 0, 1), claim::kInputSize},
        {"short input", input(0, 0, 0), claim::kInputSize - 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(send(kCodesNt.claim, c.in, c.size));
        EXPECT_EQ(lastError(), kErrorInvalidParameter);
        EXPECT_FALSE(send(kCodesNt.release, c.in, c.size));
    }
    // The unit at (0,0) was never claimed, since the (0,0,0) input was only sent short.
    EXPECT_EQ(atapi_->claims, 0);
}

// Handles are non-zero and distinct, and a null buffer maps to 0.
TEST(HelperBuffers, HandlesAreDistinctAndNeverZero) {
    uint8_t a[4], b[4];
    const uint32_t ha = mapBuffer(a, 4), hb = mapBuffer(b, 4);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(hb, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(mapBuffer(nullptr, 4), 0u);
    unmapBuffer(ha);
    unmapBuffer(hb);
}

}  // namespace
}  // namespace vexa::helper
