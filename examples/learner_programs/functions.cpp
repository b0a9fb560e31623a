// Owners passed to and returned from the learner's own functions, a loop with an
// if, std::unique_ptr and a Fred held by value.
// Its layout is what the recorder is tested on: clang-format would join its lines.
// clang-format off
#include "Fred.h"
#include "FredPtr.h"

#include <memory>

FredPtr make() {
    return FredPtr(new Fred);
}

void use(FredPtr owner) {
    owner->service();
}

int main() {
    FredPtr made = make();
    use(made);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            FredPtr looped(new Fred);
        }
    }
    std::unique_ptr<Fred> unique = std::make_unique<Fred>();
    Fred value;
    value.service();
    return 0;
}
