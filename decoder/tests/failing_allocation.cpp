// Kept apart from every other source, so that no caller sees these definitions inline.
#include "decoder/tests/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace vexa::xvwave::test {

std::atomic<bool> failAllocations{false};

}  // namespace vexa::xvwave::test

void* operator new(std::size_t size) {
    if (vexa::xvwave::test::failAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
