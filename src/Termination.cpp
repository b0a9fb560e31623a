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

// Up while the exception for a failed allocation is being made; down again as
// it unwinds out of the new handler, when it exists.
class MakingOutOfMemoryException {
public:
    MakingOutOfMemoryException() noexcept { g_makingOutOfMemoryException = true; }
    ~MakingOutOfMemoryException() { g_makingOutOfMemoryException = false; }
    MakingOutOfMemoryException(const MakingOutOfMemoryException&) = delete;
    MakingOutOfMemoryException& operator=(const MakingOutOfMemoryException&) = delete;
};

[[noreturn]] void terminateAfterFailedAllocation() noexcept;

// Runs where operator new finds no memory, before it would throw. Only a
// failure to make the exception, or a bad_alloc that nothing catches, finds
// the flag up, and is reported as out of memory; one that is caught has
// unwound past the flag, so that a later termination is someone else's.
[[noreturn]] void throwOutOfMemory() {
    // Until an allocation fails, the runtime's own handler does what this one
    // would; installing it here spares every other run the dynamic loader's
    // lookup of set_terminate.
    if (std::get_terminate() != terminateAfterFailedAllocation) {
        g_runtimeTerminate = std::set_terminate(terminateAfterFailedAllocation);
    }
    const MakingOutOfMemoryException making;
    throw std::bad_alloc();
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

void installOutOfMemoryHandlers() noexcept { std::set_new_handler(throwOutOfMemory); }

} // namespace fredptr::termination
