#include "Fred.h"
#include "FredPtr.h"

#include <array>
#include <cstddef>
#include <iostream>

// Walks every FredPtr operation in a fixed order; the trace lines Fred writes
// show when each object is made, copied and destroyed.
int main() {
    FredPtr p(nullptr);
    FredPtr q(new Fred);
    FredPtr r(new Fred);
    p.reset(new Fred);
    p.reset(nullptr);
    p.reset(new Fred);
    p = r;
    FredPtr s(p);
    q->service();
    (*q).service();
    Fred* const released = q.release();
    delete released;

    // No flush needed: std::cin is tied to std::cout, so the prompt is out
    // before the read blocks.
    std::cout << "\nEnter a key to continue...\n";
    // 48 characters and the terminating null; what is read is never looked
    // at, and a longer line is cut, not overrun.
    constexpr std::size_t lineCapacity = 49;
    std::array<char, lineCapacity> line{};
    std::cin.getline(line.data(), static_cast<std::streamsize>(line.size()));
    return 0;
}
