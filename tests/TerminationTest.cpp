#include "Termination.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <thread>

namespace {

namespace termination = fredptr::termination;

// What the C++ runtime's own terminate handler prints when nothing is thrown.
#ifdef _LIBCPP_VERSION
constexpr const char* runtimesTermination = "terminating";
#else
constexpr const char* runtimesTermination = "terminate called without an active exception";
#endif

// What operator new does when it finds no memory: it calls the new handler.
void runOutOfMemory() { std::get_new_handler()(); }

// The same on a thread of its own, where nothing catches the bad_alloc: the
// runtime then terminates without unwinding, so the handlers find the exception
// still being made, as when there is no memory to make it at all.
void runOutOfMemoryWhereNothingCatches() { std::thread(runOutOfMemory).join(); }

TEST(TerminationTest, AnAllocationFailureThrowsBadAlloc) {
    termination::installOutOfMemoryHandlers();
    EXPECT_THROW(runOutOfMemory(), std::bad_alloc);
}

TEST(TerminationDeathTest, AnAllocationFailureNothingUnwindsIsReportedAsOutOfMemory) {
    EXPECT_EXIT(
        {
            termination::installOutOfMemoryHandlers();
            runOutOfMemoryWhereNothingCatches();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "^fredptr-demo: out of memory\n$");
}

TEST(TerminationDeathTest, TerminationBeforeAnyAllocationFailsKeepsTheRuntimesAbort) {
    EXPECT_DEATH(
        {
            termination::installOutOfMemoryHandlers();
            std::terminate();
        },
        runtimesTermination);
}

// Once the exception exists it unwinds as any other, so a later, unrelated
// termination is not reported as running out of memory.
TEST(TerminationDeathTest, TerminationAfterAHandledAllocationFailureKeepsTheRuntimesAbort) {
    EXPECT_DEATH(
        {
            termination::installOutOfMemoryHandlers();
            try {
                runOutOfMemory();
            } catch (const std::bad_alloc&) { // handled: the program goes on
            }
            std::terminate();
        },
        runtimesTermination);
}

} // namespace
