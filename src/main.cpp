#include "Fred.h"
#include "FredPtr.h"
#include "Output.h"
#include "Terminal.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string_view>
#include <system_error>

namespace {

// A failure is said in one line on standard error and ends the program with
// status 1.
int fail(std::string_view message) {
    std::cerr << "fredptr-demo: " << message << '\n';
    return EXIT_FAILURE;
}

} // namespace

// Walks every FredPtr operation in a fixed order; the trace lines Fred writes
// show when each object is made, copied and destroyed. Running out of memory is
// the one exception caught: it unwinds the owners made so far, so each still
// destroys its object, before the failure is reported.
int main() try {
    {
        FredPtr p(nullptr);
        FredPtr q(new Fred);
        FredPtr r(new Fred);
        p.reset(new Fred);
        p.reset(nullptr);
        p.reset(new Fred);
        p = r;
        FredPtr s(p);
        q->service();
        (*q).service();
        Fred* const released = q.release();
        delete released;

        // Flushed here rather than by the read, through std::cin's tie to
        // std::cout, so that a failure to write it is noted before the read.
        writeText("\nEnter a key to continue...\n");
        // 48 characters and the terminating null; what is read is never looked
        // at, and a longer line is cut, not overrun.
        constexpr std::size_t lineCapacity = 49;
        std::array<char, lineCapacity> line{};
        std::cin.getline(line.data(), static_cast<std::streamsize>(line.size()));
        discardUnreadTerminalInput();
    } // s, r, q and p die here, writing the transcript's last lines.

    if (const std::error_code error = firstWriteError()) {
        return fail("write error: " + error.message());
    }
    return EXIT_SUCCESS;
} catch (const std::bad_alloc&) {
    return fail("out of memory");
}
