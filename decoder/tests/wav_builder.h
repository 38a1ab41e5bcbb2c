// Hand-made RIFF files, so that headers can lie in every way a file can.
#pragma once

#include "decoder/tests/fixtures.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace vexa::xvwave::test {

inline void appendLe(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A chunk with its header; sizeField overrides the true body size in the header.
inline Bytes chunk(const std::string& id, const Bytes& body,
                   std::optional<uint32_t> sizeField = std::nullopt) {
    Bytes out(id.begin(), id.end());
    appendLe(out, sizeField.value_or(uint32_t(body.size())), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

// A "fmt " body: format tag, channels, rate, average bytes per second, block align, bits.
inline Bytes formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes out;
    uint32_t blockAlign = channels * bits / 8;
    appendLe(out, tag, 2);
    appendLe(out, channels, 2);
    appendLe(out, rate, 4);
    appendLe(out, rate * blockAlign, 4);
    appendLe(out, blockAlign, 2);
    appendLe(out, bits, 2);
    return out;
}

inline Bytes riff(std::initializer_list<Bytes> chunks, std::optional<uint32_t> sizeField = {},
                  const std::string& form = "WAVE") {
    Bytes body(form.begin(), form.end());
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body, sizeField);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Audio bytes that show where they came from: byte i is (i * 7 + 3) mod 251.
inline Bytes pattern(size_t size, uint8_t salt = 0) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t((i * 7 + 3 + salt) % 251);
    return out;
}

inline Bytes cdFormat() {
    return formatBody(1, 2, 44100, 16);
}

}  // namespace vexa::xvwave::test
