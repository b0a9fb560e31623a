// Memory a destroyed Fred leaves: a new Fred made after the delete, a pointer
// copied from a dangling one, and a leak named where it happens.
#include "Fred.h"

int main() {
    Fred* first = new Fred;
    Fred* alias = first;
    delete first;
    Fred* second = new Fred;
    Fred* copied = alias;
    alias->service();
    Fred* lost = new Fred;
    lost = nullptr;
    delete second;
    return copied == lost ? 1 : 0;
}
