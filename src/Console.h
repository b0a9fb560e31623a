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

// Once the owners are gone: reports the first failed write to standard output,
// if one failed, and returns the status for main to return, failure if it did.
// A write's cause is taken when it fails: once a buffered write has failed,
// neither the stream nor the C library's later flushes say why, and some do
// not even say that it did.
[[nodiscard]] int reportAnyWriteErrorAndGetStatus() noexcept;

// Reports running out of memory; returns the status for main to return.
[[nodiscard]] int reportOutOfMemoryAndGetStatus() noexcept;

// Writes the out-of-memory report alone. Every report is one line on standard
// error, `fredptr-demo: ` and the failure, written without allocating: a
// report must not fail for want of memory.
void reportOutOfMemory() noexcept;

} // namespace fredptr::console
