/*
 * Wraps a Recorder so tests can send raw command blocks and get back the scsi::Result. run, in and
 * out each copy the CDB into a scsi::Command and differ only in transfer direction and buffer.
 * page, selectPage, setWriteParameters and write are built on them, so changing write parameters
 * reads the mode page, edits it and sends it back. makeDrive registers a unit with a blank disc
 * before the Drive attaches by id. hasSense and isGood turn results into gtest assertions that
 * print status and sense on failure.
 */
#include "platform/scsi/vdrive/tests/scsi_driver.h"

#include <thread>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/vdrive.h"

namespace vexa::vdrive::testing {

Drive::Drive(UnitConfig config) : unit(std::make_shared<Recorder>(std::move(config))) {}

scsi::Result Drive::run(const Bytes& cdb) {
    scsi::Command c;
    std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
    c.cdbLength = uint8_t(cdb.size());
    return unit->execute(c);
}

scsi::Result Drive::in(const Bytes& cdb, size_t length, Bytes* in) {
    // The buffer is prefilled with 0xEE so bytes the unit never sent stand out; after the call it
    // is trimmed to r.transferred.
    in->assign(length, 0xEE);
    scsi::Command c;
    std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
    c.cdbLength = uint8_t(cdb.size());
    c.direction = scsi::Direction::kIn;
    c.data = in->data();
    c.dataLength = uint32_t(length);
    scsi::Result r = unit->execute(c);
    in->resize(r.transferred);
    return r;
}

scsi::Result Drive::out(const Bytes& cdb, const Bytes& data) {
    Bytes copy = data;
    scsi::Command c;
    std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
    c.cdbLength = uint8_t(cdb.size());
    c.direction = scsi::Direction::kOut;
    c.data = copy.data();
    c.dataLength = uint32_t(copy.size());
    return unit->execute(c);
}

void Drive::settle() {
    // Polls TEST UNIT READY up to 500 times, 5 ms apart (about 2.5 s), then records a non-fatal
    // test failure.
    for (int i = 0; i < 500; ++i) {
        if (run({0, 0, 0, 0, 0, 0}).status == scsi::kStatusGood) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "unit never became ready";
}

Bytes Drive::page(uint8_t code) {
    Bytes data;
    // Allocation length bytes 7-8 are 0x01,0x00, so 256 bytes are asked for. The 8-byte mode
    // header is dropped, and a reply under 10 bytes yields an empty vector.
    EXPECT_TRUE(isGood(in({0x5A, 0x08, code, 0, 0, 0, 0, 1, 0, 0}, 256, &data)));
    if (data.size() < 10) return {};
    return Bytes(data.begin() + 8, data.end());
}

void Drive::selectPage(const Bytes& page) {
    // Eight zero header bytes go before the page, the same size as the header page() strips.
    Bytes data(8, 0);
    data.insert(data.end(), page.begin(), page.end());
    EXPECT_TRUE(isGood(out({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(data.size()), 0}, data)));
}

void Drive::setWriteParameters(uint8_t writeType, uint8_t blockType, bool test, bool multiSession) {
    Bytes p = page(0x05);
    // Keeps the top three bits of byte 2, adds 0x10 for a test write and ORs in the write type;
    // for example, type 2 with test gives (p[2] & 0xE0) | 0x12.
    p[2] = uint8_t((p[2] & 0xE0) | (test ? 0x10 : 0) | writeType);
    // Multi-session sets the two top bits, and a non-zero block type adds 0x04. Byte 4 then takes
    // the block type and byte 8 is cleared.
    p[3] = uint8_t((multiSession ? 0xC0 : 0) | (blockType ? 0x04 : 0x00));
    p[4] = blockType;
    p[8] = 0;
    selectPage(p);
}

scsi::Result Drive::write(int32_t lba, uint32_t count, const Bytes& data) {
    return out(cdb10(0x2A, uint32_t(lba), uint16_t(count)), data);
}

UnitConfig testConfig(const std::string& id) {
    UnitConfig c;
    c.id = id;
    // Only a one-character id gets a drive letter; "vd1" gets 0.
    c.letter = id.size() == 1 ? id[0] : 0;
    c.readyDelayMs = 0;
    return c;
}

std::unique_ptr<Drive> makeDrive(Media media, UnitConfig config) {
    std::string id;
    EXPECT_TRUE(addUnit(config, &id).ok());
    EXPECT_TRUE(insertBlank(id, media).ok());
    // The Drive attaches by the id that addUnit assigned, not by the one in the config passed in.
    config.id = id;
    return std::make_unique<Drive>(config);
}

Bytes cdb10(uint8_t op, uint32_t lba, uint16_t count, uint8_t byte1) {
    Bytes c(10, 0);
    c[0] = op;
    c[1] = byte1;
    putBe32(&c[2], lba);
    putBe16(&c[7], count);
    return c;
}

Bytes cdb12(uint8_t op, uint32_t lba, uint32_t count) {
    Bytes c(12, 0);
    c[0] = op;
    putBe32(&c[2], lba);
    // The 24-bit count fills bytes 6-8 and leaves byte 9 zero; tests set byte 9 after the call to
    // choose READ CD's fields.
    putBe24(&c[6], count);
    return c;
}

::testing::AssertionResult hasSense(const scsi::Result& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    if (r.status == scsi::kStatusCheckCondition && r.sense.key() == key && r.sense.asc() == asc &&
        r.sense.ascq() == ascq)
        return ::testing::AssertionSuccess();
    char text[96];
    snprintf(text, sizeof text, "status %d sense %X/%02X/%02X%s, want %X/%02X/%02X", r.status,
             r.sense.key(), r.sense.asc(), r.sense.ascq(), r.timedOut ? " (timed out)" : "", key,
             asc, ascq);
    return ::testing::AssertionFailure() << text;
}

::testing::AssertionResult isGood(const scsi::Result& r) {
    if (r.status == scsi::kStatusGood && !r.timedOut) return ::testing::AssertionSuccess();
    // Any other result goes through hasSense only to build the failure message with status, sense
    // and timeout.
    return hasSense(r, 0, 0, 0);
}

Bytes audioBlocks(uint32_t count, uint32_t seed) {
    Bytes b(size_t(count) * 2352);
    // Linear congruential state; each output byte is bits 16-23, so the same seed always yields
    // the same blocks.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

}  // namespace vexa::vdrive::testing
