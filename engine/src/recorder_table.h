// The recorder table: the recorders the engine knows, in search order. It is kept in the
// library file as one run of packed 131-byte rows, so that a reader of the file (the services
// library's recorder list) finds it by its first row, whose vendor is Matsushita's, and reads
// the family at row byte 4, the vendor at 8, the product at 17 and the bus at 122.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa::xv {

struct __attribute__((packed)) RecorderRow {
    int32_t recorderClass;  // 5 CD-R recorder, 6 CD-RW recorder; 0 ends the table
    int32_t family;
    char vendor[9];
    char product[17];
    int32_t readSpeeds[8];  // zero-terminated lists
    int32_t writeSpeeds[8];
    int32_t rewriteSpeeds[4];
    int32_t tableFlag;
    int32_t loadingCode;
    int32_t bus;
    uint8_t audioReadOpcode;
    int32_t quirks;
};
static_assert(sizeof(RecorderRow) == 131);

constexpr size_t kRecorderRows = 100;

// The rows followed by the closing row of class 0.
std::span<const RecorderRow> recorderTable();

// The first row whose vendor and product are prefixes of the identity data's vendor field
// (8 bytes) and product field (16 bytes); null when none is.
const RecorderRow* findRecorder(std::string_view vendorField, std::string_view productField);

}  // namespace vexa::xv
