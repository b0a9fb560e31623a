// Preloaded into the real program by its end-to-end tests:
// FREDPTR_TEST_FAILING_ALLOCATION=N makes the program's Nth allocation throw.
// Shared libraries are initialised before the program, so the count starts
// with the program's own allocations.
#include "FailingAllocation.h"

#include <cstdlib>

namespace {

// A count that is not a whole number from 1 up arms nothing.
int allocationToFail(const char* text) noexcept {
    char* end = nullptr;
    const long nth = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && nth > 0 && nth < 1'000'000 ? static_cast<int>(nth) : 0;
}

const bool g_armed = []() noexcept {
    if (const char* nth = std::getenv("FREDPTR_TEST_FAILING_ALLOCATION")) {
        fredptr::test::failAllocation(allocationToFail(nth));
    }
    return true;
}();

} // namespace
