// Freds, an owner and prompts made before main and destroyed after it, in a
// file that does not include <iostream>: the library must write from any static
// constructor or destructor, whatever order the files are initialised in.
#include "Console.h"
#include "Fred.h"
#include "FredPtr.h"

namespace {

// The console's first write is this prompt, before anything else has readied
// the standard streams; its last is the prompt again, once every Fred is gone.
struct Prompts {
    Prompts() { fredptr::console::waitForLine("before the first Fred\n"); }
    ~Prompts() { fredptr::console::waitForLine("after the last Fred\n"); }
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;
    Prompts(Prompts&&) = delete;
    Prompts& operator=(Prompts&&) = delete;
};

// Globals made before main, whose construction may throw, are the point of this
// program: what it checks is that they work.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables,cert-err58-cpp)
const Prompts g_prompts;
FredPtr g_owner(new Fred);
const Fred g_fred;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables,cert-err58-cpp)

} // namespace

int main() { g_owner->service(); }
