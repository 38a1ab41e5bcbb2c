// The recorder list read out of the engine's library file, without loading it.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/module/module.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

namespace stdfs = std::filesystem;

// One row of the engine's recorder table, as offsets from the row's family number.
constexpr size_t kRowBytes = 131;
constexpr size_t kFamilyAt = 0;
constexpr size_t kVendorAt = 4;
constexpr size_t kVendorMax = 8;
constexpr size_t kProductAt = 13;
constexpr size_t kBusAt = 118;
constexpr size_t kProductMax = kBusAt - kProductAt;
constexpr uint8_t kScsiBus = 26;
constexpr std::string_view kFirstVendor("MATSHITA\0", 9);
// A file larger than this is not the engine's library.
constexpr uintmax_t kMaxEngineBytes = 256u << 20;

stdfs::path ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetXvDrives), &info) == 0 || !info.dli_fname) return {};
    return stdfs::absolute(info.dli_fname).parent_path();
}

bool isFile(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

// The engine's file: the path as given; for the engine's Windows name ("XV.DLL") also its
// shared object in the same folder, beside this library and in ../lib from it.
std::optional<stdfs::path> engineFile(std::string_view given) {
    auto host = hostPath(given);
    if (host && isFile(*host)) return host;
    std::string sharedObject = module::sharedObjectName(std::string(given));
    if (sharedObject == given) return host;
    std::vector<stdfs::path> candidates;
    if (host) candidates.push_back(host->parent_path() / sharedObject);
    stdfs::path own = ownFolder();
    candidates.push_back(own / sharedObject);
    candidates.push_back(own.parent_path() / "lib" / sharedObject);
    for (const auto& candidate : candidates) {
        if (isFile(candidate)) return candidate;
    }
    return host;
}

std::optional<std::string> readEngine(const std::optional<stdfs::path>& file) {
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    std::error_code ec;
    uintmax_t size = stdfs::file_size(*file, ec);
    if (!in || ec) return std::nullopt;
    if (size > kMaxEngineBytes) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the first row listed begins; npos when the file holds no table.
size_t tableStart(std::string_view file) {
    for (size_t at = file.find(kFirstVendor); at != std::string_view::npos;
         at = file.find(kFirstVendor, at + 1)) {
        if (at >= kVendorAt) return at - kVendorAt;
    }
    return std::string_view::npos;
}

std::string field(std::string_view row, size_t at, size_t max) {
    std::string_view value = row.substr(at, max);
    return std::string(value.substr(0, value.find('\0')));
}

// Lines of the rows from `start` until a row without vendor or product, the end of the file
// or the end of the buffer.
std::string listRows(std::string_view file, size_t start) {
    std::string list;
    for (size_t at = start; at + kRowBytes <= file.size(); at += kRowBytes) {
        std::string_view row = file.substr(at, kRowBytes);
        std::string vendor = field(row, kVendorAt, kVendorMax);
        std::string product = field(row, kProductAt, kProductMax);
        if (vendor.empty() || product.empty()) break;
        int32_t family = int32_t(bytes::le32(reinterpret_cast<const uint8_t*>(row.data()) + kFamilyAt));
        char bus = uint8_t(row[kBusAt]) == kScsiBus ? 'S' : 'A';
        std::string line = vendor + "," + product + "," + std::to_string(family) + " (" + bus + ")\r\n";
        if (list.size() + line.size() >= HLVACC_XV_DRIVES_SIZE) break;
        list += line;
    }
    return list;
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" int GetXvDrives(char* buffer, const char* enginePath) {
    return guarded(-1, [&] {
        copyText(buffer, HLVACC_XV_DRIVES_SIZE, "");
        auto file = readEngine(engineFile(text(enginePath)));
        if (!file) return -1;
        size_t start = tableStart(*file);
        if (start == std::string::npos) return 1;
        copyText(buffer, HLVACC_XV_DRIVES_SIZE, listRows(*file, start));
        return 0;
    });
}
