// Two owners that were meant to hold a Fred each.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    Fred* made = new Fred;
    FredPtr first(made);
    FredPtr second(made); // meant: a Fred of its own, a copy of first's
    second->service();
    return 0;
}
