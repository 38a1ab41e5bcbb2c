// Shortcut files and their command lines come from disk: parsing must never fault, and what
// parses must come back unchanged through formatting.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/desktop_entry.h"

using namespace vexa::shell::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entry = parse(text)) {
        if (parse(format(*entry)) != entry) abort();
    }
    if (auto argv = splitExec(text); argv && !argv->empty()) {
        if (splitExec(execLine(*argv)) != argv) abort();
    }
    auto args = splitWindowsArguments(text);
    if (splitWindowsArguments(joinWindowsArguments(args)) != args) abort();
    return 0;
}
