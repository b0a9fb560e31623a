// Resets an owner with the Fred it already holds, which the demo never does.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr p(new Fred);
    p.reset(&*p); // the Fred p holds already
    p->service();
    return 0;
}
