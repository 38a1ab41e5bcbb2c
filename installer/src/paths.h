// Windows paths of the installer turned into files at the last moment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs/fs.h"

namespace vexa::installer {

inline std::optional<std::filesystem::path> host(const std::string& windowsPath) {
    return fs::toHost(windowsPath);
}
inline bool existsAt(const std::string& windowsPath) {
    auto h = host(windowsPath);
    std::error_code ec;
    return h && std::filesystem::exists(*h, ec);
}
inline void removeAt(const std::string& windowsPath) {
    std::error_code ec;
    if (auto h = host(windowsPath)) std::filesystem::remove(*h, ec);
}
// The last component, and the folder before it (without its trailing backslash).
inline std::string fileName(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}
inline std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace vexa::installer
