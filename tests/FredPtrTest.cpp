/*
 * Checks who owns a Fred, and when it is copied or destroyed, by reading the lines that Fred
 * writes to std::cout. The fixture captures that output and notes the next identifier, so expected
 * lines are spelled relative to base. Tests usually call take() after their setup to drop the
 * constructor lines, then compare only what the operation itself wrote. The death tests use a
 * fixture without the capture and match the assertion message of a child process.
 */
#include "FredPtr.h"

#include "FailingAllocation.h"
#include "Fred.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>

static_assert(sizeof(FredPtr) == sizeof(Fred*), "the pointer is all an owner holds");
// A virtual function would add a hidden pointer to each owner and break the size check above.
static_assert(!std::is_polymorphic_v<FredPtr>);
static_assert(std::is_constructible_v<FredPtr, Fred*>);
static_assert(!std::is_convertible_v<Fred*, FredPtr>, "taking ownership must be explicit");
static_assert(!std::is_default_constructible_v<FredPtr>, "an owner always names what it owns");
static_assert(std::is_copy_constructible_v<FredPtr>);
static_assert(std::is_copy_assignable_v<FredPtr>);

namespace {

class FredPtrTest : public ::testing::Test {
protected:
    TraceCapture trace;
    // Read before the test makes any Fred, so the first one gets base and the next, copies
    // included, base + 1.
    const std::int32_t base = Fred::nextId();
};

TEST_F(FredPtrTest, DestroyingAnOwnerDestroysWhatItOwns) {
    {
        const FredPtr owner(new Fred);
        // Taken inside the block, so that the line read after it can come only from the owner's
        // destructor.
        EXPECT_EQ(trace.take(), ctorLine(base));
    }
    EXPECT_EQ(trace.take(), dtorLine(base));
}

TEST_F(FredPtrTest, DestroyingAnEmptyOwnerWritesNothing) {
    { const FredPtr owner(nullptr); }
    EXPECT_EQ(trace.take(), "");
}

TEST_F(FredPtrTest, DereferencingReachesTheOwnedObject) {
    Fred* const fred = new Fred;
    const FredPtr owner(fred);

    EXPECT_EQ(owner.operator->(), fred);
    EXPECT_EQ(&*owner, fred);
    owner->service();
    (*owner).service();
    EXPECT_EQ(trace.take(), ctorLine(base) + serviceLine(base) + serviceLine(base));
}

TEST_F(FredPtrTest, ResetWithNullDestroysTheOwnedObjectAndEmptiesTheOwner) {
    FredPtr owner(new Fred);
    trace.take();

    EXPECT_EQ(&owner.reset(nullptr), &owner);
    EXPECT_EQ(trace.take(), dtorLine(base));
    // release() is how these tests ask whether an owner is empty, since operator-> would stop on
    // its assertion.
    EXPECT_EQ(owner.release(), nullptr);
}

TEST_F(FredPtrTest, ResetOfAnEmptyOwnerWithNullWritesNothing) {
    FredPtr owner(nullptr);
    owner.reset(nullptr);
    EXPECT_EQ(trace.take(), "");
}

TEST_F(FredPtrTest, ResetWithANewObjectDestroysTheOldOneAfterTheNewIsMade) {
    FredPtr owner(new Fred);
    trace.take();

    // The argument is evaluated before reset() is entered, so with base 4 the trace reads ctor 5,
    // then dtor 4.
    owner.reset(new Fred);

    EXPECT_EQ(trace.take(), ctorLine(base + 1) + dtorLine(base));
    EXPECT_EQ(owner->id(), base + 1);
}

TEST_F(FredPtrTest, ResetWithTheObjectAlreadyOwnedKeepsIt) {
    Fred* const fred = new Fred;
    {
        FredPtr owner(fred);
        trace.take();

        // A reset that deleted without comparing the pointers would leave the owner holding a
        // destroyed object, and delete it again at the end of the block.
        owner.reset(fred);

        EXPECT_EQ(trace.take(), "");
        EXPECT_EQ(owner.operator->(), fred);
    }
    EXPECT_EQ(trace.take(), dtorLine(base)) << "the object must be destroyed exactly once";
}

TEST_F(FredPtrTest, ReleaseHandsTheObjectBackAndLeavesTheOwnerEmpty) {
    // Declared outside the block so that the object can be examined after its owner is gone.
    Fred* released = nullptr;
    {
        FredPtr owner(new Fred);
        trace.take();
        released = owner.release();
        EXPECT_EQ(owner.release(), nullptr);
    }
    EXPECT_EQ(trace.take(), "") << "an owner that released its object destroys nothing";

    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released->id(), base);
    // After release() the caller owns the object and has to delete it.
    delete released;
    EXPECT_EQ(trace.take(), dtorLine(base));
}

TEST_F(FredPtrTest, CopyConstructionCopiesTheOwnedObject) {
    const FredPtr source(new Fred);
    const Fred* const original = source.operator->();
    trace.take();

    const FredPtr first(source);
    const FredPtr second(source);

    // Each copy makes a Fred of its own: with base 4 the source keeps 4 and the copies take 5 and
    // 6.
    EXPECT_EQ(trace.take(), copyLine(base + 1) + copyLine(base + 2));
    EXPECT_EQ(first->id(), base + 1);
    EXPECT_EQ(second->id(), base + 2);
    EXPECT_EQ(source.operator->(), original);
    EXPECT_EQ(source->id(), base);
}

TEST_F(FredPtrTest, CopyOfAnEmptyOwnerIsEmpty) {
    const FredPtr source(nullptr);
    FredPtr copy(source);

    EXPECT_EQ(trace.take(), "");
    EXPECT_EQ(copy.release(), nullptr);
}

