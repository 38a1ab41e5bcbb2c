// Mode parameters the reading code changes and puts back: the block descriptor with page 1
// (error recovery), sent through a ladder of MODE SELECT forms that units of every age accept,
// and page 5 (write parameters), set for a layout inquiry on the families that need it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/src/bytes.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

// What MODE SENSE answered for page 1: the block descriptor (when the unit returns one) and
// the page's first 8 bytes, the part every MODE SELECT form of the ladder carries.
struct ErrorRecoveryParameters {
    bool fromModeSense6 = false;  // MODE SENSE(10) failed and MODE SENSE(6) answered
    bool hasDescriptor = false;
    std::array<uint8_t, 8> descriptor{};
    std::array<uint8_t, 8> page{};

    uint32_t blockLength() const { return be32(descriptor, 4) & 0xFFFFFF; }
    void setBlockLength(uint32_t length) { putBe24(&descriptor[5], length); }
};

// Reads page 1 and its block descriptor from an answer of MODE SENSE(10) (header of 8 bytes)
// or MODE SENSE(6) (header of 4). Empty when the page does not lie inside the answer.
std::optional<ErrorRecoveryParameters> parseErrorRecovery(Bytes answer, bool modeSense6);

// MODE SENSE(10), else MODE SENSE(6), of page 1: 1 or the failure of the last attempt.
int32_t senseErrorRecovery(UnitIo& io, ErrorRecoveryParameters* out);
// Sends them back: MODE SELECT(10) with and then without the page, then MODE SELECT(6) the
// same way; 1 at the first that is taken, else the failure of the last.
int32_t selectErrorRecovery(UnitIo& io, const ErrorRecoveryParameters& parameters);

// Sets the read block length through the ladder (density code 0x82 for audio when only
// MODE SENSE(6) answers). `previous` receives what was there before when not null.
int32_t setReadBlockLength(UnitIo& io, uint32_t length, bool audio,
                           ErrorRecoveryParameters* previous = nullptr);

// Page 5 (write parameters) as MODE SELECT(10) takes it back: an 8-byte header of zeros, then
// the page with its saveable bit cleared.
constexpr size_t kWriteParametersHeader = 8;
using WriteParametersBlock = std::array<uint8_t, kWriteParametersHeader + 64>;
// MODE SENSE(10) of page 5 into `block`; *length receives header plus page. 1, the command's
// failure, or -13 when the page does not lie inside the answer.
int32_t senseWriteParameters(UnitIo& io, WriteParametersBlock& block, uint16_t* length);

// Page 5 set to track at once, mode 1 data, for a layout inquiry; the old page is sent back
// when the object ends, on every path out of the inquiry.
class WriteParametersForInquiry {
  public:
    explicit WriteParametersForInquiry(UnitIo& io, bool adjust);
    ~WriteParametersForInquiry() { restore(); }
    WriteParametersForInquiry(const WriteParametersForInquiry&) = delete;
    WriteParametersForInquiry& operator=(const WriteParametersForInquiry&) = delete;

    // 1, or the failure of reading or setting the page.
    int32_t result() const { return result_; }
    void restore();

  private:
    UnitIo& io_;
    int32_t result_ = 1;
    bool changed_ = false;
    WriteParametersBlock saved_{};  // header and page as MODE SELECT(10) takes them
    uint16_t savedLength_ = 0;
};

}  // namespace vexa::xv
