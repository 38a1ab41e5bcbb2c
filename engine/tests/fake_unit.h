// A transport of table-driven fake units for engine tests: each unit answers INQUIRY, MODE SENSE
// of the capabilities page and TEST UNIT READY from its fixture, and every command is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/src/engine.h"

namespace vexa::xv::testing {

struct FakeUnit {
    // What every command of the unit throws, for the library boundary's tests.
    enum class Throw { kNothing, kBadAlloc, kOther };
    uint32_t address = 0;
    int32_t bus = kBusAtapi;
    bool identifiable = true;
    bool inquiryFails = false;
    std::vector<uint8_t> inquiry;  // copied into the answer as far as it goes
    bool hasCapabilities = false;
    std::vector<uint8_t> modeSense;  // whole MODE SENSE(10) answer
    int32_t result = 1;              // result of every other command
    std::vector<uint8_t> sense;      // with result -10
    Throw throws = Throw::kNothing;
};

// Identity data of a unit: vendor and product padded with blanks.
std::vector<uint8_t> inquiryOf(const std::string& vendor, const std::string& product,
                               uint8_t deviceType = 5, const std::string& revision = "1.00");
// A MODE SENSE(10) answer holding a capabilities page with the given byte 6 and byte 7.
std::vector<uint8_t> capabilitiesAnswer(uint8_t byte6, uint8_t byte7);

class FakeTransport : public Transport {
  public:
    FakeTransport(std::vector<FakeUnit> units, int32_t kind = 2)
        : units_(std::move(units)), kind_(kind) {}
    int32_t kind() const override { return kind_; }
    int32_t execute(uint32_t address, const Cdb& cdb, CommandSlot* slot) override;
    int32_t enumerate(std::vector<FoundUnit>& units) override;
    int32_t claim(uint32_t, bool) override { return kind_ == 2 ? 1 : -3; }
    bool close() override { return true; }

    std::vector<Cdb> commands;  // every command executed, in order
    std::vector<FakeUnit>& units() { return units_; }

  private:
    FakeUnit* find(uint32_t address);
    std::vector<FakeUnit> units_;
    int32_t kind_;
};

// Drive letters of a system that is not NT: units keep their enumerated letters.
DriveLetterSource noDriveLetters();

// The export table linked into the test program, resolved like a host does.
template <typename Fn>
Fn proc(int32_t ordinal);
void* procAddress(int32_t ordinal);
template <typename Fn>
Fn proc(int32_t ordinal) {
    return reinterpret_cast<Fn>(procAddress(ordinal));
}

// Opens the engine on fake units and scans them; closes it again on destruction.
class FakeEngine {
  public:
    explicit FakeEngine(std::vector<FakeUnit> units, int32_t kind = 2);
    ~FakeEngine();
    FakeTransport& transport() { return *transport_; }
    int32_t scanResult = 0;

  private:
    FakeTransport* transport_;
};

}  // namespace vexa::xv::testing
