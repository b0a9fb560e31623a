#include "Identifier.h"

#include <cassert>
#include <limits>

std::int32_t takeIdentifier(std::int32_t& nextId) noexcept {
    assert(nextId < std::numeric_limits<std::int32_t>::max() && "Fred identifiers exhausted");
    return nextId++;
}
