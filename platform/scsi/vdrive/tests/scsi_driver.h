// Test support: drives a recorder with raw command blocks and checks sense data.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/scsi/vdrive/recorder.h"

namespace vexa::vdrive::testing {

using Bytes = std::vector<uint8_t>;

struct Drive {
    std::shared_ptr<Recorder> unit;

    explicit Drive(UnitConfig config);
    // A command with no data, with data in (`in` resized to `length`), or with data out.
    scsi::Result run(const Bytes& cdb);
    scsi::Result in(const Bytes& cdb, size_t length, Bytes* in);
    scsi::Result out(const Bytes& cdb, const Bytes& data);
    // Answers the unit attention and waits until TEST UNIT READY is good.
    void settle();
    Bytes page(uint8_t page);            // MODE SENSE(10), the page without header
    void selectPage(const Bytes& page);  // MODE SELECT(10) with an 8-byte header
    void setWriteParameters(uint8_t writeType, uint8_t blockType, bool test, bool multiSession);
    scsi::Result write(int32_t lba, uint32_t count, const Bytes& data);
};

// A unit configuration for the test root: id E, letter E, no ready delay.
UnitConfig testConfig(const std::string& id = "E");
// Adds the unit to the root with a disc of `media` and answers its drive.
std::unique_ptr<Drive> makeDrive(Media media, UnitConfig config = testConfig());

Bytes cdb10(uint8_t op, uint32_t lba, uint16_t count, uint8_t byte1 = 0);
Bytes cdb12(uint8_t op, uint32_t lba, uint32_t count);

::testing::AssertionResult hasSense(const scsi::Result& r, uint8_t key, uint8_t asc, uint8_t ascq);
::testing::AssertionResult isGood(const scsi::Result& r);

// A block of audio whose every sample pair differs from its neighbours' (recognisable data).
Bytes audioBlocks(uint32_t count, uint32_t seed);

}  // namespace vexa::vdrive::testing
