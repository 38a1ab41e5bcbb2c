/*
 * Turns a Windows library name into a shared-object file and loads it with dlopen.
 * sharedObjectName strips any folder and looks the rest up in kNameMap without case. load then
 * tries that file in each folder from searchFolders before leaving the bare name to the dynamic
 * loader's own search. Exports are found through dlsym by name, or by walking the OrdinalTable
 * array for an ordinal.
 */
#include "platform/module/module.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <vector>

namespace vexa::module {
namespace {

struct NameMapping {
    const char* windowsName;
    const char* sharedObject;
};

constexpr std::array kNameMap{
    NameMapping{"XV.DLL", "libxv.so"},
    NameMapping{"XVWAVE.DLL", "libxvwave.so"},
    NameMapping{"HLVACC.DLL", "libhlvacc.so"},
    NameMapping{"WNASPI32.DLL", "libwnaspi32.so"},
    NameMapping{"WMAUDSDK.DLL", "libwmaudsdk.so"},
};

// The file-name part of a name that may carry a Windows or host folder.
std::string baseName(const std::string& name) {
    // Both separators count, so "C:\\Program Files\\Vexa\\XV.DLL" gives "XV.DLL".
    size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::filesystem::path programFolder() {
    std::error_code ec;
    // On failure the path is empty, and searchFolders skips it.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// The folder of the shared object holding this code, so a host that loads our libraries from
// elsewhere still finds their neighbours.
std::filesystem::path ownFolder() {
    Dl_info info{};
    // dladdr on one of this object's own functions gives the file this code was loaded from;
    // failure gives an empty path.
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::absolute(info.dli_fname).parent_path();
}

std::vector<std::filesystem::path> searchFolders() {
    std::vector<std::filesystem::path> folders;
    for (const auto& base : {programFolder(), ownFolder()}) {
        if (base.empty()) continue;
        folders.push_back(base);
        // A base of X/bin adds X/lib, after X/bin itself.
        folders.push_back(base.parent_path() / "lib");
    }
    return folders;
}

Handle openFile(const std::string& file) {
    // RTLD_NOW makes an unresolved dependency fail here rather than at a first call. RTLD_LOCAL
    // keeps the library's symbols out of the global scope, so other libraries cannot bind to them.
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::string sharedObjectName(const std::string& windowsName) {
    std::string base = baseName(windowsName);
    for (const auto& m : kNameMap) {
        if (strcasecmp(base.c_str(), m.windowsName) == 0) return m.sharedObject;
    }
    // An unmapped name comes back whole, folder included: "XV.DLL.OLD" stays as it is.
    return windowsName;
}

Handle load(const std::string& windowsName) {
    std::string file = sharedObjectName(windowsName);
    // A name holding '/' is a host path and goes straight to dlopen without the folder search.
    if (file.find('/') != std::string::npos) return openFile(file);
    for (const auto& folder : searchFolders()) {
        auto candidate = folder / file;
        // Absent files are skipped; a present file that fails to load moves the search on to the
        // next folder.
        if (access(candidate.c_str(), F_OK) != 0) continue;
        if (Handle h = openFile(candidate.string())) return h;
    }
    return openFile(file);  // the library path
}

void unload(Handle h) {
    if (h) dlclose(h);
}

void* byName(Handle h, const char* name) {
    return h && name ? dlsym(h, name) : nullptr;
}

void* byOrdinal(Handle h, int32_t ordinal) {
    // Ordinal 0 marks the end of the table, so it is refused before the walk.
    if (!h || ordinal == 0) return nullptr;
    auto* table = static_cast<const OrdinalEntry*>(dlsym(h, "OrdinalTable"));
    if (!table) return nullptr;
    for (; table->ordinal != 0; ++table) {
        if (table->ordinal == ordinal) return reinterpret_cast<void*>(table->proc);
    }
    return nullptr;
}

}  // namespace vexa::module
