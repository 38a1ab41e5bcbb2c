// The setup file: the installer's program image, then marker + block pairs (the compressed
// script, then one compressed block per file item), a closing marker and a checksum.
//
//   program image | marker | script block | marker | item block | ... | marker | checksum
//
// The marker is 13 bytes, "<", eleven "i", ">"; the program assembles it at run time so that
// its own image never holds it and the first marker in a file ends the program image. The
// checksum is the sum modulo 2^32 of the file's bytes before it, as little-endian 32-bit words,
// a final partial word completed with zero bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/dcl/dcl.h"

namespace vexa::installer {

constexpr size_t kMarkerSize = 13;
// Markers are looked for in windows of this many bytes overlapping by kMarkerSize - 1.
constexpr size_t kMarkerWindow = 10013;
// The checksum is taken in reads of this many bytes, with the caller's pump between them.
constexpr size_t kChecksumRead = 50000;
constexpr uint32_t kShortcutWeight = 400;

std::string markerText();

struct Block {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// An open setup file (or uninstaller image).
class SetupFile {
  public:
    explicit SetupFile(const std::filesystem::path& file);
    bool isOpen() const { return in_.is_open(); }

    // Offset of the first marker at or after `from`.
    std::optional<uint64_t> findMarker(uint64_t from);
    // The block that starts right after the marker at `marker`: it runs to the next marker.
    std::optional<Block> blockAfter(uint64_t marker);

    // The stored checksum against the sum of the bytes before it; `pump` runs between reads.
    bool checksumMatches(const std::function<void()>& pump = {});

    // Reads exactly the block's bytes through explode into `write`.
    int explodeBlock(const Block& block, const dcl::WriteCallback& write, uint64_t limit,
                     const std::function<bool(size_t)>& onRead = {});
    // The whole block expanded (at most `limit` bytes).
    int explodeBlock(const Block& block, std::string* out, uint64_t limit);

    std::vector<uint8_t> readRange(uint64_t offset, uint64_t size);

  private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// Sum of the little-endian 32-bit words of `data`, continuing `sum`; `data` must hold a whole
// number of words unless it is the last piece (then completed with zero bytes).
uint32_t addChecksum(uint32_t sum, const uint8_t* data, size_t size);

}  // namespace vexa::installer
