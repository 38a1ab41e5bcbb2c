/*
 * Writes the image's on-disc structures into caller-given buffers: numbers in both byte orders,
 * the 7-byte and 17-byte dates, directory and path table records, and the primary, Joliet and
 * terminating volume descriptors. The primary and Joliet descriptors share one builder,
 * buildDescriptor, and differ only by a DescriptorStyle; it writes the root's record through
 * putDirectoryRecord and its dates through putVolumeDate. Every date passes through toLocalTime,
 * so the image carries the host's local time and its offset. Each writer zeroes its bytes first,
 * so any field it leaves unwritten is zero.
 */
#include "mastering/src/records.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mastering/src/names.h"
#include "platform/bytes/byte_order.h"
#include "platform/codepage/codepage.h"

namespace vexa::xvmas {
namespace {

// Copied to the end of each directory record written with a nonzero systemUse.
constexpr uint8_t kXaSystemUse[14] = {0, 0, 0, 0, 0x8D, 0x55, 'X', 'A', 0, 0, 0, 0, 0, 0};
// A directory record's fixed part; the name length sits at offset 32 and the name follows it.
constexpr uint32_t kRecordHead = 33;
constexpr uint32_t kPathTableHead = 8;
constexpr uint8_t kDirectoryFlag = 2;
constexpr uint8_t kStandardId[] = {'C', 'D', '0', '0', '1'};
constexpr int kYearsToExpiry = 100;
constexpr char kXaSignature[] = "CD-XA001";

// Where the descriptor's texts lie and how they are written: the primary descriptor in the
// OEM code page (upper-cased), the Joliet one in UCS-2.
struct DescriptorStyle {
    uint8_t type;
    bool ucs2;
    size_t labelCharacters;
    size_t textCharacters;
};
// Limits count characters, not bytes: Joliet's 16 UCS-2 characters fill 32 bytes, and its 64 fill
// the same 128 bytes as the primary's 128.
constexpr DescriptorStyle kPrimary{1, false, 11, 128};
constexpr DescriptorStyle kJoliet{2, true, 16, 64};

struct BlankField {
    size_t offset, size;
};
// Fields that carry no text here; they are filled with blanks rather than left zero.
constexpr BlankField kBlankFields[] = {{8, 32}, {190, 128}, {702, 37}, {739, 37}, {776, 37}};

struct TextField {
    size_t offset;
    std::string VolumeTexts::*text;
};
// Member pointers let one loop copy each VolumeTexts string to its offset.
constexpr TextField kTextFields[] = {{318, &VolumeTexts::publisher},
                                     {446, &VolumeTexts::preparer},
                                     {574, &VolumeTexts::application}};

// Without UCS-2, each character is upper-cased and mapped to the OEM code page, with "_" where it
// has no OEM byte; output stops at `characters` bytes, so longer texts are cut.
std::string encodeText(std::string_view text, size_t characters, bool ucs2) {
    if (ucs2) return toUcs2BigEndian(text, 2 * characters);
    std::string out;
    for (char32_t c : codepage::ansiToCodePoints(text)) {
        if (out.size() == characters) break;
        auto byte = codepage::oemByte(upperCase(c));
        out += byte ? char(*byte) : '_';
    }
    return out;
}

// In UCS-2 each blank is the pair 0x00 0x20; a field of odd size ends in a zero byte.
void putBlanks(uint8_t* p, size_t size, bool ucs2) {
    for (size_t i = 0; i < size; ++i) p[i] = (ucs2 && i % 2 == 0) ? 0 : ' ';
    if (ucs2 && size % 2) p[size - 1] = 0;
}

// Fills one 2048-byte descriptor block, zeroing it first; pathL and pathM are the blocks of the
// little- and big-endian path tables, rootExtent is an absolute block.
void buildDescriptor(uint8_t* block, const Context& context, const DescriptorStyle& style,
                     uint32_t pathTableBytes, uint32_t pathL, uint32_t pathM, uint32_t rootExtent,
                     uint32_t rootBlocks) {
    std::memset(block, 0, kDataBytes);
    block[0] = style.type;
    std::memcpy(block + 1, kStandardId, sizeof kStandardId);
    block[6] = 1;
    // Blanks go in before the label and texts, so a text shorter than its field leaves blank
    // padding after it.
    for (const auto& field : kBlankFields) putBlanks(block + field.offset, field.size, style.ucs2);
    std::string label = encodeText(context.texts.label, style.labelCharacters, style.ucs2);
    std::memcpy(block + 40, label.data(), label.size());
    putBoth32(block + 80, context.layout.total);
    putBoth16(block + 120, 1);
    putBoth16(block + 124, 1);
    putBoth16(block + 128, kDataBytes);
    putBoth32(block + 132, pathTableBytes);
    bytes::putLe32(block + 140, pathL);
    bytes::putBe32(block + 148, pathM);
    // The root's record names itself with the "." byte and has no system-use field.
    DirectoryRecord root{rootExtent, rootBlocks * kDataBytes, context.fixUpTime, true, kSelfName};
    putDirectoryRecord(block + 156, root, 0);
    for (const auto& field : kTextFields) {
        std::string text = encodeText(context.texts.*field.text, style.textCharacters, style.ucs2);
        std::memcpy(block + field.offset, text.data(), text.size());
    }
    putVolumeDate(block + 813, context.fixUpTime);
    putVolumeDate(block + 830, context.fixUpTime);
    // The expiration date lies kYearsToExpiry years after the fix-up time.
    putVolumeDate(block + 847, context.fixUpTime, kYearsToExpiry);
    putVolumeDate(block + 864, context.fixUpTime);
    block[881] = 1;
    // sizeof counts the terminating zero, so 9 bytes are copied.
    std::memcpy(block + 1024, kXaSignature, sizeof kXaSignature);
}

}  // namespace

void putBoth16(uint8_t* p, uint16_t v) {
    bytes::putLe16(p, v);
    bytes::putBe16(p + 2, v);
}
void putBoth32(uint8_t* p, uint32_t v) {
    bytes::putLe32(p, v);
    bytes::putBe32(p + 4, v);
}

// The offset counts 15-minute units: UTC+5:30 gives 19800 / 900 = 22, UTC-5 gives -20, stored
// below as the byte 0xEC.
LocalTime toLocalTime(Timestamp time) {
    time_t seconds = time_t(time.seconds);
    struct tm local {};
    localtime_r(&seconds, &local);
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec,
                     int(time.milliseconds / 10),
                     int(local.tm_gmtoff / (15 * 60))};
}

