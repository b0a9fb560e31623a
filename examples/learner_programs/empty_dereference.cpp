// An empty owner dereferenced: its assertion stops the program.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr held(new Fred);
    FredPtr empty(nullptr);
    empty->service();
    return 0;
}
