// The cost floor for the demo: the same bytes, the same flushes and the same
// read, with no objects behind them. Whatever the demo spends beyond this is
// the price of Fred and FredPtr.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>

namespace {

struct TraceLine {
    const char* label;
    std::int32_t id;
};

void write(const TraceLine& line) { std::cout << line.label << line.id << std::endl; }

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
    std::cout << "\nEnter a key to continue...\n";
    constexpr std::size_t lineCapacity = 49;
    std::array<char, lineCapacity> line{};
    std::cin.getline(line.data(), static_cast<std::streamsize>(line.size()));
    for (const TraceLine& traceLine : afterPause) {
        write(traceLine);
    }
    return 0;
}
