// A place to experiment with FredPtr: change anything here, then build and run
// it with
//
//     cmake --build --preset debug --target fredptr-playground &&
//     build/debug/examples/fredptr-playground
//
// Every Fred says when it is made, copied and destroyed, so the output shows
// what each change does to ownership. To see who owns what after every step,
// record it:
//
//     cmake --build --preset debug --target playground-ownership
//
// In this program warnings stay warnings, even in presets that make them errors
// elsewhere, so a mistake still builds and runs, and you can see what it does.
// src/main.cpp is the demo's fixed scenario, which the tests check line by
// line: experiment here instead.
#include "Fred.h"
#include "FredPtr.h"

int main() {
    FredPtr a(new Fred);
    FredPtr b(a); // a copy of a's Fred, with an identifier of its own

    // Try, one at a time:
    //   a = b;                    which Fred goes, and which is made?
    //   a = a;                    and now? (nothing is printed: why not?)
    //   FredPtr t(std::move(b));  a move, which FredPtr does not have: what is printed?
    //                             (with #include <utility> at the top)
    //   a.reset(nullptr);         and then a->service(): what stops the program?
    //   FredPtr t(new Fred); t.release();      a leak: no destructor line for it
    //   Fred* f = new Fred; FredPtr x(f); FredPtr y(f);   two owners, one Fred
    // To mark a point in the output, print a note of your own between two steps:
    //   std::cout << "-- here\n";  (with #include <iostream> at the top)
    b->service();
    return 0;
}