TEST_F(FredPtrTest, AssignmentDestroysTheOldObjectBeforeCopyingTheNewOne) {
    FredPtr target(new Fred);
    const FredPtr source(new Fred);
    trace.take();

    EXPECT_EQ(&(target = source), &target);

    // The source already took base + 1, so the copy gets base + 2. The destructor line comes first
    // because the old object goes before the new one is allocated.
    EXPECT_EQ(trace.take(), dtorLine(base) + copyLine(base + 2));
    EXPECT_EQ(target->id(), base + 2);
    EXPECT_EQ(source->id(), base + 1);
}

TEST_F(FredPtrTest, AssignmentToAnEmptyOwnerOnlyCopies) {
    FredPtr target(nullptr);
    const FredPtr source(new Fred);
    trace.take();

    target = source;

    EXPECT_EQ(trace.take(), copyLine(base + 1));
}

TEST_F(FredPtrTest, AssigningAnEmptyOwnerDestroysTheTargetsObject) {
    FredPtr target(new Fred);
    const FredPtr source(nullptr);
    trace.take();

    target = source;

    EXPECT_EQ(trace.take(), dtorLine(base));
    EXPECT_EQ(target.release(), nullptr);
}

TEST_F(FredPtrTest, SelfAssignmentChangesNothing) {
    FredPtr owner(new Fred);
    const Fred* const fred = owner.operator->();
    trace.take();

    // Assigning through a reference avoids a literal owner = owner, which compilers can warn
    // about.
    const FredPtr& alias = owner;
    // Because assignment destroys the target's object first, without a check for self-assignment
    // it would copy from a Fred it had just deleted.
    owner = alias;

    EXPECT_EQ(trace.take(), "");
    EXPECT_EQ(owner.operator->(), fred);
    EXPECT_EQ(owner->id(), base);
}

TEST_F(FredPtrTest, FailedCopyConstructionLeavesTheSourceIntact) {
    const FredPtr source(new Fred);
    trace.take();

    // The failure is armed directly before the copy, because any allocation in between would use
    // it up. operator new throws before the copy constructor starts, so no copy line is written.
    EXPECT_THROW(
        {
            failNextAllocation();
            const FredPtr copy(source);
        },
        std::bad_alloc);

    EXPECT_EQ(trace.take(), "");
    EXPECT_EQ(source->id(), base);
}

TEST_F(FredPtrTest, FailedAssignmentLeavesTheTargetEmpty) {
    {
        FredPtr target(new Fred);
        const FredPtr source(new Fred);
        trace.take();

        EXPECT_THROW(
            {
                failNextAllocation();
                target = source;
            },
            std::bad_alloc);

        // The target's object is already destroyed when the copy's allocation throws. The target
        // must therefore hold null by then, or its destructor would delete the same object again
        // at the end of the block.
        EXPECT_EQ(trace.take(), dtorLine(base));
        EXPECT_EQ(source->id(), base + 1);
    }
    EXPECT_EQ(trace.take(), dtorLine(base + 1))
        << "only the source's object is left to destroy; the target's must not go twice";
}

// No capture here: the dying child must write to the real standard output.
class FredPtrDeathTest : public ::testing::Test {
protected:
    const std::int32_t base = Fred::nextId();
};

// What the C library's assertion prints, in its own words: the check, the unit
// and its line. GoogleTest's regular expressions on Windows are its own simple
// kind, without brackets.
#ifdef _WIN32
constexpr const char* failedCheck = "Assertion failed: m_ptr != 0, file .*FredPtr\\.cpp, line \\d+";
#else
// The dots around the check match whichever quote characters the C library prints there, and the
// .* before it skips the function name.
constexpr const char* failedCheck = "FredPtr\\.cpp:[0-9]+.*Assertion .m_ptr != 0. failed";
#endif

TEST_F(FredPtrDeathTest, ArrowOnAnEmptyOwnerAborts) {
    const FredPtr empty(nullptr);
    // The statement runs in a child process, so the abort does not end the test run.
    EXPECT_DEATH(empty->service(), failedCheck);
}

TEST_F(FredPtrDeathTest, StarOnAnEmptyOwnerAborts) {
    const FredPtr empty(nullptr);
    EXPECT_DEATH((*empty).service(), failedCheck);
}

// abort() discards whatever stdio still buffers, so a trace line survives the
// failure only if it was flushed when written.
TEST_F(FredPtrDeathTest, TraceWrittenBeforeTheFailureIsAlreadyOut) {
    // Relative, so in the build's own test directory, where CTest runs the
    // tests: no other build shares it, and the dying child finds the same path
    // even where it is a new process running this test from its start, as on
    // Windows.
    const std::string path = "fredptr_death_stdout.txt";
    // Clears a file left by an earlier run, so that the text read back below cannot be an old one.
    std::remove(path.c_str());
    const FredPtr empty(nullptr);

    EXPECT_DEATH(
        {
            if (std::freopen(path.c_str(), "w", stdout) == nullptr) {
                // Any non-zero exit counts as a death, so what fails the test here is that the
                // assertion message is missing.
                std::_Exit(2);
            }
            const FredPtr owner(new Fred);
            owner->service();
            empty->service();
        },
        failedCheck);

    std::ifstream written(path);
    const std::string text{std::istreambuf_iterator<char>(written), {}};
    // No destructor line is expected: abort() does not unwind, so the child's owner never destroys
    // its Fred.
    EXPECT_EQ(text, ctorLine(base) + serviceLine(base));
    std::remove(path.c_str());
}

} // namespace
