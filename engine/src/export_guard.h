// The library boundary: no C++ exception leaves an export or a worker thread. Every export
// runs its body through guarded(), once; a worker's body runs through it too, so that its
// final state is a result code like any other.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/include/xv/xv.h"
#include "platform/module/export_guard.h"

namespace vexa::xv {

// The code an unexpected exception becomes: the engine's "internal error".
constexpr int32_t kInternalError = XV_ERR_TRANSPORT;

// Runs body() and answers its result; a failed allocation answers XV_ERR_NO_MEMORY, any other
// exception kInternalError.
template <typename Body>
int32_t guarded(Body&& body) noexcept {
    return module::guardExport<int32_t>(XV_ERR_NO_MEMORY, kInternalError, std::forward<Body>(body));
}

}  // namespace vexa::xv
