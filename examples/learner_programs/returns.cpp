// What a caller does once its callee has returned: take a returned pointer,
// destroy a parameter passed by value, bind a returned reference, and an owner
// returned by value, made in place in the caller's variable.
#include "Fred.h"
#include "FredPtr.h"

Fred* make() { return new Fred; }

void take(Fred byValue, const Fred& byReference) {
    byValue.service();
    byReference.service();
}

Fred& pick(Fred& left, Fred& right) { return left.id() < right.id() ? left : right; }

FredPtr made() {
    FredPtr local(new Fred);
    return local;
}

int main() {
    FredPtr p(new Fred);
    p.reset(make());
    Fred a;
    Fred b;
    take(a, b);
    Fred& chosen = pick(a, b);
    FredPtr in_place = made();
    chosen.service();
    return 0;
}
