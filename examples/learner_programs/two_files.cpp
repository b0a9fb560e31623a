// Leaks made by functions of another file of the program.
#include "Fred.h"
#include "FredPtr.h"
#include "two_files_helpers.h"

int main() {
    loseOne();
    FredPtr owner(new Fred);
    consume(owner);
    return 0;
}
