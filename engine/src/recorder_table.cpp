/*
 * Builds, at compile time, the fixed table of known recorders and looks units up in it. row()
 * makes each entry by copying texts and speed lists into a zero-filled packed RecorderRow, so
 * every text and list keeps a zero terminator; it also sets the loading code itself. The rows sit
 * in search order and end in a class-0 row. recorderTable() exposes that closing row, and
 * findRecorder() stops on it. findRecorder() matches by prefix on the identity's vendor and
 * product fields, so an earlier, shorter text claims every identity a later, longer one would also
 * match.
 */
#include "engine/src/recorder_table.h"

#include <cstring>
#include <initializer_list>

#include "engine/include/xv/xv.h"

namespace vexa::xv {
namespace {

// Copies at most N - 1 characters of a zero-terminated text into a fixed field, stopping at the
// text's end. It writes no terminator itself. It relies on the field already being zero, as it is
// in row(), whose RecorderRow starts value-initialized. A longer text is cut silently: the
// nine-byte vendor field keeps eight characters and the seventeen-byte product field keeps
// sixteen.
template <size_t N>
constexpr void copyText(char (&field)[N], const char* text) {
    // The i + 1 < N test never writes the last byte, so the field stays terminated even when the
    // text fills it.
    for (size_t i = 0; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
}

// Packed fields cannot be bound to references: the speed lists are filled element by element.
#define VEXA_COPY_SPEEDS(field, speeds)                                   \
    do {                                                                  \
        size_t i = 0;                                                     \
        for (int32_t s : speeds) {                                        \
            if (i + 1 < sizeof(field) / sizeof(field[0])) field[i++] = s; \
        }                                                                 \
    } while (false)

// Makes one table row from its column values in declaration order. Each speed list may be any
// length but is cut to one less than its field's capacity. For example, {2, 4, 10} in the
// four-entry rewrite list fills three entries and leaves the fourth as the terminator, while a
// fifth value would be dropped. An empty list, as on CD-R rows, leaves the field all zero. Because
// kTable is constexpr, every call here is evaluated during the build.
constexpr RecorderRow row(int32_t recorderClass, int32_t family, const char* vendor,
                          const char* product, std::initializer_list<int32_t> read,
                          std::initializer_list<int32_t> write,
                          std::initializer_list<int32_t> rewrite, int32_t tableFlag, int32_t bus,
                          uint8_t audioReadOpcode, int32_t quirks) {
    // Value-initializing zeroes every field; the text and speed copies depend on this for their
    // terminators, and fields not set below stay zero.
    RecorderRow r{};
    r.recorderClass = recorderClass;
    r.family = family;
    // A too-long vendor or product is cut at the field's width rather than written past it into
    // the next packed field.
    copyText(r.vendor, vendor);
    copyText(r.product, product);
    // The lists are zero-terminated, so a zero inside a brace list would end that list early;
    // values after it are stored but sit beyond the terminator.
    VEXA_COPY_SPEEDS(r.readSpeeds, read);
    VEXA_COPY_SPEEDS(r.writeSpeeds, write);
    VEXA_COPY_SPEEDS(r.rewriteSpeeds, rewrite);
    r.tableFlag = tableFlag;
    // Every row gets the tray loading code; no argument of row() can change it.
    r.loadingCode = XV_LOADING_TRAY;
    r.bus = bus;
    // This single byte sits at row byte 126, after the bus at 122 and before the four quirk bytes
    // at 127 to 130, which end the 131-byte row.
    r.audioReadOpcode = audioReadOpcode;
    r.quirks = quirks;
    return r;
}

// Search order: the first row whose texts prefix the unit's identity wins, so no row may be
// hidden by an earlier one. The standard-family rows at the end carry the vendor and product
// prefixes of current drives.
constexpr RecorderRow kTable[kRecorderRows + 1] = {
    row(5, 1000, "MATSHITA", "CR-X1", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1000, "MATSHITA", "CR-X2", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1000, "AVELINE", "CDR-100", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(5, 1000, "AVELINE", "CDR-200", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1000, "BRISKTEC", "BR-2X", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(5, 1000, "BRISKTEC", "BR-4X", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1000, "CORDAX", "CX-R220", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(5, 1000, "CORDAX", "CX-R240", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1000, "DELMORA", "DM-1200", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(6, 1000, "DELMORA", "DM-RW14", {1, 2, 4, 8}, {1, 2}, {2}, 1, 26, 0xD8, 31),
    row(6, 1000, "AVELINE", "CDRW-300", {1, 2, 4, 6}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1000, "BRISKTEC", "BR-RW2", {1, 2, 4, 8, 12}, {1, 2, 4, 6}, {2}, 1, 26, 0xBE, 31),
    row(6, 1000, "CORDAX", "CX-RW42", {1, 2, 4, 6}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1000, "DELMORA", "DM-RW62", {1, 2, 4, 8, 12}, {1, 2, 4, 6}, {2}, 1, 26, 0xBE, 31),
    row(6, 1000, "ESTRAVIA", "ES-RW4", {1, 2, 4, 6}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(5, 1010, "FENWICK", "FW-CDR2", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 15),
    row(5, 1050, "GALVANO", "GV-R10", {1, 2, 4, 6}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1050, "HARLOWE", "HW-R20", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(5, 1050, "GALVANO", "GV-R30", {1, 2, 4, 6}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1050, "HARLOWE", "HW-R40", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(5, 1050, "GALVANO", "GV-R50", {1, 2, 4, 6}, {1, 2}, {}, 1, 26, 0xD8, 31),
    row(5, 1050, "HARLOWE", "HW-R60", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 15),
    row(6, 1050, "GALVANO", "GV-RW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1050, "HARLOWE", "HW-RW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 31),
    row(6, 1050, "GALVANO", "GV-RW3", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1050, "HARLOWE", "HW-RW4", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 31),
    row(6, 1050, "GALVANO", "GV-RW5", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1050, "HARLOWE", "HW-RW6", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 31),
    row(6, 1050, "GALVANO", "GV-RW7", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 1050, "HARLOWE", "HW-RW8", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 31),
    row(5, 1100, "ISOTRON", "IS-CDR1", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 1100, "ISOTRON", "IS-CDR2", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 1100, "ISOTRON", "IS-CDR3", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 1400, "JUNIPER", "JP-R4", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 1401, "JUNIPER", "JP-R6", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 4),
    row(5, 1401, "JUNIPER", "JP-R8", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 4),
    row(5, 1402, "KESTREL", "KS-R4", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 1402, "KESTREL", "KS-R8", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 0),
    row(6, 1402, "KESTREL", "KS-RW4", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 0),
    row(6, 1402, "KESTREL", "KS-RW6", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 25, 0xBE, 4),
    row(5, 1500, "LORICA", "LR-CDR1", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 1500, "LORICA", "LR-CDR2", {1, 2, 4, 8, 12}, {1, 2, 4, 6}, {}, 1, 25, 0xBE, 0),
    row(5, 1500, "LORICA", "LR-CDR3", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 1500, "LORICA", "LR-CDR4", {1, 2, 4, 8, 12}, {1, 2, 4, 6}, {}, 1, 25, 0xBE, 0),
    row(6, 1500, "LORICA", "LR-CDRW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 1500, "LORICA", "LR-CDRW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 1500, "LORICA", "LR-CDRW3", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 1500, "LORICA", "LR-CDRW4", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 1500, "LORICA", "LR-CDRW5", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 1500, "LORICA", "LR-CDRW6", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 6}, {2, 4}, 1, 26, 0xBE, 4),
    row(5, 1700, "MERIDIAN", "MD-R4", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(6, 1700, "MERIDIAN", "MD-RW4", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 0),
    row(6, 1700, "MERIDIAN", "MD-RW8", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 25, 0xBE, 4),
    row(5, 1900, "NOVARIS", "NV-R1", {1, 2, 4, 6}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 1900, "NOVARIS", "NV-R2", {1, 2, 4, 8, 12}, {1, 2, 4}, {}, 1, 25, 0xBE, 0),
    row(5, 1900, "NOVARIS", "NV-R3", {1, 2, 4, 8, 12}, {1, 2, 4, 6}, {}, 1, 26, 0xD8, 0),
    row(6, 1900, "NOVARIS", "NV-RW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 1900, "NOVARIS", "NV-RW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 1900, "NOVARIS", "NV-RW3", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 1900, "NOVARIS", "NV-RW4", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 26, 0xBE, 4),
    row(5, 2100, "OBERON", "OB-CDR1", {1, 2, 4, 6}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 2100, "OBERON", "OB-CDR2", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 2100, "OBERON", "OB-CDR3", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 25, 0xD8, 0),
    row(6, 2101, "OBERON", "OB-RW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 0, 26, 0xBE, 0),
    row(6, 2101, "OBERON", "OB-RW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 0, 25, 0xBE, 0),
    row(6, 2102, "PELLUCID", "PL-RW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 0, 26, 0xBE, 0),
    row(6, 2102, "PELLUCID", "PL-RW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 0, 25, 0xBE, 4),
    row(5, 2200, "QUASAR", "QS-R2", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 2200, "QUASAR", "QS-R4", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 2300, "RIVALTA", "RV-R1", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 2300, "RIVALTA", "RV-R2", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(5, 2300, "RIVALTA", "RV-R3", {1, 2, 4, 8}, {1, 2}, {}, 1, 26, 0xD8, 0),
    row(5, 2300, "RIVALTA", "RV-R4", {1, 2, 4, 6}, {1, 2, 4}, {}, 1, 26, 0xD8, 0),
    row(6, 2300, "RIVALTA", "RV-RW1", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 26, 0xBE, 0),
    row(6, 2300, "RIVALTA", "RV-RW2", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 2701, "SOLENT", "SL-RW01", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 2701, "TAMARIND", "TM-RW02", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 2701, "SOLENT", "SL-RW03", {1, 2, 6, 12, 24, 32}, {1, 2, 4, 8, 12}, {2, 4}, 1, 25, 0xBE,
        0),
    row(6, 2701, "TAMARIND", "TM-RW04", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 2701, "SOLENT", "SL-RW05", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 2701, "TAMARIND", "TM-RW06", {1, 2, 6, 12, 24, 32}, {1, 2, 4, 8, 12}, {2, 4}, 1, 26,
        0xBE, 4),
    row(6, 2701, "SOLENT", "SL-RW07", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 2701, "TAMARIND", "TM-RW08", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 2701, "SOLENT", "SL-RW09", {1, 2, 6, 12, 24, 32}, {1, 2, 4, 8, 12}, {2, 4}, 1, 25, 0xBE,
        0),
    row(6, 2701, "TAMARIND", "TM-RW10", {1, 2, 4, 8, 12}, {1, 2, 4}, {2, 4}, 1, 26, 0xBE, 4),
    row(6, 2701, "SOLENT", "SL-RW11", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 25, 0xBE, 0),
    row(6, 2701, "TAMARIND", "TM-RW12", {1, 2, 6, 12, 24, 32}, {1, 2, 4, 8, 12}, {2, 4}, 1, 26,
        0xBE, 4),
    row(6, 3200, "UMBRELL", "UB-RW4", {1, 2, 4, 8, 12}, {1, 2, 4}, {2}, 1, 25, 0xBE, 15),
    row(6, 3200, "UMBRELL", "UB-RW8", {1, 2, 4, 8, 16, 24}, {1, 2, 4, 8}, {2, 4}, 1, 26, 0xBE, 15),
    row(6, 2400, "VEXA", "VIRTUAL CD-RW", {1, 2, 4, 8, 16, 24, 32}, {1, 2, 4, 8}, {2, 4}, 1, 25,
        0xBE, 0),
    row(5, 2400, "VEXA", "VIRTUAL CD-R", {1, 2, 4, 8, 16, 24, 32}, {1, 2, 4, 8}, {}, 1, 25, 0xBE,
        0),
    row(6, 2400, "HL-DT-ST", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    row(6, 2400, "HL-DT-ST", "BD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    row(6, 2400, "TSSTcorp", "CDDVDW", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48},
        {2, 4, 10}, 1, 25, 0xBE, 0),
    row(6, 2400, "TSSTcorp", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    row(6, 2400, "ASUS", "DRW-", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10}, 1,
        25, 0xBE, 0),
    row(6, 2400, "PIONEER", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    row(6, 2400, "PLDS", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10}, 1,
        25, 0xBE, 0),
    row(6, 2400, "Optiarc", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    row(6, 2400, "MATSHITA", "DVD", {1, 2, 4, 8, 16, 24, 40}, {1, 2, 4, 8, 16, 24, 48}, {2, 4, 10},
        1, 25, 0xBE, 0),
    RecorderRow{},
};

// Tells whether a zero-terminated table text is a prefix of a fixed-width identity field. The
// field is a string_view, so it need not be terminated and may carry trailing padding. For
// example, "CDR-100" matches both "CDR-1000" and "CDR-100 ". A text longer than the field never
// matches, and an empty text matches any field.
bool isPrefix(const char* text, std::string_view field) {
    // strlen stops at the terminator that copyText always leaves inside the table field.
    const size_t n = std::strlen(text);
    // The length test comes first so compare() is only asked for characters the field holds; it
    // checks exactly n of them and ignores whatever follows.
    return n <= field.size() && field.compare(0, n, text) == 0;
}

}  // namespace

// Answers the whole array, the class-0 closing row included, so a caller walking the span must
// stop at class 0 or skip it.
std::span<const RecorderRow> recorderTable() {
    return kTable;
}

// Walks the table in order and answers the first row whose vendor and product both prefix the
// given fields. Row order therefore decides overlaps: an earlier row with a shorter product wins
// over a later one under the same vendor. The pointer refers into the static table and stays valid
// for the program's life.
const RecorderRow* findRecorder(std::string_view vendorField, std::string_view productField) {
    for (const RecorderRow& r : kTable) {
        // The first class-0 row ends the search; any entries after it are never tested.
        if (r.recorderClass == 0) break;
        // Both texts must match; a row whose vendor matches but whose product does not is passed
        // over, and the search goes on.
        if (isPrefix(r.vendor, vendorField) && isPrefix(r.product, productField)) return &r;
    }
    return nullptr;
}

}  // namespace vexa::xv
