// The demo's owners without a copy: what a non-copyable FredPtr still does.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr p(nullptr);
    FredPtr q(new Fred);
    p.reset(new Fred);
    p->service();
    p.reset(nullptr);
    delete q.release();
    return 0;
}
