// Setup files made in memory for the installer's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/src/builder.h"

namespace vexa::installer::testing {

inline std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

inline void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& data) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A setup file with a stand-in program image, written to `file`.
inline std::vector<uint8_t> makeSetup(const std::filesystem::path& file, const std::string& script,
                                      const std::vector<std::vector<uint8_t>>& blocks) {
    std::string error;
    auto setup = assembleSetup(bytesOf("PROGRAM IMAGE"), script, blocks, &error);
    if (!setup) throw std::runtime_error(error);
    writeFile(file, *setup);
    return *setup;
}

}  // namespace vexa::installer::testing
