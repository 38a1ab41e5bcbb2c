// Explode over arbitrary input, with and without an output limit, through small reads so the
// refill paths at buffer edges are exercised.
#include <algorithm>
#include <cstring>

#include "installer/dcl/dcl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::dcl;
    for (uint64_t limit : {uint64_t(1) << 22, uint64_t(32000)}) {
        size_t offset = 0;
        uint64_t written = 0;
        size_t step = size ? 1 + data[0] % 64 : 1;
        explode(
            [&](uint8_t* buffer, size_t wanted) {
                size_t n = std::min({wanted, step, size - offset});
                if (n) std::memcpy(buffer, data + offset, n);
                offset += n;
                return n;
            },
            [&](const uint8_t*, size_t n) {
                written += n;
                if (written > limit) __builtin_trap();
                return true;
            },
            limit);
    }
    return 0;
}
