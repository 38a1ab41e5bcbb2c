// Allocation failure on demand: the test program replaces the process's allocation functions,
// so that the library's own allocations fail too while failAllocations is set.
#pragma once

#include <atomic>

namespace vexa::xvwave::test {

extern std::atomic<bool> failAllocations;

}  // namespace vexa::xvwave::test
