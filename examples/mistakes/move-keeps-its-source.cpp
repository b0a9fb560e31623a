// Moves an owner, which the demo never does.
#include "Fred.h"
#include "FredPtr.h"

#include <utility>

int main() {
    FredPtr a(new Fred);
    FredPtr b(std::move(a)); // b takes what a holds
    b->service();
    return 0;
}
