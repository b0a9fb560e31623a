// The cost floor for the demo: the same bytes, written with plain iostreams and
// with one line read, and no project code behind them. Whatever the demo spends
// beyond this is the price of Fred, FredPtr and the demo's console handling.
// bench/cost.py checks that both print the golden transcript.
#include <array>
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
    std::cout << "\nEnter a key to continue...\n" << std::flush;
    constexpr std::streamsize lineRoom = 49;
    std::array<char, lineRoom> line{};
    std::cin.getline(line.data(), lineRoom);
    for (const TraceLine& traceLine : afterPause) {
        write(traceLine);
    }
    return 0;
}
