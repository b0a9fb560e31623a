// The cost floor for the demo: the same bytes, written and read through the
// same console, with no objects behind them. Whatever the demo spends beyond
// this is the price of Fred and FredPtr.
#include "Console.h"

#include <array>
#include <cstdint>

namespace {

struct TraceLine {
    const char* label;
    std::int32_t id;
};

void write(const TraceLine& line) { fredptr::console::writeLine(line.label, line.id); }

} // namespace

int main() {
    constexpr std::array<TraceLine, 11> beforePause{{
        {"Fred::ctor ID=", 0},
        {"Fred::ctor ID=", 1},
        {"Fred::ctor ID=", 2},
        {"Fred::dtor ID=", 2},
        {"Fred::ctor ID=", 3},
        {"Fred::dtor ID=", 3},
        {"Fred::copy ctor ID=", 4},
        {"Fred::copy ctor ID=", 5},
        {"Fred::service() ID=", 0},
        {"Fred::service() ID=", 0},
        {"Fred::dtor ID=", 0},
    }};
    constexpr std::array<TraceLine, 3> afterPause{{
        {"Fred::dtor ID=", 5},
        {"Fred::dtor ID=", 1},
        {"Fred::dtor ID=", 4},
    }};

    for (const TraceLine& traceLine : beforePause) {
        write(traceLine);
    }
    fredptr::console::waitForLine("\nEnter a key to continue...\n");
    for (const TraceLine& traceLine : afterPause) {
        write(traceLine);
    }
    return 0;
}
