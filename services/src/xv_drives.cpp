// The recorder list read out of the engine's library file, without loading it.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/module/module.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/recorder_list.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

namespace stdfs = std::filesystem;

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

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" int GetXvDrives(char* buffer, const char* enginePath) {
    return guarded(-1, [&] {
        copyText(buffer, HLVACC_XV_DRIVES_SIZE, "");
        auto file = readEngine(engineFile(text(enginePath)));
        if (!file) return -1;
        auto list = listRecorders(*file, HLVACC_XV_DRIVES_SIZE);
        if (!list) return 1;
        copyText(buffer, HLVACC_XV_DRIVES_SIZE, *list);
        return 0;
    });
}
