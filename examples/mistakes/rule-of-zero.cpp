// A class whose members own what they hold needs no special member of its own:
// Pair's copy, assignment and destructor are the compiler's, member by member,
// and each member is a FredPtr that does its part.
#include "Fred.h"
#include "FredPtr.h"

struct Pair {
    FredPtr left;
    FredPtr right;
};

int main() {
    Pair first{FredPtr(new Fred), FredPtr(new Fred)};
    Pair second = first; // copies both Freds
    second = first;      // the old ones go, and copies come
    return 0;
}
