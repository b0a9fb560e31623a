#include "Terminal.h"

#ifdef _WIN32

#include <windows.h>

// A console's equivalent of a terminal's input queue is its input buffer.
void discardUnreadTerminalInput() noexcept {
    HANDLE const input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0) {
        FlushConsoleInputBuffer(input);
    }
}

#else

#include <termios.h>
#include <unistd.h>

// tcflush fails, changing nothing, where standard input is not a terminal.
void discardUnreadTerminalInput() noexcept { tcflush(STDIN_FILENO, TCIFLUSH); }

#endif
