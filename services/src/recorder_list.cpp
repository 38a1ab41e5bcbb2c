/*
 * Finds the engine's recorder table inside the bytes of a library file and turns its rows into
 * text lines. listRecorders finds the table through the first row's vendor. listRows then walks
 * fixed-size rows, taking the NUL-ended vendor and product fields, the little-endian family number
 * and the bus byte. It stops at a row without vendor or product, at the end of the file, or before
 * the size limit.
 */
#include "services/src/recorder_list.h"

#include <cstdint>

#include "platform/bytes/byte_order.h"

namespace vexa::hlvacc {
namespace {

// One row of the engine's recorder table, as offsets from the row's family number.
constexpr size_t kRowBytes = 131;
constexpr size_t kFamilyAt = 0;
constexpr size_t kVendorAt = 4;
constexpr size_t kVendorMax = 8;
constexpr size_t kProductAt = 13;
constexpr size_t kBusAt = 118;
// The product field runs up to the bus byte: 118 - 13 gives 105 bytes.
constexpr size_t kProductMax = kBusAt - kProductAt;
constexpr uint8_t kScsiBus = 26;
constexpr std::string_view kFirstVendor("MATSHITA\0", 9);

// Where the first row listed begins; npos when the file holds no table.
size_t tableStart(std::string_view file) {
    for (size_t at = file.find(kFirstVendor); at != std::string_view::npos;
         at = file.find(kFirstVendor, at + 1)) {
        // A match fewer than four bytes into the file has no room for a family number before it,
        // so the search moves on to the next match.
        if (at >= kVendorAt) return at - kVendorAt;
    }
    return std::string_view::npos;
}

std::string field(std::string_view row, size_t at, size_t max) {
    std::string_view value = row.substr(at, max);
    return std::string(value.substr(0, value.find('\0')));
}

std::string listRows(std::string_view file, size_t start, size_t limit) {
    std::string list;
    for (size_t at = start; at + kRowBytes <= file.size(); at += kRowBytes) {
        std::string_view row = file.substr(at, kRowBytes);
        std::string vendor = field(row, kVendorAt, kVendorMax);
        std::string product = field(row, kProductAt, kProductMax);
        if (vendor.empty() || product.empty()) break;
        int32_t family =
            int32_t(bytes::le32(reinterpret_cast<const uint8_t*>(row.data()) + kFamilyAt));
        char bus = uint8_t(row[kBusAt]) == kScsiBus ? 'S' : 'A';
        std::string line =
            vendor + "," + product + "," + std::to_string(family) + " (" + bus + ")\r\n";
        // A line that would bring the total to limit or beyond is left out, along with all later
        // rows, so the result stays strictly below limit.
        if (list.size() + line.size() >= limit) break;
        list += line;
    }
    return list;
}

}  // namespace

std::optional<std::string> listRecorders(std::string_view file, size_t limit) {
    size_t start = tableStart(file);
    if (start == std::string_view::npos) return std::nullopt;
    return listRows(file, start, limit);
}

}  // namespace vexa::hlvacc
