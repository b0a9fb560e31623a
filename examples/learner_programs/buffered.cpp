// A program that buffers its standard output itself.
#include "Fred.h"
#include "FredPtr.h"

#include <iostream>

int main() {
    std::ios::sync_with_stdio(false);
    FredPtr owner(new Fred);
    owner->service();
    return 0;
}
