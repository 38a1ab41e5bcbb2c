/*
 * Builds fixture answers for fake units and implements a transport that serves engine commands
 * from them, plus a guard that opens the engine singleton on that transport.
 * FakeTransport::execute first appends each command to `commands`, then finds the unit whose
 * address matches apart from the low byte. It answers INQUIRY and capabilities MODE SENSE(10) from
 * the unit's bytes, and any other command with the unit's fixed result. enumerate identifies units
 * by sending INQUIRY through execute, so those commands are recorded and can fail too. FakeEngine
 * keeps a pointer to its transport before handing ownership to the engine.
 */
#include "engine/tests/fake_unit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/include/xv/xv.h"
#include "platform/module/module.h"

extern "C" const OrdinalEntry OrdinalTable[];

namespace vexa::xv::testing {

std::vector<uint8_t> inquiryOf(const std::string& vendor, const std::string& product,
                               uint8_t deviceType, const std::string& revision) {
    // Blanks pad short fields: vendor "AB" fills bytes 8 and 9 and leaves 10 to 15 as spaces, and
    // longer strings are cut to 8, 16 and 4 bytes.
    std::vector<uint8_t> b(36, ' ');
    b[0] = deviceType;
    std::fill(b.begin() + 1, b.begin() + 8, 0);
    std::copy_n(vendor.begin(), std::min<size_t>(8, vendor.size()), b.begin() + 8);
    std::copy_n(product.begin(), std::min<size_t>(16, product.size()), b.begin() + 16);
    std::copy_n(revision.begin(), std::min<size_t>(4, revision.size()), b.begin() + 32);
    return b;
}

std::vector<uint8_t> capabilitiesAnswer(uint8_t byte6, uint8_t byte7) {
    std::vector<uint8_t> b(38, 0);
    // 36 counts the bytes after the two-byte length, 38 − 2; the page starts at byte 8, so its
    // bytes 6 and 7 land at 14 and 15.
    b[1] = 36;
    b[8] = 0x2A;
    b[9] = 20;
    b[8 + 6] = byte6;
    b[8 + 7] = byte7;
    return b;
}

FakeUnit* FakeTransport::find(uint32_t address) {
    for (FakeUnit& u : units_) {
        // Address 0x00010203 finds a unit at 0x00010200, and the first matching unit wins.
        if ((u.address & 0xFFFFFF00u) == (address & 0xFFFFFF00u)) return &u;
    }
    return nullptr;
}

int32_t FakeTransport::execute(uint32_t address, const Cdb& cdb, CommandSlot* slot) {
    commands.push_back(cdb);
    FakeUnit* u = find(address);
    if (!u) return -8;
    if (u->throws == FakeUnit::Throw::kBadAlloc) throw std::bad_alloc();
    if (u->throws == FakeUnit::Throw::kOther) throw std::runtime_error("unit failure");
    auto answer = [&](const std::vector<uint8_t>& bytes) {
        // Zeroes all of dataLength, so a fixture shorter than the buffer leaves zeros after it.
        std::memset(cdb.buffer, 0, cdb.dataLength);
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), cdb.dataLength), cdb.buffer);
        return 1;
    };
    if (cdb.opcode() == op::kInquiry) return u->inquiryFails ? -8 : answer(u->inquiry);
    if (cdb.opcode() == op::kModeSense10 && cdb.bytes[2] == page::kCapabilities) {
        if (u->hasCapabilities) return answer(u->modeSense);
        const uint8_t invalidField[14] = {0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
        keepCommand(slot, cdb, invalidField);
        return -10;
    }
    if (u->result == -9) keepCommand(slot, cdb);
    if (u->result == -10) {
        uint8_t sense[14] = {};
        std::copy_n(u->sense.begin(), std::min<size_t>(14, u->sense.size()), sense);
        keepCommand(slot, cdb, sense);
    }
    return u->result;
}

int32_t FakeTransport::enumerate(std::vector<FoundUnit>& units) {
    for (const FakeUnit& u : units_) {
        FoundUnit f{u.address, u.bus, false, {}};
        if (u.identifiable) {
            // A unit whose INQUIRY does not answer 1 is left out of the list.
            if (execute(u.address, inquiry(f.inquiry.bytes.data()), nullptr) != 1) continue;
            f.asked = true;
        }
        units.push_back(f);
    }
    return int32_t(units.size());
}

DriveLetterSource noDriveLetters() {
    return {.isWindowsNt = [] { return false; },
            .cdRomLetters = [] { return std::string(); },
            .recordedLetter = [](int) { return std::optional<char>(); }};
}

void* procAddress(int32_t ordinal) {
    for (const OrdinalEntry* e = OrdinalTable; e->ordinal != 0; ++e) {
        if (e->ordinal == ordinal) return reinterpret_cast<void*>(e->proc);
    }
    return nullptr;
}

FakeEngine::FakeEngine(std::vector<FakeUnit> units, int32_t kind) {
    auto t = std::make_unique<FakeTransport>(std::move(units), kind);
    transport_ = t.get();
    Engine::instance().open(std::move(t));
    scanResult = Engine::instance().scan(noDriveLetters());
}

FakeEngine::~FakeEngine() {
    // Frees every live handle up to 99999 while the unit table exists, and only then closes the
    // engine.
    for (int32_t h = 1; h < 100000 && Engine::instance().hasUnitTable(); ++h) {
        if (Engine::instance().session(h)) Engine::instance().freeSession(h);
    }
    Engine::instance().close();
}

}  // namespace vexa::xv::testing
