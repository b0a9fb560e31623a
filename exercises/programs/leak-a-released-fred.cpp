// A function that takes the Fred out of its owner to use it, and forgets it.
#include "Fred.h"
#include "FredPtr.h"

// Services the Fred that owner holds; the owner is left empty.
void serviceAndEmpty(FredPtr& owner) {
    Fred* taken = owner.release();
    taken->service();
}

int main() {
    FredPtr owner(new Fred);
    serviceAndEmpty(owner);
    return 0;
}
