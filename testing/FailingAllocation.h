#pragma once

// A program linked with this replaces the global operator new, so that a
// chosen allocation throws std::bad_alloc.
namespace fredptr::test {

// Makes the nth allocation from now on throw (1 is the next one); 0 disarms.
void failAllocation(int nth) noexcept;
inline void failNextAllocation() noexcept { failAllocation(1); }

} // namespace fredptr::test
