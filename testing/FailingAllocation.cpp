#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations left until the one that fails; 0 when none is to fail.
// The test's lever on every allocation: a global by design.
int g_allocationsUntilFailure = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

void fredptr::test::failAllocation(int nth) noexcept { g_allocationsUntilFailure = nth; }

void* operator new(std::size_t size) {
    if (g_allocationsUntilFailure > 0 && --g_allocationsUntilFailure == 0) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null; operator new must not.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
