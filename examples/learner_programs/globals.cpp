// Freds that globals and statics point at to the end are no leak; a signal the
// program handles does not end it.
#include "Fred.h"
#include "FredPtr.h"

#include <csignal>
#include <vector>

Fred* g_kept = nullptr;
volatile std::sig_atomic_t g_signalled = 0;

void onSignal(int /*number*/) { g_signalled = 1; }

Fred* cached() {
    static Fred* cache = new Fred;
    return cache;
}

int main() {
    g_kept = new Fred;
    cached()->service();
    std::signal(SIGUSR1, onSignal);
    std::raise(SIGUSR1);
    Fred* fred = new Fred;
    FredPtr local(fred);
    std::vector<FredPtr> many;
    many.emplace_back(fred);
    static_cast<void>(many.front().release()); // so that only local deletes it
    return g_signalled == 1 ? 0 : 1;
}
