// Preloaded into the real program by its end-to-end tests:
// FREDPTR_TEST_FAILING_ALLOCATION=N makes the program's Nth allocation throw.
// Shared libraries are initialised before the program, so the count starts
// with the program's own allocations.
#include "FailingAllocation.h"

#include <cstdlib>

namespace {

const bool g_armed = [] {
    if (const char* nth = std::getenv("FREDPTR_TEST_FAILING_ALLOCATION")) {
        failAllocation(std::atoi(nth));
    }
    return true;
}();

} // namespace
