/*
 * Loads the engine library once, at first use, and resolves ordinals from it; a failed load is
 * never retried.
 */
#include "player/core/engine_link.h"

#include "platform/module/module.h"

namespace lumetra {

void* engineProc(int32_t ordinal) {
    static vexa::module::Handle library = vexa::module::load("XV.DLL");
    return library ? vexa::module::byOrdinal(library, ordinal) : nullptr;
}

}  // namespace lumetra
