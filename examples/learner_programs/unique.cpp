// unique_ptrs declared empty and given a Fred later, once and on every pass of a
// loop: the compiler writes an empty unique_ptr in place, with no constructor.
#include "Fred.h"

#include <memory>

int main() {
    std::unique_ptr<Fred> later;
    later = std::make_unique<Fred>();
    later->service();
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<Fred> each;
        each = std::make_unique<Fred>();
        each->service();
    }
    later.reset();
    return 0;
}
