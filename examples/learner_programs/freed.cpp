// Memory a destroyed Fred leaves: a new Fred made after the delete, a pointer
// copied from a dangling one, and leaks named where they happen, one of them an
// owner on the heap lost with its Fred.
#include "Fred.h"
#include "FredPtr.h"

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
    FredPtr* boxed = new FredPtr(new Fred);
    (*boxed)->service();
    boxed = nullptr;
    return copied == lost ? 1 : 0;
}
