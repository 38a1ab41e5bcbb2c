// Play-list files come from anywhere: every byte sequence parses without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/core/m3u.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    for (const auto& field : lumetra::m3u::parse(content)) {
        if (field.path.size() > content.size()) __builtin_trap();
    }
    return 0;
}
