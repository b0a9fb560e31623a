// A program blocked in a call the recorder does not step into.
#include "Fred.h"
#include "FredPtr.h"

#include <unistd.h>

int main() {
    const FredPtr owner(new Fred);
    sleep(100000);
    return 0;
}
