#include "Output.h"

#include <cerrno>
#include <iostream>

namespace {

// Standard output is one per process, and so is its first failure.
int g_firstWriteErrno = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Call with errno cleared before the write it judges. Once std::cout has
// failed it writes nothing more, so only its first failure is seen here.
void noteFailure() noexcept {
    if (!std::cout && g_firstWriteErrno == 0) {
        // A stream can fail without a system error; it still failed.
        g_firstWriteErrno = errno != 0 ? errno : EIO;
    }
}

} // namespace

void writeLine(std::string_view label, std::int32_t id) {
    errno = 0;
    std::cout << label << id << std::endl;
    noteFailure();
}

void writeText(std::string_view text) {
    errno = 0;
    std::cout << text << std::flush;
    noteFailure();
}

std::error_code firstWriteError() noexcept { return {g_firstWriteErrno, std::generic_category()}; }
