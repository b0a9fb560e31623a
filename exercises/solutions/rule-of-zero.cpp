// A pair of owners, with special members written by hand, and wrongly.
#include "Fred.h"
#include "FredPtr.h"

// Each member owns its Fred correctly, so the compiler's copy, assignment and
// destructor, member by member, are right: none is written here.
struct Pair {
    FredPtr left;
    FredPtr right;

    Pair(Fred* first, Fred* second) : left(first), right(second) {}
};

int main() {
    Pair first{new Fred, new Fred}; // braces make Fred 0 first, then Fred 1
    Pair second = first;            // copies both Freds
    second = first;                 // the old ones go, and copies come
    return 0;
}
