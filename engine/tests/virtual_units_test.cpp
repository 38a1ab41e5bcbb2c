// The engine over both transports, on virtual recorders of the system root: what the scan
// finds, what every unit query answers, drive letters on Windows NT, and what commands leave in
// the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/engine.h"
#include "engine/tests/fake_unit.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/drive_letters.h"
#include "platform/scsi/tests/fake_unit.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::proc;
using Speeds = std::vector<int32_t>;

// A virtual recorder as the test adds it. Letter 0: a unit without a drive letter.
struct VirtualUnit {
    char letter;
    scsi::Bus bus;
    const char* vendor;
    const char* product;
    bool capabilitiesPage = true;
    bool shortModeHeader = false;
    bool cdText = false;
};

// What the engine says of it.
struct Expected {
    const char* name;
    int32_t type, family, bus, unitClass, cdText;
    Speeds read, write, rewrite;
    uint8_t audioReadOpcode;
    int32_t loadingCode;
};

struct Row {
    VirtualUnit unit;
    Expected expected;
};

constexpr auto kAtapi = scsi::Bus::kAtapi;
constexpr auto kScsi = scsi::Bus::kScsi;

// The default recorder of an initialised root (E:, ATAPI, "VEXA" "VIRTUAL CD-RW", CD-TEXT)
// comes first in every root; these units join it.
const Row kRows[] = {
    // Listed: the row's texts prefix the identity; the row's bus replaces the scanned one.
    {{'F', kScsi, "OBERON", "OB-RW1 PLUS"},
     {"OBERON OB-RW1 PLUS 1.00", 6, 2101, 26, 24, 1, {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 0xBE, 50}},
    {{0, kAtapi, "MATSHITA", "CR-X1", true, false, true},
     {"MATSHITA CR-X1 1.00", 5, 1000, 26, 23, 85, {1, 2, 4, 8}, {1, 2}, {}, 0xD8, 50}},
    {{0, kScsi, "RIVALTA", "RV-R2", false},
     {"RIVALTA RV-R2 1.00", 5, 2300, 26, 23, 1, {1, 2, 4, 6}, {1, 2, 4}, {}, 0xD8, 50}},
    {{0, kScsi, "NOVARIS", "NV-RW2", true, false, true},
     {"NOVARIS NV-RW2 1.00",
      6,
      1900,
      26,
      23,
      85,
      {1, 2, 4, 8, 16, 24},
      {1, 2, 4, 8},
      {2, 4},
      0xBE,
      50}},
    // Unlisted with a capabilities page: a reader however well it writes.
    {{'G', kAtapi, "ACME", "CD-RW 52X", true, true, true},
     {"ACME CD-RW 52X 1.00", 4, 0, 25, 24, 85, {}, {}, {}, 0xBE, 50}},
    {{0, kScsi, "ACME", "CD-RW 40X"},
     {"ACME CD-RW 40X 1.00", 4, 0, 26, 24, 1, {}, {}, {}, 0xBE, 50}},
    // Unlisted without one: generic readers of their bus.
    {{0, kAtapi, "ACME", "CD-ROM 48X", false, false, true},
     {"ACME CD-ROM 48X 1.00", 4, 2000, 25, 24, 1, {}, {}, {}, 0xBE, 0}},
    {{0, kScsi, "TOSHIBA", "CD-ROM XM-6", false},
     {"TOSHIBA CD-ROM XM-6 1.00", 4, 3100, 26, 24, 1, {}, {}, {}, 0x28, 0}},
    {{0, kScsi, "PLEXTOR", "CD-ROM PX-40", false},
     {"PLEXTOR CD-ROM PX-40 1.00", 4, 3100, 26, 24, 1, {}, {}, {}, 0xD8, 0}},
};

const Expected kDefaultRecorder = {"VEXA VIRTUAL CD-RW 1.00",
                                   6,
                                   2400,
                                   25,
                                   23,
                                   85,
                                   {1, 2, 4, 8, 16, 24, 32},
                                   {1, 2, 4, 8},
                                   {2, 4},
                                   0xBE,
                                   50};

vdrive::UnitConfig configOf(const VirtualUnit& v) {
    vdrive::UnitConfig c;
    c.letter = v.letter;
    c.bus = v.bus;
    c.vendor = v.vendor;
    c.product = v.product;
    c.capabilitiesPage = v.capabilitiesPage;
    c.shortModeHeader = v.shortModeHeader;
    c.cdText = v.cdText;
    c.readyDelayMs = 0;
    return c;
}

// Adds the unit with a blank disc; its id.
std::string addVirtualUnit(const vdrive::UnitConfig& config) {
    std::string id;
    EXPECT_TRUE(vdrive::addUnit(config, &id).ok());
    EXPECT_TRUE(vdrive::insertBlank(id, vdrive::Media::kCdr74).ok());
    return id;
}

Speeds speedsOf(XvGetSpeedsProc get, int32_t unit) {
    int32_t list[64];
    std::fill(std::begin(list), std::end(list), -1);
    EXPECT_EQ(get(unit, list), XV_OK);
    return Speeds(list, std::find(list, list + 64, 0));
}

// An initialised root whose host bus is its virtual recorders (and any extra backend), with the
// engine opened on the transport of the test's parameter.
class VirtualUnits : public ::testing::TestWithParam<int32_t> {
  protected:
    void TearDown() override {
        for (int32_t s : sessions_) proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(s);
        proc<XvExitProc>(XV_ORD_EXIT)();
    }

    bool aspi() const { return GetParam() == XV_TRANSPORT_ASPI; }

    // The root as `vexa init` leaves it, with the default recorder E:.
    void SetUp() override { ASSERT_TRUE(vdrive::addDefaultRecorder().ok()); }

    // Makes the host bus of the root's recorders and any extra backend; with `recordLetters`
    // the system's record of the CD units' letters is then written, as `vexa` does whenever
    // units come or go.
    void makeBus(std::vector<std::shared_ptr<scsi::Backend>> extra, bool recordLetters) {
        extra.insert(extra.begin(), vdrive::makeBackend());
        scsi::HostBus::instance().setBackends(std::move(extra));
        if (recordLetters) {
            EXPECT_EQ(scsi::recordDriveLetters(), 0u);
        }
    }

    // Opens the engine and scans the units: their count.
    int32_t openAndScan() {
        EXPECT_EQ(proc<XvInitProc>(XV_ORD_INIT)(GetParam()), GetParam());
        return proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
    }

    // Rescans the host bus, opens the engine and scans the units: their count.
    int32_t scan(std::vector<std::shared_ptr<scsi::Backend>> extra = {}) {
        makeBus(std::move(extra), false);
        return openAndScan();
    }

    int32_t newSession() {
        const int32_t s = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        EXPECT_GT(s, 0);
        sessions_.push_back(s);
        return s;
    }

    // Unit numbers by name; host adapter entries have no name.
    std::map<std::string, int32_t> unitsByName(int32_t count) {
        std::map<std::string, int32_t> byName;
        for (int32_t u = 0; u < count; ++u) {
            char name[31] = {};
            proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(u, name);
            if (*name) byName[name] = u;
        }
        return byName;
    }

    // The address the engine gives a unit of the host bus: no letter on ASPI, the letter the
    // helper reported otherwise (when no letters are assigned).
    uint32_t addressOf(const std::string& id, uint8_t letter) {
        for (const scsi::BusUnit& b : scsi::HostBus::instance().units()) {
            if (b.info.id != id) continue;
            return packAddress(b.address.adapter, b.address.target, 0, letter);
        }
        ADD_FAILURE() << "no unit " << id;
        return 0;
    }

    uint8_t reportedLetter(char letter) const {
        return aspi() || !letter ? kNoLetter : uint8_t(letter);
    }

    ::vexa::testing::TempRoot root_{::vexa::testing::TempRoot::kInitialised};
    std::vector<int32_t> sessions_;
};

TEST_P(VirtualUnits, ScanIdentifiesListedAndUnlistedUnits) {
    std::map<std::string, std::string> ids;  // name -> unit id
    std::map<std::string, char> letters;
    ids[kDefaultRecorder.name] = "E";
    letters[kDefaultRecorder.name] = 'E';
    for (const Row& row : kRows) {
        ids[row.expected.name] = addVirtualUnit(configOf(row.unit));
        letters[row.expected.name] = row.unit.letter;
    }
    const int32_t count = scan();
    // Four ATAPI and six SCSI units: one adapter each, listed as units of their own on ASPI.
    const int32_t adapters = aspi() ? 2 : 0;
    ASSERT_EQ(count, int32_t(std::size(kRows)) + 1 + adapters);
    EXPECT_EQ(proc<XvGetUnitProc>(XV_ORD_GET_UNIT)(count), XV_ERR_INDEX);
    const auto byName = unitsByName(count);
    ASSERT_EQ(byName.size(), std::size(kRows) + 1);

    std::vector<Expected> expected{kDefaultRecorder};
    for (const Row& row : kRows) expected.push_back(row.expected);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(byName.count(e.name));
        const int32_t u = byName.at(e.name);
        EXPECT_EQ(proc<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE)(u), e.type);
        EXPECT_EQ(proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY)(u), e.family);
        EXPECT_EQ(proc<XvGetUnitBusProc>(XV_ORD_GET_UNIT_BUS)(u), e.bus);
        EXPECT_EQ(proc<XvGetUnitClassProc>(XV_ORD_GET_UNIT_CLASS)(u), e.unitClass);
        EXPECT_EQ(proc<XvGetCdTextSupportProc>(XV_ORD_GET_CD_TEXT_SUPPORT)(u), e.cdText);
        EXPECT_EQ(speedsOf(proc<XvGetSpeedsProc>(XV_ORD_GET_READ_SPEEDS), u), e.read);
        EXPECT_EQ(speedsOf(proc<XvGetSpeedsProc>(XV_ORD_GET_WRITE_SPEEDS), u), e.write);
        EXPECT_EQ(speedsOf(proc<XvGetSpeedsProc>(XV_ORD_GET_REWRITE_SPEEDS), u), e.rewrite);
        // Eleven CD-class units but three drive letters: no letters are assigned.
        EXPECT_EQ(uint32_t(proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(u)),
                  addressOf(ids[e.name], reportedLetter(letters[e.name])));
        const Unit& unit = Engine::instance().unit(u);
        EXPECT_EQ(unit.audioReadOpcode, e.audioReadOpcode);
        EXPECT_EQ(unit.loadingCode, e.loadingCode);
    }
    for (int32_t u = 0; u < count; ++u) {
        char name[31] = {};
        if (proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(u, name) != 0) continue;
        SCOPED_TRACE(u);  // a host adapter: device type 0, unidentified, at its own id
        EXPECT_EQ(proc<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE)(u), XV_TYPE_DISK);
        EXPECT_EQ(proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY)(u), 0);
        EXPECT_EQ(addressTarget(proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(u)),
                  scsi::kAdapterOwnId);
    }
}

