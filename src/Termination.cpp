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

// Runs where operator new finds no memory, before it would throw. The exception
// is made while the flag is up, so that only a failure to make it is reported
// as out of memory; once it exists, a later termination is someone else's.
[[noreturn]] void throwOutOfMemory() {
    g_makingOutOfMemoryException = true;
    const std::exception_ptr exception = std::make_exception_ptr(std::bad_alloc());
    g_makingOutOfMemoryException = false;
    std::rethrow_exception(exception);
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
