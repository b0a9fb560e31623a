#include "Console.h"
#include "Fred.h"
#include "FredPtr.h"

#include <cstdlib>
#include <new>

namespace console = fredptr::console;

// Walks every FredPtr operation in a fixed order; the trace lines Fred writes
// show when each object is made, copied and destroyed. Running out of memory is
// the one exception caught: it unwinds the owners made so far, so each still
// destroys its object, before the failure is reported.
int main() try {
    console::reportOutOfMemoryWhereUnwindingIsImpossible();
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

        console::waitForLine("\nEnter a key to continue...\n");
    } // s, r, q and p die here, writing the transcript's last lines.

    if (console::writeFailed()) {
        console::reportWriteError();
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
} catch (const std::bad_alloc&) {
    console::reportOutOfMemory();
    return EXIT_FAILURE;
}
