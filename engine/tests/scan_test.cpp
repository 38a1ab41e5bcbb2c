// Scanning and identification through the exports, on fake units.
#include <gtest/gtest.h>

#include "engine/include/xv/xv.h"
#include "engine/tests/fake_unit.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::capabilitiesAnswer;
using testing::FakeUnit;
using testing::inquiryOf;
using testing::proc;

// Exercises unit scanning and identification through the exported procs on a fake engine, then
// drive-letter assignment on a plain unit list. unitAt builds each fake unit with the address
// letter 'D' plus its target, the given bus and inquiry data, and a capabilities answer made from
// two bytes. The first test scans eight such units, then reads every export by scanned index and
// checks it against one expected row per index. The second test runs assignDriveLetters over
// table-driven cases, with a lambda standing in for recorded letters.
FakeUnit unitAt(uint8_t target, int32_t bus, std::vector<uint8_t> inquiry, bool page,
                uint8_t byte6 = 0x20, uint8_t byte7 = 0x20) {
    FakeUnit u;
    u.address = packAddress(1, target, 0, 'D' + target);
    u.bus = bus;
    u.inquiry = std::move(inquiry);
    u.hasCapabilities = page;
    u.modeSense = capabilitiesAnswer(byte6, byte7);
    return u;
}

struct Expect {
    int32_t type, family, bus, unitClass, cdText, audioOpcodeUnused;
    std::string name;
};