void putRecordDate(uint8_t* p, Timestamp time) {
    LocalTime t = toLocalTime(time);
    // Years since 1900 fit one byte: dates outside 1900-2155 are held at the nearest end.
    p[0] = uint8_t(std::clamp(t.year - 1900, 0, 255));
    p[1] = uint8_t(t.month);
    p[2] = uint8_t(t.day);
    p[3] = uint8_t(t.hour);
    p[4] = uint8_t(t.minute);
    p[5] = uint8_t(t.second);
    p[6] = uint8_t(int8_t(t.offset));
}

// Four-digit year clamped to 0-9999; snprintf writes 16 digits and a terminating zero, of which
// only the 16 digits are copied.
void putVolumeDate(uint8_t* p, Timestamp time, int addYears) {
    LocalTime t = toLocalTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d",
                  std::clamp(t.year + addYears, 0, 9999), t.month, t.day, t.hour, t.minute,
                  t.second, t.hundredths);
    std::memcpy(p, text, 16);
    p[16] = uint8_t(int8_t(t.offset));
}

// A pad byte keeps the length even: name "A" gives 33 + 1 = 34, a 10-byte name 33 + 10 + 1 = 44,
// plus systemUse.
uint32_t directoryRecordLength(size_t nameLength, uint32_t systemUse) {
    return kRecordHead + uint32_t(nameLength) + (nameLength % 2 == 0 ? 1 : 0) + systemUse;
}

// Zeroes the whole record first, so the pad byte and unset fields are zero; the system-use field
// lands at the record's end, after any pad.
uint32_t putDirectoryRecord(uint8_t* p, const DirectoryRecord& record, uint32_t systemUse) {
    uint32_t length = directoryRecordLength(record.name.size(), systemUse);
    std::memset(p, 0, length);
    p[0] = uint8_t(length);
    putBoth32(p + 2, record.extent);
    putBoth32(p + 10, record.length);
    putRecordDate(p + 18, record.time);
    p[25] = record.directory ? kDirectoryFlag : 0;
    putBoth16(p + 28, 1);
    p[32] = uint8_t(record.name.size());
    std::memcpy(p + kRecordHead, record.name.data(), record.name.size());
    if (systemUse) std::memcpy(p + length - systemUse, kXaSystemUse, sizeof kXaSystemUse);
    return length;
}

uint32_t pathTableRecordLength(size_t nameLength) {
    // A 5-byte name takes 8 + 5 + 1 = 14 bytes.
    return kPathTableHead + uint32_t(nameLength) + uint32_t(nameLength % 2);
}

uint32_t putPathTableRecord(uint8_t* p, std::string_view name, uint32_t extent, uint16_t parent,
                            bool bigEndian) {
    // The same writer serves the little-endian (L) and big-endian (M) tables, choosing the byte
    // order for the extent and parent number.
    uint32_t length = pathTableRecordLength(name.size());
    std::memset(p, 0, length);
    p[0] = uint8_t(name.size());
    (bigEndian ? bytes::putBe32 : bytes::putLe32)(p + 2, extent);
    (bigEndian ? bytes::putBe16 : bytes::putLe16)(p + 6, parent);
    std::memcpy(p + kPathTableHead, name.data(), name.size());
    return length;
}

RecordPacker newDirectoryPacker(uint32_t systemUse) {
    // Starts `used` at the two one-byte-name records: 2 * 34 = 68 bytes without system use, 2 * 48
    // = 96 with the 14-byte XA field.
    return RecordPacker{2 * directoryRecordLength(1, systemUse)};
}

void buildPrimaryDescriptor(uint8_t* block, const Context& context) {
    // The root is the first directory; its extent is relative and is added to the start of the ISO
    // directory area.
    const Layout& l = context.layout;
    const Directory& root = context.directories[0];
    buildDescriptor(block, context, kPrimary, l.isoPathTableBytes, l.isoPathL(), l.isoPathM(),
                    l.isoDirectories() + root.isoExtent, root.isoBlocks);
}

void buildJolietDescriptor(uint8_t* block, const Context& context) {
    static constexpr uint8_t kUcs2Level1[] = {0x25, 0x2F, 0x40};
    const Layout& l = context.layout;
    const Directory& root = context.directories[0];
    buildDescriptor(block, context, kJoliet, l.jolietPathTableBytes, l.jolietPathL(),
                    l.jolietPathM(), l.jolietDirectories() + root.jolietExtent, root.jolietBlocks);
    // Written after buildDescriptor, over bytes that it left zero.
    std::memcpy(block + 88, kUcs2Level1, sizeof kUcs2Level1);
}

void buildTerminator(uint8_t* block) {
    std::memset(block, 0, kDataBytes);
    // Type 255 ends the descriptor set; everything after the version byte stays zero.
    block[0] = 255;
    std::memcpy(block + 1, kStandardId, sizeof kStandardId);
    block[6] = 1;
}

}  // namespace vexa::xvmas
