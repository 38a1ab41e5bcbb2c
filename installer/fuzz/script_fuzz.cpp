// The script reader and the item parser over arbitrary text.
#include <cstdio>
#include <string>

#include "installer/src/items.h"
#include "installer/src/script.h"

// Feeds arbitrary text to the script reader, then looks up items 01 to 03.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::installer;
    Script script = Script::fromScript(std::string(reinterpret_cast<const char*>(data), size));
    char key[8];
    for (int n = 1; n <= 3; ++n) {
        std::snprintf(key, sizeof key, "Item%02d", n);
        // An item that parseItem accepts and whose path holds ".." must pass pathStaysInside, or
        // the run traps and counts as a finding.
        if (auto item = parseItem(script.value(key))) {
            if (item->path.find("..") != std::string::npos && !pathStaysInside(item->path)) {
                __builtin_trap();
            }
        }
    }
    // These lookups, including the empty key, only exercise value and logLines for crashes, and
    // their results are discarded.
    for (const char* k : {"Title", "Banner", "Registry", "MsgInit", ""}) script.value(k);
    script.logLines();
    return 0;
}
