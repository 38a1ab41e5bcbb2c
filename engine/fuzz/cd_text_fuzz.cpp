// A disc's CD-TEXT answer comes from outside: any bytes, with any header length, must give
// lists without reading outside the answer, within the host's buffer size, and the lead-in
// form of whatever packs it carries.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/cd_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::xv::cdtext;
    const std::span<const uint8_t> block(data, size);
    const int32_t tracks = size ? data[0] % 100 : 0;
    for (uint8_t type : {kTitles, kPerformers, kThird}) {
        if (listOf(block, type, tracks).size() >= kListBufferBytes) __builtin_trap();
    }
    const auto packs = packsOf(block);
    if (packs.size() % kPackBytes) __builtin_trap();
    if (!packs.empty()) (void)leadInBlock(packs, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto built = buildBlock(text, text, text);
    if (built.size() > kHeaderBytes + kMaxPacks * kPackBytes) __builtin_trap();
    return 0;
}
