// Identification: the recorder table decides who a unit is; units outside it are readers,
// described by their capabilities page when they have one.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/include/xv/xv.h"
#include "engine/src/engine.h"
#include "engine/src/family.h"
#include "engine/src/recorder_table.h"

namespace vexa::xv {
namespace {

constexpr uint8_t kReadCdOpcode = 0xBE;
constexpr uint8_t kRead10Opcode = 0x28;
constexpr uint8_t kReadCdDaOpcode = 0xD8;
constexpr std::string_view kRead10Vendor = "TOSHIBA";

// Asks for the capabilities mode page. A transport result other than 1 means no page, and the page
// is found in the answer according to whether the unit is on ATAPI.
std::optional<CapabilitiesPage> readCapabilities(const Unit& unit, Transport& transport) {
    std::array<uint8_t, kCapabilitiesAllocation> answer{};
    const Cdb cdb = modeSense10(page::kCapabilities, answer.data(), kCapabilitiesAllocation);
    if (transport.execute(unit.address, cdb, nullptr) != 1) return std::nullopt;
    return findCapabilitiesPage(answer, unit.bus == kBusAtapi);
}

// Loading codes by the page's loading mechanism (0 caddy, 1 tray); other mechanisms give 69.
constexpr int32_t kLoadingCodes[] = {XV_LOADING_CADDY, XV_LOADING_TRAY};

int32_t loadingCodeOf(const CapabilitiesPage& page) {
    const uint8_t mechanism = page.loadingMechanism();
    return mechanism < std::size(kLoadingCodes) ? kLoadingCodes[mechanism] : XV_LOADING_OTHER;
}

// Row fields are packed (unaligned): a list is read one speed at a time from its offset.
void copySpeeds(SpeedList& list, const RecorderRow& row, size_t offset, size_t count) {
    list.fill(0);
    const auto* field = reinterpret_cast<const uint8_t*>(&row) + offset;
    for (size_t i = 0; i < count; ++i) {
        int32_t speed;
        std::memcpy(&speed, field + i * sizeof speed, sizeof speed);
        // A zero ends the list, and the fill above leaves every later entry zero as well.
        if (speed == 0) break;
        list[i] = speed;
    }
}

void takeRow(Unit& unit, const RecorderRow& row) {
    unit.setClass(row.recorderClass);
    unit.family = row.family;
    unit.tableFlag = row.tableFlag;
    unit.loadingCode = row.loadingCode;
    unit.bus = row.bus;
    unit.audioReadOpcode = row.audioReadOpcode;
    unit.quirks = row.quirks;
    // Each list is read from the row's raw bytes at the field's offset, up to the field's declared
    // length.
    copySpeeds(unit.readSpeeds, row, offsetof(RecorderRow, readSpeeds), std::size(row.readSpeeds));
    copySpeeds(unit.writeSpeeds, row, offsetof(RecorderRow, writeSpeeds),
               std::size(row.writeSpeeds));
    copySpeeds(unit.rewriteSpeeds, row, offsetof(RecorderRow, rewriteSpeeds),
               std::size(row.rewriteSpeeds));
}

// Used for a unit that is neither in the recorder table nor answers with a capabilities page. It
// clears class flags, speeds and CD-TEXT, and picks the audio read opcode from the bus and, on
// SCSI, from a prefix of the vendor name.
void becomeGenericReader(Unit& unit, const Inquiry& inquiry) {
    const bool atapi = unit.bus == kBusAtapi;
    unit.family = atapi ? family::kGenericAtapiReader : family::kGenericScsiReader;
    unit.classFlags = {};
    unit.setClass(kReaderClass);
    unit.tableFlag = 0;
    unit.cdTextRead = unit.cdTextWrite = false;
    unit.readSpeeds.fill(0);
    unit.writeSpeeds.fill(0);
    unit.rewriteSpeeds.fill(0);
    if (atapi) {
        unit.audioReadOpcode = kReadCdOpcode;
    } else {
        unit.audioReadOpcode =
            inquiry.vendor().starts_with(kRead10Vendor) ? kRead10Opcode : kReadCdDaOpcode;
    }
}

// Speeds and the table flag are left as they were; CD-TEXT writing is set equal to reading because
// both come from the page's one readable bit.
void describeReader(Unit& unit, const CapabilitiesPage& page) {
    unit.setClass(kReaderClass);
    unit.family = family::kCapabilitiesReader;
    unit.quirks = 0;
    unit.audioReadOpcode = kReadCdOpcode;
    unit.loadingCode = loadingCodeOf(page);
    unit.cdTextRead = unit.cdTextWrite = page.cdTextReadable();
}

}  // namespace

// Order matters: takeRow sets the bus before readCapabilities uses it to locate the page. For
// table recorders the page only sets CD-TEXT, so a recorder without a page keeps its earlier
// CD-TEXT settings. A unit outside the table becomes a capabilities reader or a generic reader.
void identifyUnit(Unit& unit, const Inquiry& inquiry, Transport& transport) {
    unit.unidentified = false;
    unit.deviceType = inquiry.deviceType();
    unit.name = unitName(inquiry);
    if (const RecorderRow* row = findRecorder(inquiry.vendor(), inquiry.product())) {
        takeRow(unit, *row);
        if (auto page = readCapabilities(unit, transport)) {
            unit.cdTextRead = unit.cdTextWrite = page->cdTextReadable();
        }
        return;
    }
    if (auto page = readCapabilities(unit, transport)) {
        describeReader(unit, *page);
    } else {
        becomeGenericReader(unit, inquiry);
    }
}

}  // namespace vexa::xv