// One step of a session on a unit: the export and its expected result, per family kind.
struct Step {
    const char* what;
    int32_t (*run)(int32_t session, int32_t unit);
    int32_t standard;    // the default recorder (family 2400)
    int32_t family2101;  // OBERON OB-RW1: no medium lock
};

int32_t lock(int32_t s, int32_t u) {
    return proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(s, u, 1);
}
int32_t unlock(int32_t s, int32_t u) {
    return proc<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM)(s, u, 0);
}
int32_t eject(int32_t s, int32_t u) {
    return proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(s, u, XV_ACTION_EJECT | XV_ACTION_IMMEDIATE);
}
int32_t load(int32_t s, int32_t u) {
    return proc<XvLoadEjectProc>(XV_ORD_LOAD_EJECT)(s, u, XV_ACTION_LOAD);
}
int32_t ready(int32_t s, int32_t u) {
    return proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(s, u);
}
int32_t lastSenseCode(int32_t s, int32_t u) {
    uint8_t cdb[12], sense[14];
    proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(s, u, cdb, sense);
    return cdb[0] << 24 | (sense[2] & 0x0F) << 16 | sense[12] << 8 | sense[13];
}

TEST_P(VirtualUnits, ClaimLockLoadEjectAndReadinessInASession) {
    addVirtualUnit(configOf(kRows[0].unit));
    const auto byName = unitsByName(scan());
    const int32_t session = newSession();
    const Step steps[] = {
        {"ready", ready, XV_READY, XV_READY},
        {"lock", lock, XV_OK, XV_OK},
        {"eject while locked", eject, XV_ERR_COMMAND, XV_OK},
        {"refused eject kept", lastSenseCode, 0x1B055302, 0x1B055302},
        {"unlock", unlock, XV_OK, XV_OK},
        {"eject", eject, XV_OK, XV_OK},
        {"tray open", ready, XV_NOT_READY, XV_NOT_READY},
        {"load", load, XV_OK, XV_OK},
        {"medium changed", ready, XV_MEDIUM_CHANGED, XV_MEDIUM_CHANGED},
        // The default recorder takes half a second to become ready after a load.
        {"after the load", ready, XV_BECOMING_READY, XV_READY},
    };
    const std::pair<const char*, int32_t Step::*> units[] = {
        {kDefaultRecorder.name, &Step::standard},
        {kRows[0].expected.name, &Step::family2101},
    };
    auto claim = proc<XvClaimUnitProc>(XV_ORD_CLAIM_UNIT);
    const int32_t claimed = aspi() ? XV_ERR_TRANSPORT : XV_OK;  // the helper's request only
    for (const auto& [name, column] : units) {
        SCOPED_TRACE(name);
        const int32_t unit = byName.at(name);
        EXPECT_EQ(claim(unit, 1), claimed);
        if (column == &Step::family2101) {
            // Its eject was never refused: no failed command in its slot yet.
            EXPECT_EQ(lastSenseCode(session, unit), 0);
        }
        for (const Step& step : steps) {
            if (column == &Step::family2101 && step.run == lastSenseCode) continue;
            EXPECT_EQ(step.run(session, unit), step.*column) << step.what;
        }
        EXPECT_EQ(claim(unit, 0), claimed);
    }
}

