#pragma once

#include <cstdint>

// Returns `nextId` and advances it by one. Running out stops the program on an
// assertion rather than overflow into undefined behaviour or hand out an
// identifier twice, so the last identifier handed out is one below the maximum.
std::int32_t takeIdentifier(std::int32_t& nextId) noexcept;
