// Kept apart from every other source, so that no caller sees these definitions inline. Every
// form without an alignment is replaced, so that each allocation and its release match.
#include "decoder/tests/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace vexa::xvwave::test {

std::atomic<bool> failAllocations{false};

namespace {

void* allocate(std::size_t size) noexcept {
    if (failAllocations.load(std::memory_order_relaxed)) return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

}  // namespace vexa::xvwave::test

using vexa::xvwave::test::allocate;
using vexa::xvwave::test::allocateOrThrow;

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
