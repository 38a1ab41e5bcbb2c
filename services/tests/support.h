// Fixtures shared by the services library's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vexa::hlvacc::test {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The built library folder (build/lib), where libhlvacc.so and libxv.so are.
inline std::filesystem::path libDir() {
    const char* dir = std::getenv("VEXA_LIB");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path() / ".." / "lib";
}

}  // namespace vexa::hlvacc::test
