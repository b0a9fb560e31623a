#include "Console.h"

#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

namespace {

namespace console = fredptr::console;

// A standard output whose every write fails, as a full device's does, with
// the cause it is given.
class FailingOutput {
public:
    explicit FailingOutput(int cause) : m_buffer(cause), m_previous(std::cout.rdbuf(&m_buffer)) {}
    ~FailingOutput() {
        std::cout.rdbuf(m_previous);
        std::cout.clear();
        console::forgetWriteError();
    }
    FailingOutput(const FailingOutput&) = delete;
    FailingOutput& operator=(const FailingOutput&) = delete;

    // The next write fails anew, with another cause.
    void failWith(int cause) {
        m_buffer.cause = cause;
        std::cout.clear();
    }

private:
    struct Buffer : std::streambuf {
        explicit Buffer(int failure) : cause(failure) {}
        int cause;
        int_type overflow(int_type /*character*/) override {
            errno = cause;
            return traits_type::eof();
        }
    };

    Buffer m_buffer;
    std::streambuf* m_previous;
};

// The report is the one line on standard error that a child process leaves
// as it exits.
void reportAndExit() {
    console::reportWriteError();
    std::_Exit(EXIT_FAILURE);
}

TEST(ConsoleWriteErrorTest, NoWriteHasFailedOnAWorkingStream) {
    const TraceCapture trace;
    console::writeLine("label ID=", 1);
    EXPECT_FALSE(console::writeFailed());
}

TEST(ConsoleWriteErrorTest, FirstFailureKeepsItsCause) {
    FailingOutput output(ENOSPC);
    console::writeLine("label ID=", 1);
    ASSERT_TRUE(console::writeFailed());

    output.failWith(EPIPE);
    console::writeLine("label ID=", 2);

    EXPECT_EXIT(reportAndExit(), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^fredptr-demo: write error: No space left on device\n$");
}

TEST(ConsoleWriteErrorTest, StreamFailingWithoutASystemErrorIsAnInputOutputError) {
    const FailingOutput output(0);
    console::writeLine("label ID=", 1);

    EXPECT_EXIT(reportAndExit(), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^fredptr-demo: write error: Input/output error\n$");
}

// Standard input replaced by a string, to see how much of it a wait consumes.
struct WaitCase {
    const char* name;
    std::string input;
    std::string leftUnread;
};

void PrintTo(const WaitCase& row, std::ostream* out) { *out << row.name; }

class ConsoleWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ConsoleWaitTest, ConsumesOneLineOfAtMost48Characters) {
    const WaitCase& row = GetParam();
    std::istringstream input(row.input);
    std::streambuf* const previous = std::cin.rdbuf(input.rdbuf());
    TraceCapture trace;

    console::waitForLine("prompt\n");

    std::cin.rdbuf(previous);
    std::cin.clear();
    EXPECT_EQ(trace.take(), "prompt\n");
    EXPECT_GE(trace.flushes(), 1) << "the prompt must be out before the wait";
    std::ostringstream unread;
    unread << input.rdbuf();
    EXPECT_EQ(unread.str(), row.leftUnread);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleWaitTest,
    ::testing::Values(WaitCase{"EmptyLine", "\nrest", "rest"},
                      WaitCase{"ShortLine", "abc\nrest", "rest"},
                      // A newline right after a full buffer still ends the line.
                      WaitCase{"FortyEightCharacters", std::string(48, 'x') + "\nrest", "rest"},
                      WaitCase{"FortyNineCharacters", std::string(49, 'x') + "\nrest", "x\nrest"},
                      WaitCase{"EndOfInput", "", ""}),
    [](const ::testing::TestParamInfo<WaitCase>& wait) { return wait.param.name; });

// A new handler is what operator new calls when it finds no memory; the
// runtime then terminates if it cannot make the exception.
void failAllocationWithoutAnException() {
    try {
        std::get_new_handler()();
    } catch (const std::bad_alloc&) {
        std::terminate();
    }
}

TEST(ConsoleDeathTest, AllocationFailureWithoutUnwindingIsReportedAsOutOfMemory) {
    EXPECT_EXIT(
        {
            console::reportOutOfMemoryWhereUnwindingIsImpossible();
            failAllocationWithoutAnException();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "^fredptr-demo: out of memory\n$");
}

TEST(ConsoleDeathTest, AnyOtherTerminationKeepsTheRuntimesAbort) {
    EXPECT_DEATH(
        {
            console::reportOutOfMemoryWhereUnwindingIsImpossible();
            std::terminate();
        },
        "terminat");
}

} // namespace
