// Assigns an owner to itself, which the demo never does.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr p(new Fred);
    FredPtr& same = p;
    p = same; // an owner assigned to itself
    p->service();
    return 0;
}
