// Building setup files (the layout of setup_file.h) from a script and the files its items name.
//
// The script's "InFileName" names the program image to start with (default: the one given by
// the caller), "SetupFileName" the file to write (the caller's output path wins); every item
// other than a shortcut names its source file in its second field. Relative paths are taken
// from the script's folder, with backslashes as folder separators.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexa::installer {

// Compresses a block (binary literals, 4096-byte dictionary where possible) so that it does not
// hold the marker text; nullopt when no setting avoids it.
std::optional<std::vector<uint8_t>> compressBlock(const std::vector<uint8_t>& data);

struct BuildOptions {
    std::filesystem::path script;
    std::filesystem::path output;        // empty: the script's "SetupFileName"
    std::filesystem::path defaultImage;  // used when the script has no "InFileName"
};
// Writes the setup file; false with `error` set on failure. `written` receives its path.
bool buildSetup(const BuildOptions& options, std::string* error,
                std::filesystem::path* written = nullptr);

// The setup file from its parts, in memory.
std::optional<std::vector<uint8_t>> assembleSetup(const std::vector<uint8_t>& image,
                                                  const std::string& script,
                                                  const std::vector<std::vector<uint8_t>>& files,
                                                  std::string* error);

}  // namespace vexa::installer
