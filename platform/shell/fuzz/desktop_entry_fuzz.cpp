// Shortcut files and their command lines come from disk: parsing must never fault, and what
// parses must come back unchanged through formatting.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/desktop_entry.h"

using namespace vexa::shell::desktop;

// Shortcut files are small; longer inputs only slow the sanitizer runs down.
constexpr size_t kMaxInput = 8192;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));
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
