// A reference kept to a Fred that its owner then replaces.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr owner(new Fred);
    owner.reset(new Fred);
    owner->service(); // the Fred that owner holds now
    return 0;
}