TEST_P(VirtualUnits, FailedAndTimedOutCommandsStayInTheSessionSlot) {
    vdrive::UnitConfig config = configOf(kRows[0].unit);
    config.faults = {{16, vdrive::FaultKind::kTimeout}};
    addVirtualUnit(config);
    const auto byName = unitsByName(scan());
    const int32_t session = newSession();
    const int32_t unit = byName.at(kRows[0].expected.name);
    struct Case {
        const char* what;
        uint8_t block;  // READ(10) of one block there
        int32_t result, lastSense, lastSenseOnHelper;
    } cases[] = {
        {"unrecorded block", 0, XV_ERR_COMMAND, 0x28052100, 0x28052100},
        // The unit's time-out brings no sense on either transport.
        {"no answer in time", 16, XV_ERR_TIMEOUT, 0x28000000, 0x28000000},
    };
    ready(session, unit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, c.block, 0, 0, 1, 0};
        uint8_t data[2352];
        EXPECT_EQ(proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session, unit, 10, cdb, sizeof data,
                                                               data, XV_DIR_IN, 5000),
                  c.result);
        uint8_t kept[12] = {}, sense[14] = {};
        proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session, unit, kept, sense);
        EXPECT_TRUE(std::equal(cdb, cdb + 10, kept));
        EXPECT_EQ(lastSenseCode(session, unit), aspi() ? c.lastSense : c.lastSenseOnHelper);
    }
}

