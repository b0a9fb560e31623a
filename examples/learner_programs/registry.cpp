// Pointers to Freds in the last word of heap blocks, which glibc lends from the
// next block's header: a list's node keeps its Fred reached, and a Box's Fred
// is lost when the Box is deleted, not before.
#include "Fred.h"

#include <list>

struct Box {
    long corner[2];
    Fred* fred;
};

int main() {
    std::list<Fred*>* registry = new std::list<Fred*>;
    registry->push_back(new Fred);
    registry->front()->service();
    Box* box = new Box{{1, 2}, new Fred};
    box->fred->service();
    delete box;
    delete registry->front();
    delete registry;
    return 0;
}
