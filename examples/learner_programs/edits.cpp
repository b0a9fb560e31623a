// The demo's scenario as a learner might edit it: a fifth owner, other names, a
// declaration over two lines, a nested block and two declarations on one line.
// Its layout is what the recorder is tested on: clang-format would join its lines.
// clang-format off
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr p(nullptr), q(new Fred); // two owners on one line
    FredPtr r(new Fred);
    p.reset(new Fred);
    p = r;
    FredPtr copy(p);
    FredPtr t(p); // a fifth owner
    {
        FredPtr inner(new Fred);
    }
    Fred* const handed =
        q.release();
    delete handed;
    return 0;
}
