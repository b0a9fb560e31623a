// A Fred and an owner made before main and destroyed after it, in a file that
// does not include <iostream>: the library must write from any static
// constructor or destructor, whatever order the files are initialised in.
#include "Fred.h"
#include "FredPtr.h"

namespace {

// Globals are the point of this program.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
FredPtr g_owner(new Fred);
const Fred g_fred;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

int main() { g_owner->service(); }
