// Freds held where no holder is: inside a std::pair, which the recorder does
// not look into but whose memory it searches, and in a std::list's node.
#include "Fred.h"

#include <list>
#include <utility>

int main() {
    std::pair<int, Fred> paired;
    std::list<Fred> listed(1);
    paired.second.service();
    return 0;
}
