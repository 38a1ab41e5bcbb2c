// The library boundary: no C++ exception leaves a C export or a thread a library starts. Each
// export runs its body through guardExport() once, with the failure codes its interface
// specifies; a thread body does the same and turns the code into its own final state.
#pragma once

#include <new>

namespace vexa::module {

// Answers body(); a failed allocation answers noMemory, any other exception failure.
template <typename Result, typename Body>
Result guardExport(Result noMemory, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return noMemory;
    } catch (...) {
        return failure;
    }
}

}  // namespace vexa::module
