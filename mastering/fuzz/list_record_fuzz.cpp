// The list-file reader over arbitrary text: parsing never fails badly, and a record that
// parses formats back into the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mastering/src/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::xvmas;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    recordPath(text);
    auto record = parseRecord(text);
    if (!record || record->size > UINT32_MAX) return 0;
    auto again = formatRecord(uint32_t(record->size), record->timeLow, record->timeHigh, 0,
                              record->path, record->source);
    if (!again) return 0;
    auto reparsed = parseRecord(*again);
    if (!reparsed || reparsed->size != record->size || reparsed->path != record->path ||
        reparsed->source != record->source || reparsed->fileTime() != record->fileTime()) {
        std::abort();
    }
    return 0;
}
