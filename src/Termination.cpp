#include "Termination.h"

#include "Console.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace fredptr::termination {

namespace {

// Set by the handlers, which take no arguments: globals by design.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
bool g_makingOutOfMemoryException = false;
std::terminate_handler g_runtimeTerminate = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The exception a failed allocation throws. The runtime finds its memory before
// it is constructed, so its constructor is where the exception is known to
// exist: from then on it unwinds, and a later termination is someone else's.
class OutOfMemory : public std::bad_alloc {
public:
    OutOfMemory() noexcept { g_makingOutOfMemoryException = false; }
};

// Runs where operator new finds no memory, before it would throw. Only a
// failure to make the exception finds the flag up, and is reported as out of
// memory; making it takes one allocation, as any throw does.
[[noreturn]] void throwOutOfMemory() {
    g_makingOutOfMemoryException = true;
    throw OutOfMemory();
}

[[noreturn]] void terminateAfterFailedAllocation() noexcept {
    if (g_makingOutOfMemoryException) {
        // The runtime could not even make the exception, so nothing unwinds.
        console::reportOutOfMemory();
        std::_Exit(EXIT_FAILURE);
    }
    g_runtimeTerminate();
    std::abort(); // a terminate handler must not return
}

} // namespace

void installOutOfMemoryHandlers() noexcept {
    std::set_new_handler(throwOutOfMemory);
    g_runtimeTerminate = std::set_terminate(terminateAfterFailedAllocation);
}

} // namespace fredptr::termination
