// A Fred made on a thread of its own.
#include "Fred.h"
#include "FredPtr.h"

#include <thread>

int main() {
    FredPtr owner(nullptr);
    std::thread worker([&owner] { owner.reset(new Fred); });
    worker.join();
    owner->service();
    return 0;
}
