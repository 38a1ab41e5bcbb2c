// The recorder list over arbitrary files: the first byte places the "MATSHITA" vendor field
// in the rest, so that rows of every shape are read. The list stays within its limit and is
// made of whole lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/src/recorder_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    file.insert(data[0] % (file.size() + 1), std::string("MATSHITA\0", 9));
    const size_t limit = 1 + data[0] * 8u;
    auto list = vexa::hlvacc::listRecorders(file, limit);
    if (!list) return 0;
    if (list->size() >= limit) std::abort();
    if (!list->empty() && !list->ends_with("\r\n")) std::abort();
    return 0;
}
