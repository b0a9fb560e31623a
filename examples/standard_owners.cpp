// The demo's scenario with the standard's owner, std::unique_ptr<Fred>, in place
// of FredPtr. It prints the demo's transcript byte for byte, but only because
// every deep copy is spelled out, in the order FredPtr keeps: each comment says
// what FredPtr did for you there.
#include "Console.h"
#include "Fred.h"
#include "Termination.h"

#include <memory>
#include <new>

namespace console = fredptr::console;

int main() try {
    fredptr::termination::installOutOfMemoryHandlers();
    {
        // FredPtr p(nullptr): a unique_ptr starts empty by default.
        std::unique_ptr<Fred> p;
        // FredPtr q(new Fred): make_unique is the usual way to take a new object,
        // with no `new` to pair with a `delete`.
        auto q = std::make_unique<Fred>();
        auto r = std::make_unique<Fred>();
        // p.reset(new Fred): assigning a new unique_ptr does the same, making
        // the new Fred before it destroys the old one (p holds none yet).
        p = std::make_unique<Fred>();
        // p.reset(nullptr): as FredPtr's. But reset with the pointer a
        // unique_ptr already holds destroys that object and keeps the dangling
        // pointer, where FredPtr::reset does nothing.
        p.reset();
        p = std::make_unique<Fred>();
        // p = r: a unique_ptr cannot be copied, so the deep copy is written out.
        // `p = std::make_unique<Fred>(*r)` alone would copy first and destroy
        // second, the other order from FredPtr's; and an empty r must be handled
        // here, where FredPtr's assignment handles it.
        p.reset();
        if (r) {
            p = std::make_unique<Fred>(*r);
        }
        // FredPtr s(p): again a copy of the object, by hand, and again the empty
        // case is the caller's.
        std::unique_ptr<Fred> s = p ? std::make_unique<Fred>(*p) : nullptr;
        // -> and * as FredPtr's, but with no check: on an empty unique_ptr they
        // are undefined behaviour, where FredPtr's assertion stops the program.
        q->service();
        (*q).service();
        // release as FredPtr's: main owns the object now and must delete it.
        Fred* const released = q.release();
        delete released;

        console::waitForLine("\nEnter a key to continue...\n");
    } // s, r, q and p die in reverse order, each destroying what it owns, as FredPtrs do.

    return console::reportAnyWriteErrorAndGetStatus();
} catch (const std::bad_alloc&) {
    return console::reportOutOfMemoryAndGetStatus();
}
