// Two owners of one Fred: the second to die destroys it again.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    Fred* const fred = new Fred;
    FredPtr first(fred);
    FredPtr second(fred);
    return 0;
}
