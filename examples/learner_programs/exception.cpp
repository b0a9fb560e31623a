// An exception unwinds the owners made in its try block, and a destroyed Fred used
// through a pointer left dangling.
#include "Fred.h"
#include "FredPtr.h"

#include <stdexcept>

void fail() { throw std::runtime_error("failed"); }

int main() {
    try {
        FredPtr unwound(new Fred);
        fail();
    } catch (const std::runtime_error&) {
        FredPtr after(new Fred);
    }
    Fred* const dangling = new Fred;
    delete dangling;
    dangling->service();
    return 0;
}