TEST(Scan, IdentifiesRecordersReadersAndOtherUnits) {
    ::vexa::testing::TempRoot root;
    // Thirty-six bytes of 0xFF give an identity that cannot be read; its expected row has an empty
    // name.
    std::vector<uint8_t> garbage(36, 0xFF);
    // This unit is flagged as not identifiable, while the next one answers identification but has
    // its inquiry fail.
    FakeUnit unidentified;
    unidentified.address = packAddress(2, 0, 0, ' ');
    unidentified.bus = kBusAtapi;
    unidentified.identifiable = false;
    FakeUnit silent = unitAt(6, kBusScsi, inquiryOf("X", "Y"), false);
    silent.inquiryFails = true;
    testing::FakeEngine fake({
        unitAt(0, kBusScsi, inquiryOf("VEXA", "VIRTUAL CD-RW"), true),            // listed
        unitAt(1, kBusAtapi, inquiryOf("UNLISTED", "CD-RW 52X"), true, 0x00, 0),  // reader
        unitAt(2, kBusAtapi, inquiryOf("UNLISTED", "CD-ROM"), false),             // generic
        unitAt(3, kBusScsi, inquiryOf("TOSHIBA", "CD-ROM XM"), false),
        unitAt(4, kBusScsi, inquiryOf("QUASAR", "QS-R4 EXTRA"), false),
        unitAt(5, kBusScsi, garbage, true),
        silent,
        unidentified,
    });
    // Only seven of the eight fake units are expected in the scan result, so the indices below
    // cover 0 to 6.
    ASSERT_EQ(fake.scanResult, 7);
    auto type = proc<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE);
    auto family = proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY);
    auto bus = proc<XvGetUnitBusProc>(XV_ORD_GET_UNIT_BUS);
    auto cls = proc<XvGetUnitClassProc>(XV_ORD_GET_UNIT_CLASS);
    auto cdText = proc<XvGetCdTextSupportProc>(XV_ORD_GET_CD_TEXT_SUPPORT);
    auto name = proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME);
    const Expect expected[] = {
        {6, 2400, 25, 23, 85, 0, "VEXA VIRTUAL CD-RW 1.00"},  // the table's bus replaces SCSI
        {4, 0, 25, 24, 1, 0, "UNLISTED CD-RW 52X 1.00"},      // never a recorder
        {4, 2000, 25, 24, 1, 0, "UNLISTED CD-ROM 1.00"},
        {4, 3100, 26, 24, 1, 0, "TOSHIBA CD-ROM XM 1.00"},
        {5, 2200, 26, 23, 1, 0, "QUASAR QS-R4 EXTRA 1.00"},  // listed, page refused
        {16, 0, 26, 24, 85, 0, ""},                          // garbage identity
        {14, 0, 25, 24, 1, 0, ""},                           // not asked
    };
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(type(i), expected[i].type);
        EXPECT_EQ(family(i), expected[i].family);
        EXPECT_EQ(bus(i), expected[i].bus);
        EXPECT_EQ(cls(i), expected[i].unitClass);
        EXPECT_EQ(cdText(i), expected[i].cdText);
        // Index 5 is the garbage-identity unit, so the name check is skipped for it.
        if (i == 5) continue;
        // The buffer is zeroed so the text ends after the returned length; the longest expected
        // name, 23 characters, fits in 31 bytes with its terminator.
        char text[31] = {};
        EXPECT_EQ(name(i, text), int32_t(expected[i].name.size()));
        EXPECT_EQ(text, expected[i].name);
    }
    Engine& e = Engine::instance();
    EXPECT_EQ(e.unit(1).loadingCode, 60);  // caddy
    EXPECT_EQ(e.unit(1).audioReadOpcode, 0xBE);
    EXPECT_EQ(e.unit(2).audioReadOpcode, 0xBE);
    EXPECT_EQ(e.unit(3).audioReadOpcode, 0x28);  // SCSI "TOSHIBA" reads with READ(10)
    EXPECT_EQ(e.unit(4).audioReadOpcode, 0xD8);
    // Unit 0 was packed from (1, 0, 0, 'D'), so 0x01 is the first field and the low byte 0x44 is
    // 'D'.
    EXPECT_EQ(proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(0), int32_t(0x010000'44));

    int32_t speeds[64];
    // Filling with -1 shows how far the proc wrote: 1, 2, 4 and 8, then a 0 terminator, with index
    // 5 left untouched.
    std::fill(std::begin(speeds), std::end(speeds), -1);
    EXPECT_EQ(proc<XvGetSpeedsProc>(XV_ORD_GET_WRITE_SPEEDS)(0, speeds), 1);
    EXPECT_EQ(std::vector<int32_t>(speeds, speeds + 6), (std::vector<int32_t>{1, 2, 4, 8, 0, -1}));
    // For unit 2 the rewrite list holds only the 0 terminator.
    EXPECT_EQ(proc<XvGetSpeedsProc>(XV_ORD_GET_REWRITE_SPEEDS)(2, speeds), 1);
    EXPECT_EQ(speeds[0], 0);
    // A null output buffer is accepted and still returns 1.
    EXPECT_EQ(proc<XvGetSpeedsProc>(XV_ORD_GET_READ_SPEEDS)(0, nullptr), 1);
}

TEST(DriveLetters, FollowTheRegistryThenTheListInOrder) {
    struct Case {
        const char* name;
        int cdUnits;
        std::string letters;
        std::map<int, char> recorded;
        std::string expected;  // letters of the CD units, ' ' when none
    } cases[] = {
        {"list in order", 2, "DE", {}, "DE"},
        {"counts differ", 2, "DEF", {}, "  "},
        {"recorded letter first in the list", 2, "FE", {{1, 'F'}}, "EF"},
        {"recorded letter outside the list", 2, "DE", {{0, 'X'}}, "XD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is a non-CD entry and indices 1 to cdUnits are CD units, so every CD unit sits
        // at index one or higher.
        std::vector<Unit> units(c.cdUnits + 1);
        units[0].deviceType = 0;  // a host adapter entry takes no letter
        for (int i = 1; i <= c.cdUnits; ++i) {
            units[i].deviceType = 5;
            units[i].address = packAddress(0, i, 0, ' ');
        }
        // The lambda's key counts CD units from 0: in the fourth case key 0 puts 'X' on the first
        // CD unit, and the second unit takes 'D' from the list.
        assignDriveLetters(units, c.letters, [&](int n) -> std::optional<char> {
            auto it = c.recorded.find(n);
            return it == c.recorded.end() ? std::nullopt : std::optional<char>(it->second);
        });
        std::string got;
        // addressLetter reads the letter back from the packed address.
        for (int i = 1; i <= c.cdUnits; ++i) got += char(addressLetter(units[i].address));
        EXPECT_EQ(got, c.expected);
        // The non-CD entry must keep letter 0 in every case.
        EXPECT_EQ(addressLetter(units[0].address), 0);
    }
}

}  // namespace
}  // namespace vexa::xv
