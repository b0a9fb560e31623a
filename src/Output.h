#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

// Every write to standard output goes through here, so that the first one to
// fail is noted with its cause as it fails: once a buffered write has failed,
// the C library's later flushes no longer say why, or even that it failed.

// Writes `label`, then `id` in decimal and an end of line, and flushes, so
// that the line reaches the console as it happens.
void writeLine(std::string_view label, std::int32_t id);
// Writes `text` and flushes it.
void writeText(std::string_view text);

// The cause of the first write that failed, or an empty code if none has.
[[nodiscard]] std::error_code firstWriteError() noexcept;
