#pragma once

#include <cstdint>

// Fred's counter logic, apart from Fred so that the tests can drive it to its
// limit on a counter of their own, which 2^31 constructions could not. It is
// built into the library, whose assertions are always enabled: its assertion
// is the only guard against signed overflow.
namespace fredptr {

// Returns `nextId` and advances it by one. Running out stops the program on an
// assertion rather than overflow into undefined behaviour or hand out an
// identifier twice, so the last identifier handed out is one below the maximum.
std::int32_t takeIdentifier(std::int32_t& nextId) noexcept;

} // namespace fredptr
