// A function that takes the Fred out of its owner to use it, and forgets it.
#include "Fred.h"
#include "FredPtr.h"

// Services the Fred that owner holds; the owner is left empty.
void serviceAndEmpty(FredPtr& owner) {
    owner->service();
    owner.reset(nullptr); // destroys the Fred: nothing is left to forget
}

int main() {
    FredPtr owner(new Fred);
    serviceAndEmpty(owner);
    return 0;
}
