// A pair of owners, with special members written by hand, and wrongly.
#include "Fred.h"
#include "FredPtr.h"

struct Pair {
    FredPtr left;
    FredPtr right;

    Pair(Fred* first, Fred* second) : left(first), right(second) {}
    Pair(const Pair& other) : left(other.left), right(other.left) {}
    Pair& operator=(const Pair& other) {
        left = other.left;
        return *this;
    }
    ~Pair() { left.reset(nullptr); }
};

int main() {
    Pair first{new Fred, new Fred}; // braces make Fred 0 first, then Fred 1
    Pair second = first;            // copies both Freds
    second = first;                 // the old ones go, and copies come
    return 0;
}
