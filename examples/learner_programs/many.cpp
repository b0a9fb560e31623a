// A thousand Freds held by raw pointers on the heap, which no holder sees.
#include "Fred.h"

#include <vector>

int main() {
    std::vector<Fred*> many;
    for (int index = 0; index < 1000; ++index) {
        many.push_back(new Fred);
    }
    for (Fred* fred : many) {
        delete fred;
    }
    return 0;
}
