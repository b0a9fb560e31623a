// Freds made before main, by static initialisation, and destroyed after it
// returns.
#include "Fred.h"
#include "FredPtr.h"

namespace {
FredPtr g_owner(new Fred);
const Fred g_fred;
} // namespace

int main() {
    g_owner->service();
    return 0;
}
