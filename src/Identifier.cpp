#include "Identifier.h"

#include <cassert>
#include <limits>

// The assertion is what keeps the counter from overflowing.
#ifdef NDEBUG
#error "Identifier must be built with assertions enabled"
#endif

namespace fredptr {

std::int32_t takeIdentifier(std::int32_t& nextId) noexcept {
    assert(nextId < std::numeric_limits<std::int32_t>::max() && "Fred identifiers exhausted");
    return nextId++;
}

} // namespace fredptr