// Another part of the process rescans the host bus after a unit went away: the engine's entry
// for that unit reaches no drive (the unit after it keeps its own address).
TEST_P(VirtualUnits, EntryOfARemovedUnitReachesNoOtherDrive) {
    for (const char* product : {"GONE", "STAYING"}) {
        vdrive::UnitConfig config = configOf({0, kAtapi, "VEXA", product});
        addVirtualUnit(config);
    }
    const auto byName = unitsByName(scan());
    const int32_t session = newSession();
    const int32_t gone = byName.at("VEXA GONE 1.00"), staying = byName.at("VEXA STAYING 1.00");
    ASSERT_TRUE(vdrive::removeUnit("vd1").ok());
    scsi::HostBus::instance().rescan();

    auto inquiry = [&](int32_t unit, uint8_t* answer) {
        const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        return proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session, unit, 6, cdb, 36, answer,
                                                            XV_DIR_IN, 2000);
    };
    uint8_t answer[36] = {};
    EXPECT_EQ(inquiry(gone, answer), XV_ERR_COMMAND);
    EXPECT_EQ(answer[8], 0) << "no drive answered";
    ASSERT_EQ(inquiry(staying, answer), XV_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 16), 7), "STAYING");
}

void recordLetter(int n, char letter) {
    const std::string name = "\\DEVICE\\CDROM" + std::to_string(n);
    const uint8_t value[8] = {uint8_t(letter), ':'};
    reg::Key key = 0;
    ASSERT_EQ(reg::createKey(reg::kLocalMachine, "SYSTEM\\DISK", &key), reg::kSuccess);
    EXPECT_EQ(reg::setValue(key, name, reg::kRegBinary, value, sizeof value), reg::kSuccess);
    reg::closeKey(key);
}

