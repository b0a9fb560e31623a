// A program that forks: the child runs on, unrecorded.
#include "Fred.h"
#include "FredPtr.h"

#include <sys/wait.h>
#include <unistd.h>

int main() {
    const FredPtr owner(new Fred);
    const pid_t child = fork();
    if (child == 0) {
        owner->service();
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return 0;
}
