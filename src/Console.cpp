#include "Console.h"
#include "ConsoleTesting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace fredptr::console {

namespace {

// The cause of the first failed write. Standard output is one per process, and
// so is its first failure.
struct WriteError {
    int errnoValue = 0; // 0 while no write has failed
#ifdef _WIN32
    // The C runtime maps several system errors, a pipe being closed among
    // them, to EINVAL; the system's own code says more.
    unsigned long systemError = 0;
#endif
};
WriteError g_firstWriteError; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The standard streams are made by the first std::ios_base::Init. Each file that
// includes <iostream> makes one as it is initialised, but in an order across
// files that nothing fixes: a static constructor in another file (a global
// Fred) can write before any of them has run. So the console's first write
// makes one of its own, in storage of its own (no allocation, which a test may
// have made to fail), and keeps it to the end, for static destructors too.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
bool g_streamsReady = false; // constant-initialised, before any constructor runs
alignas(std::ios_base::Init) std::array<std::byte, sizeof(std::ios_base::Init)> g_streamsInit{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void readyStreams() {
    if (!g_streamsReady) {
        g_streamsReady = true;
        new (g_streamsInit.data()) std::ios_base::Init;
    }
}

void clearCause() noexcept {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

// Call after a write, with the cause cleared before it. The stream's state is
// not enough with libc++, whose std::cout writes through the C library's
// stdout: where the C library flushes a line-buffered stdout at the end of a
// line and that flush fails, the write it flushed for still succeeds, and only
// stdout's error indicator remembers.
void noteFailure() noexcept {
    if (g_firstWriteError.errnoValue != 0 || (std::cout && std::ferror(stdout) == 0)) {
        return;
    }
    // A stream can fail without a system error; it still failed.
    g_firstWriteError.errnoValue = errno != 0 ? errno : EIO;
#ifdef _WIN32
    g_firstWriteError.systemError = _doserrno;
#endif
}

void writeText(std::string_view text) {
    readyStreams();
    clearCause();
    std::cout << text << std::flush;
    noteFailure();
}

// Discards what has been typed on standard input but not yet read, if standard
// input is a terminal. The C library reads a terminal line in chunks, so the
// rest of a long line would otherwise stay queued and reach the next reader of
// the terminal, usually the shell, as a command.
#ifdef _WIN32
// A console's equivalent of a terminal's input queue is its input buffer.
void discardUnreadTerminalInput() noexcept {
    HANDLE const input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0) {
        FlushConsoleInputBuffer(input);
    }
}
#else
// tcflush fails, changing nothing, where standard input is not a terminal.
void discardUnreadTerminalInput() noexcept { tcflush(STDIN_FILENO, TCIFLUSH); }
#endif

// Room for the longest message and cause the system has; a longer one is cut.
constexpr std::size_t reportCapacity = 512;
using ReportLine = std::array<char, reportCapacity>;

void report(std::string_view message, std::string_view cause) noexcept {
    ReportLine line{};
    std::size_t length = 0;
    for (const std::string_view part : {std::string_view("fredptr-demo: "), message, cause}) {
        const std::size_t taken = std::min(part.size(), line.size() - 2 - length);
        part.copy(&line.at(length), taken);
        length += taken;
    }
    line.at(length) = '\n';
    // One write, so that the line is never split. If even that fails, there is
    // nowhere left to say so. On POSIX systems straight to the descriptor: the
    // program then never binds the C library's stderr, which costs every run
    // a symbol lookup for a report most runs never make.
#ifdef _WIN32
    static_cast<void>(std::fputs(line.data(), stderr));
#else
    static_cast<void>(::write(STDERR_FILENO, line.data(), length + 1));
#endif
}

// The text of a failed write's cause, in `buffer` if it must be made.
const char* causeText(const WriteError& error, ReportLine& buffer) noexcept {
#ifdef _WIN32
    if (error.errnoValue == EINVAL && error.systemError != 0) {
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error.systemError), 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), nullptr);
        // The system's messages end in a full stop and CRLF, which a line does not need.
        std::size_t end = length;
        while (end > 0 && std::strchr(".\r\n ", buffer[end - 1]) != nullptr) {
            buffer[--end] = '\0';
        }
        if (end > 0) {
            return buffer.data();
        }
    }
#else
    static_cast<void>(buffer);
#endif
    return std::strerror(error.errnoValue);
}

bool writeFailed() noexcept { return g_firstWriteError.errnoValue != 0; }

void reportWriteError() noexcept {
    ReportLine buffer{};
    report("write error: ", causeText(g_firstWriteError, buffer));
}

} // namespace

void writeLine(std::string_view label, std::int32_t id) {
    readyStreams();
    clearCause();
    std::cout << label << id << std::endl;
    noteFailure();
}

void waitForLine(std::string_view prompt) {
    // Flushed here rather than by the read, through std::cin's tie to
    // std::cout, so that a failure to write it is noted before the read can
    // change errno.
    writeText(prompt);
    // 48 characters and the terminating null; a longer line is cut, not overrun.
    constexpr std::size_t lineCapacity = 49;
    std::array<char, lineCapacity> line{};
    std::cin.getline(line.data(), static_cast<std::streamsize>(line.size()));
    // After a failed read there is nothing of the program's own to discard:
    // what is queued was typed for someone else, as for a background job,
    // whose discard would also stop it with SIGTTOU.
    if (std::cin.gcount() > 0 && std::ferror(stdin) == 0) {
        discardUnreadTerminalInput();
    }
}

void reportOutOfMemory() noexcept { report("out of memory", ""); }

int reportAnyWriteErrorAndGetStatus() noexcept {
    if (writeFailed()) {
        reportWriteError();
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int reportOutOfMemoryAndGetStatus() noexcept {
    reportOutOfMemory();
    return EXIT_FAILURE;
}

namespace testing {

bool writeFailed() noexcept { return console::writeFailed(); }

void reportWriteError() noexcept { console::reportWriteError(); }

void forgetWriteError() noexcept { g_firstWriteError = {}; }

} // namespace testing

} // namespace fredptr::console
