// Two owners that were meant to hold a Fred each.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr first(new Fred);
    FredPtr second(first); // a copy of first's Fred, which second owns alone
    second->service();
    return 0;
}
