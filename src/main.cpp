#include "Console.h"
#include "Fred.h"
#include "FredPtr.h"
#include "Termination.h"

#include <new>

namespace console = fredptr::console;

// Walks every FredPtr operation in a fixed order; the trace lines Fred writes
// show when each object is made, copied and destroyed. Running out of memory is
// the one exception caught: it unwinds the owners made so far, so each still
// destroys its object, before the failure is reported.
//
// This is the fixed scenario the tests check line by line. The comment beside
// each statement says what its lines show; tools/ownership.py records the
// scenario under gdb and puts those comments in the README's step table.
int main() try {
    fredptr::termination::installOutOfMemoryHandlers(); // prints nothing: it readies a report
    {
        FredPtr p(nullptr);  // an owner can start empty; it has made nothing
        FredPtr q(new Fred); // an owner takes a new object
        FredPtr r(new Fred); // identifiers go up by one with every Fred made
        p.reset(new Fred);   // the new Fred is made first; the empty p destroys nothing
        p.reset(nullptr);    // reset destroys what was owned
        p.reset(new Fred);   // p owns a Fred again
        p = r;               // assignment destroys p's Fred first, then copies r's: never shared
        FredPtr s(p);        // copying an owner copies its Fred, which takes a new identifier
        q->service();        // -> reaches the owned object; it writes its own identifier
        (*q).service();      // and so does *
        Fred* const released = q.release(); // release hands the Fred to main; q is empty now
        delete released; // main deletes it; released still holds the address: it dangles

        console::waitForLine("\nEnter a key to continue...\n"); // the program waits for a line
    } // the owners die in reverse order of construction: s, r, q, p; the empty q destroys nothing

    return console::reportAnyWriteErrorAndGetStatus(); // 0, or 1 after a failed write, said on
                                                       // standard error
} catch (const std::bad_alloc&) {
    return console::reportOutOfMemoryAndGetStatus();
}
