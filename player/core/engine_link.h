// The engine as the player reaches it: "XV.DLL" loaded at the first call, its functions by
// ordinal. Without the library every call answers the engine's "cannot load" code.
#pragma once

#include <cstdint>

#include "engine/include/xv/xv.h"

namespace lumetra {

// The engine's function with this ordinal; null when the library or the ordinal is missing.
void* engineProc(int32_t ordinal);

template <class Proc>
Proc engineFunction(int32_t ordinal) {
    return reinterpret_cast<Proc>(engineProc(ordinal));
}

// Calls an engine function; -1 when the engine cannot be reached.
template <class Proc, class... Args>
int32_t callEngine(int32_t ordinal, Args... args) {
    Proc proc = engineFunction<Proc>(ordinal);
    return proc ? proc(args...) : -1;
}

}  // namespace lumetra
