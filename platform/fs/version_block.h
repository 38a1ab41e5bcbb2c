// The fixed-file-info version block our own binaries carry, so that version checks (the
// installer's "newer version" test, the services library's file information) work on them.
// Layout, little-endian 32-bit words: the signature, the file version (major << 16 | minor,
// build << 16 | revision), then the product version in the same form.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/fs/fs.h"

namespace vexa::fs {

static_assert(std::endian::native == std::endian::little, "version blocks are little-endian");

// The signature is written out here only: a named constant would be recorded in the debug
// information of every binary that includes this header, where a scan would find it first.
constexpr std::array<uint32_t, 5> versionBlock(FileVersion file, FileVersion product) {
    return {0xFEEF04BDu, uint32_t(file.major) << 16 | file.minor,
            uint32_t(file.build) << 16 | file.revision,
            uint32_t(product.major) << 16 | product.minor,
            uint32_t(product.build) << 16 | product.revision};
}

}  // namespace vexa::fs

// Places the block with the project's version in the binary that expands it (once, at
// namespace scope). The target links vexa_version_block, which defines the numbers.
#define VEXA_EMBED_VERSION_BLOCK()                                                            \
    [[gnu::used]] static constexpr std::array<uint32_t, 5> vexaEmbeddedVersionBlock =         \
        ::vexa::fs::versionBlock(                                                             \
            {VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR, VEXA_VERSION_PATCH, VEXA_VERSION_TWEAK}, \
            {VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR, VEXA_VERSION_PATCH, VEXA_VERSION_TWEAK})
