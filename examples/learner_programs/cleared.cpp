// Pointers to Freds left in memory the containers gave back: the Freds are lost
// when the last pointer the program can use goes.
#include "Fred.h"

#include <map>
#include <vector>

int main() {
    std::map<int, Fred*> byKey;
    Fred* tmp = new Fred;
    byKey[1] = tmp;
    tmp = nullptr;
    byKey.clear();
    std::vector<Fred*> pointers;
    pointers.push_back(new Fred);
    pointers.clear();
    return 0;
}