TEST_P(VirtualUnits, NtDriveLettersFromTheCdRomListAndTheRegistry) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, scsi::Bus>> units;  // joining the default E: (ATAPI)
        bool silentLetteredDrive;                       // a CD-ROM drive that does not answer
        bool systemRecord;             // the platform records the units' letters, as `vexa` does
        std::map<int, char> recorded;  // SYSTEM\DISK "\DEVICE\CDROM<n>" set by hand
        std::string expected;          // letters of the CD-class units in table order (ATAPI first)
        std::string expectedOnAspi = {};  // when it differs: no letters to keep
    } cases[] = {
        {"the system's record gives each unit its own letter",
         {{'D', kScsi}},
         false,
         true,
         {},
         "ED"},
        {"two ATAPI units and a SCSI unit keep their letters",
         {{'D', kScsi}, {'F', kAtapi}},
         false,
         true,
         {},
         "EFD"},
        {"without a record the n-th unit takes the n-th letter",
         {{'D', kScsi}},
         false,
         false,
         {},
         "DE"},
        {"three CD-ROM letters, two CD-class units", {{'F', kAtapi}}, true, true, {}, "EF", "  "},
        {"a recorded letter first in the list", {{'D', kAtapi}}, false, false, {{1, 'D'}}, "ED"},
        {"the recorded letter of the first unit", {{'F', kScsi}}, false, false, {{0, 'F'}}, "FE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
        SetUp();
        for (const auto& [letter, bus] : c.units) {
            vdrive::UnitConfig config;
            config.letter = letter;
            config.bus = bus;
            addVirtualUnit(config);
        }
        for (const auto& [n, letter] : c.recorded) recordLetter(n, letter);
        auto silent = std::make_shared<scsi::testing::FakeBackend>();
        if (c.silentLetteredDrive) {
            silent->add(kAtapi, 'G')->mode = scsi::testing::FakeUnit::Mode::kTimeout;
        }
        makeBus({silent}, c.systemRecord);
        const int32_t count = openAndScan();
        std::string got;
        for (int32_t u = 0; u < count; ++u) {
            if (proc<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE)(u) == XV_TYPE_DISK) continue;
            got += char(proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS)(u) & 0xFF);
        }
        EXPECT_EQ(got, aspi() && !c.expectedOnAspi.empty() ? c.expectedOnAspi : c.expected);
        proc<XvExitProc>(XV_ORD_EXIT)();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, VirtualUnits,
                         ::testing::Values(XV_TRANSPORT_HELPER, XV_TRANSPORT_ASPI),
                         [](const auto& info) {
                             return info.param == XV_TRANSPORT_ASPI ? "Aspi" : "Helper";
                         });

}  // namespace
}  // namespace vexa::xv
