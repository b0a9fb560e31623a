#pragma once

// The test binary replaces the global operator new so that a test can make
// the next allocation throw std::bad_alloc.
void failNextAllocation() noexcept;
