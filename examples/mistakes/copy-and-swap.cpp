// Moves, one assignment for copy and move, and a vector of owners that grows.
#include "Fred.h"
#include "FredPtr.h"

#include <utility>
#include <vector>

int main() {
    FredPtr s(new Fred);
    FredPtr t(std::move(s)); // t takes s's Fred
    FredPtr u(new Fred);
    u = t;            // a copy of t's Fred, made before u's old one goes
    u = std::move(t); // the same operator, moving
    std::vector<FredPtr> grown;
    for (int count = 0; count < 3; ++count) {
        grown.emplace_back(new Fred); // each growth moves, or copies, those already in
    }
    return 0;
}
