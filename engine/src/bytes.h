// Big-endian fields of unit answers and command blocks. Every read is bounds-checked against the
// answer it comes from: a field past the end reads as 0, so a short or lying answer can never
// lead a read out of its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bytes/byte_order.h"

namespace vexa::xv {

using Bytes = std::span<const uint8_t>;

inline uint8_t byteAt(Bytes b, size_t offset) {
    return offset < b.size() ? b[offset] : 0;
}
inline uint16_t be16(Bytes b, size_t offset) {
    return uint16_t(byteAt(b, offset) << 8 | byteAt(b, offset + 1));
}
inline uint32_t be32(Bytes b, size_t offset) {
    return uint32_t(be16(b, offset)) << 16 | be16(b, offset + 2);
}

using bytes::putBe16;
using bytes::putBe24;
using bytes::putBe32;

}  // namespace vexa::xv
