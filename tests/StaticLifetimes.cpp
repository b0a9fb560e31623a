// A Fred and an owner made before main and destroyed after it, in a file that
// does not include <iostream>: the library must write from any static
// constructor or destructor, whatever order the files are initialised in.
#include "Fred.h"
#include "FredPtr.h"

namespace {

// Globals made before main, whose construction may throw, are the point of this
// program: what it checks is that they work.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables,cert-err58-cpp)
FredPtr g_owner(new Fred);
const Fred g_fred;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables,cert-err58-cpp)

} // namespace

int main() { g_owner->service(); }
