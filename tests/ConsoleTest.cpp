#include "Console.h"
#include "ConsoleTesting.h"

#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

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
        console::testing::forgetWriteError();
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
    console::testing::reportWriteError();
    std::_Exit(EXIT_FAILURE);
}

TEST(ConsoleWriteErrorTest, NoWriteHasFailedOnAWorkingStream) {
    const TraceCapture trace;
    console::writeLine("label ID=", 1);
    EXPECT_FALSE(console::testing::writeFailed());
}

TEST(ConsoleWriteErrorTest, FirstFailureKeepsItsCause) {
    FailingOutput output(ENOSPC);
    console::writeLine("label ID=", 1);
    ASSERT_TRUE(console::testing::writeFailed());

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

// Standard input replaced by a string, to see how much of it a wait consumes,
// and how many flushes of standard output came before the first read.
class WatchedInput : public std::streambuf {
public:
    WatchedInput(std::string text, const TraceCapture& trace)
        : m_text(std::move(text)), m_trace(trace) {}

    int flushesBeforeRead = -1; // -1 until the first read
    [[nodiscard]] std::string unread() const { return {gptr(), egptr()}; }

protected:
    int_type underflow() override {
        if (flushesBeforeRead < 0) {
            flushesBeforeRead = m_trace.flushes();
            setg(m_text.data(), m_text.data(),
                 std::next(m_text.data(), static_cast<std::ptrdiff_t>(m_text.size())));
        }
        return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

private:
    std::string m_text;
    const TraceCapture& m_trace;
};

struct WaitCase {
    const char* name;
    std::string input;
    std::string leftUnread;
};

void PrintTo(const WaitCase& row, std::ostream* out) { *out << row.name; }

class ConsoleWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ConsoleWaitTest, ConsumesOneLineOfAtMost48Characters) {
    const WaitCase& row = GetParam();
    TraceCapture trace;
    WatchedInput input(row.input, trace);
    std::streambuf* const previous = std::cin.rdbuf(&input);
    // Untied, so that only the console's own flush can put the prompt out.
    std::ostream* const tie = std::cin.tie(nullptr);

    console::waitForLine("prompt\n");

    std::cin.tie(tie);
    std::cin.rdbuf(previous);
    std::cin.clear();
    EXPECT_EQ(trace.take(), "prompt\n");
    EXPECT_EQ(input.flushesBeforeRead, 1) << "the prompt must be out, once, before the read";
    EXPECT_EQ(input.unread(), row.leftUnread);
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

} // namespace
