// Shared by the exports: the guard that keeps exceptions inside, and safe text output.
#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace vexa::hlvacc {

// Runs an export's body; any exception becomes the export's failure value.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}
template <class Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// A caller's text; null is the empty text.
inline std::string_view text(const char* value) {
    return value ? std::string_view(value) : std::string_view();
}

// Copies as much of value as fits in a buffer of `size` bytes, ending at a whole UTF-8
// character, and terminates it. Answers the bytes copied. Nothing happens for a null buffer.
inline size_t copyText(char* buffer, size_t size, std::string_view value) {
    if (!buffer || size == 0) return 0;
    size_t n = value.size();
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return n;
}

// A Windows path's host form; nothing when the drive is not mapped or the path is bad.
inline std::optional<std::filesystem::path> hostPath(std::string_view windowsPath) {
    if (windowsPath.empty()) return std::nullopt;
    return fs::toHost(std::string(windowsPath));
}

}  // namespace vexa::hlvacc
