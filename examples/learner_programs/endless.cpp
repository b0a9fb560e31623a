// A program that never ends: the recorder stops it at its step limit.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    for (;;) {
        FredPtr looped(new Fred);
    }
}
