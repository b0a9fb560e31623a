// A reference kept to a Fred that its owner then replaces.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr owner(new Fred);
    Fred& watched = *owner;
    owner.reset(new Fred);
    watched.service(); // meant: the Fred that owner holds now
    return 0;
}
