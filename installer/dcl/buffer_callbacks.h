// Read and write callbacks over memory, for the whole-buffer forms of implode and explode.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "installer/dcl/dcl.h"

namespace vexa::dcl {

// Reads `data` from `offset` on, as much as is asked for.
inline ReadCallback bufferReader(const uint8_t* data, size_t size, size_t& offset) {
    return [data, size, &offset](uint8_t* buffer, size_t wanted) {
        size_t n = std::min(wanted, size - offset);
        if (n) std::memcpy(buffer, data + offset, n);
        offset += n;
        return n;
    };
}

inline WriteCallback vectorWriter(std::vector<uint8_t>& out) {
    return [&out](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    };
}

}  // namespace vexa::dcl
