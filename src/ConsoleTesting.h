#pragma once

// What the console's tests need to see and undo of its state, which the program
// itself never asks for.
namespace fredptr::console::testing {

// Whether a write to standard output has failed since the start, or since the
// last forgetWriteError.
[[nodiscard]] bool writeFailed() noexcept;

// Writes the report of the first failed write's cause, as the program's end does.
void reportWriteError() noexcept;

// Forgets the write error noted so far, so that the next test starts clean.
void forgetWriteError() noexcept;

} // namespace fredptr::console::testing
