// Unit answers come from outside: identity data and capabilities pages of any length and
// content must decode without reading outside the answer.
#include <cstddef>
#include <cstdint>

#include "engine/src/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::xv;
    Inquiry inquiry;
    for (size_t i = 0; i < inquiry.bytes.size() && i < size; ++i) inquiry.bytes[i] = data[i];
    const std::string name = unitName(inquiry);
    if (name.size() > 30) __builtin_trap();
    for (bool atapi : {false, true}) {
        if (auto page = findCapabilitiesPage(Bytes(data, size), atapi)) {
            (void)page->loadingMechanism();
            (void)page->cdTextReadable();
            (void)page->currentWriteSpeed();
        }
    }
    return 0;
}
