// Holders inside a struct and an array, two statements on one line, a struct made
// on the heap, and a program that reads its standard input and its arguments.
#include "Fred.h"
#include "FredPtr.h"

#include <iostream>
#include <string>

struct Pair {
    FredPtr owner;
    Fred* watcher;
};

int main(int argc, char** argv) {
    std::string line;
    std::getline(std::cin, line);
    std::cout << "read " << line << '\n';
    Pair pair{FredPtr(new Fred), nullptr};
    pair.watcher = &*pair.owner;
    FredPtr owners[2] = {FredPtr(nullptr), FredPtr(new Fred)};
    // Two statements on one line are one step, as a learner wrote them.
    // clang-format off
    FredPtr first(new Fred); first.reset(nullptr);
    // clang-format on
    for (int index = 1; index < argc; ++index) {
        FredPtr made(new Fred);
        std::cout << argv[index] << '\n';
    }
    Pair* boxed = new Pair{FredPtr(new Fred), nullptr};
    delete boxed;
    return 0;
}
