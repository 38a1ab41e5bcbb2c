// Byte layouts of the image: numbers in both byte orders, dates, directory records, path table
// records and volume descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mastering/src/context.h"

namespace vexa::xvmas {

void putBoth16(uint8_t* p, uint16_t v);  // little-endian followed by big-endian
void putBoth32(uint8_t* p, uint32_t v);

// Local time with its offset from GMT in 15-minute units.
struct LocalTime {
    int year, month, day, hour, minute, second, hundredths, offset;
};
LocalTime toLocalTime(Timestamp time);
// 7 bytes: years since 1900, month, day, hour, minute, second, offset.
void putRecordDate(uint8_t* p, Timestamp time);
// 17 bytes: "YYYYMMDDHHMMSScc" and the offset byte; addYears moves the date.
void putVolumeDate(uint8_t* p, Timestamp time, int addYears = 0);

// "." and ".." stand for the directory itself and its parent.
constexpr std::string_view kSelfName("\0", 1);
constexpr std::string_view kParentName("\1", 1);

struct DirectoryRecord {
    uint32_t extent;  // absolute block
    uint32_t length;  // bytes
    Timestamp time;
    bool directory;
    std::string_view name;
};
// 33 + name length + pad to an even length + system use.
uint32_t directoryRecordLength(size_t nameLength, uint32_t systemUse);
// Writes the record (with the XA system-use field when systemUse is not 0); answers its
// length.
uint32_t putDirectoryRecord(uint8_t* p, const DirectoryRecord& record, uint32_t systemUse);

// 8 + name length + pad to an even length.
uint32_t pathTableRecordLength(size_t nameLength);
uint32_t putPathTableRecord(uint8_t* p, std::string_view name, uint32_t extent, uint16_t parent,
                            bool bigEndian);

// Packs directory records into 2048-byte blocks: a record never crosses a block boundary.
struct RecordPacker {
    uint32_t used;
    uint32_t blocks = 1;
    // Answers true when the record opens a new block.
    bool place(uint32_t length) {
        if (used + length > kDataBytes) {
            ++blocks;
            used = length;
            return true;
        }
        used += length;
        return false;
    }
};
// A packer holding a directory's "." and ".." records.
RecordPacker newDirectoryPacker(uint32_t systemUse);

// The volume descriptors, each one 2048-byte block.
void buildPrimaryDescriptor(uint8_t* block, const Context& context);
void buildJolietDescriptor(uint8_t* block, const Context& context);
void buildTerminator(uint8_t* block);

}  // namespace vexa::xvmas
