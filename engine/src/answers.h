// Typed views of unit answers: the identity data of INQUIRY and the capabilities page of
// MODE SENSE(10). Answers come from outside (a unit, a virtual unit, a helper device); every
// accessor stays inside the bytes it was given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/src/bytes.h"

namespace vexa::xv {

// The 36 bytes of identity data.
struct Inquiry {
    std::array<uint8_t, 36> bytes{};

    uint8_t deviceType() const { return bytes[0] & 0x1F; }
    std::string_view vendor() const { return field(8, 8); }
    std::string_view product() const { return field(16, 16); }
    std::string_view revision() const { return field(32, 4); }

  private:
    std::string_view field(size_t offset, size_t size) const {
        return {reinterpret_cast<const char*>(bytes.data()) + offset, size};
    }
};

// The unit name: vendor and product with runs of blanks reduced to one, each followed by one
// blank, then the revision with blanks written as "_"; a C text of at most 30 characters.
std::string unitName(const Inquiry& inquiry);

// The first 22 bytes of the capabilities page (0x2A).
struct CapabilitiesPage {
    std::array<uint8_t, 22> bytes{};

    // Byte 6 bits 5-7: 0 caddy, 1 tray, other values other mechanisms.
    uint8_t loadingMechanism() const { return bytes[6] >> 5; }
    // Byte 7 bit 5: R-W sub-channel of the lead-in readable (CD-TEXT).
    bool cdTextReadable() const { return (bytes[7] & 0x20) != 0; }
    // Bytes 20-21: current write speed in kB/s.
    uint16_t currentWriteSpeed() const { return be16(bytes, 20); }
};

// Finds the page in a MODE SENSE(10) answer of `answer.size()` bytes. ATAPI units that answer
// with a short header (byte 4 non-zero) have their data 4 bytes early: it is moved into place
// and header bytes 3-7 are cleared before the block descriptor length (header byte 7) is read.
// Empty when the page does not lie within the answer.
std::optional<CapabilitiesPage> findCapabilitiesPage(Bytes answer, bool atapi);

}  // namespace vexa::xv
