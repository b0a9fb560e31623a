// Calls as learners write them: recursion with an owner in every call, two
// lambdas in one function, and local structs of one name in two functions.
#include "Fred.h"
#include "FredPtr.h"

int depth(int n) {
    FredPtr mine(new Fred);
    if (n == 0) {
        return 0;
    }
    return 1 + depth(n - 1);
}

int first() {
    struct Local {
        FredPtr held;
    };
    const Local local{FredPtr(new Fred)};
    return 1;
}

int second() {
    struct Local {
        Fred* raw;
        int count;
    };
    Fred fred;
    const Local local{&fred, 2};
    return local.count;
}

int main() {
    const int deep = depth(2);
    FredPtr a(new Fred);
    const FredPtr b(new Fred);
    auto serve = [&a] { a->service(); };
    auto count = [b] { return b->id() + 1; };
    serve();
    const int counted = count();
    return deep + first() + second() + counted > 0 ? 0 : 1;
}
