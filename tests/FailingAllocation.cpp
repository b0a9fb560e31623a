/*
 * Replaces the global operator new with one built on malloc that can be told to throw
 * std::bad_alloc.
 */
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

bool g_failNext = false;

} // namespace

void failNextAllocation() noexcept { g_failNext = true; }

void* operator new(std::size_t size) {
    if (g_failNext) {
        // Cleared before the throw, so one call to failNextAllocation fails one allocation.
        g_failNext = false;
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
