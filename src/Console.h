#pragma once

#include <cstdint>
#include <string_view>

// The program's whole contact with its console: every write to standard
// output, the pause for a line of input, and the one-line failure report on
// standard error. Nothing else in the program touches a standard stream.
namespace fredptr::console {

// Writes `label`, then `id` in decimal and an end of line, and flushes, so
// that the line reaches the console as it happens.
void writeLine(std::string_view label, std::int32_t id);

// Writes `prompt`, flushed, then waits for one line of standard input. At most
// 48 characters are kept, and never looked at; a newline ends the line and is
// consumed. If standard input is a terminal and the read succeeded, the rest
// of what was typed is discarded rather than left for the shell to run; a
// pipe or a file is left as the read left it.
void waitForLine(std::string_view prompt);

// Whether a write to standard output has failed. Its cause is taken when the
// first write fails: once a buffered write has failed, neither the stream nor
// the C library's later flushes say why, and some do not even say that it did.
[[nodiscard]] bool writeFailed() noexcept;

// Each writes one line to standard error, `fredptr-demo: ` and the failure,
// without allocating: a report must not fail for want of memory.
void reportWriteError() noexcept; // with the first failed write's cause
void reportOutOfMemory() noexcept;

// The status for main to return once its owners are gone: success, or, if a
// write failed, failure, with that reported.
[[nodiscard]] int exitStatus() noexcept;
// Reports running out of memory; returns the status for main to return.
[[nodiscard]] int outOfMemoryExitStatus() noexcept;

// From the call on, an allocation that fails even to make its exception (as
// when the address space is too short for the C++ runtime's emergency
// reserve) still ends the program with the out-of-memory report and status 1,
// instead of an abort. Any other termination keeps the runtime's own.
void reportOutOfMemoryWhereUnwindingIsImpossible() noexcept;

// For tests: forgets the write error noted so far.
void forgetWriteError() noexcept;

} // namespace fredptr::console
