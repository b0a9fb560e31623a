// A Fred that nothing points at any more, and Freds in a vector, which are no leak.
#include "Fred.h"
#include "FredPtr.h"

#include <vector>

int main() {
    std::vector<Fred> kept(2);
    FredPtr owner(new Fred);
    Fred* lost = owner.release();
    lost = nullptr;
    return lost == nullptr ? 0 : 1;
}
