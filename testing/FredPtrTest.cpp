#include "FredPtr.h"

#include "FailingAllocation.h"
#include "Fred.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The size of a pointer is the point here.
// NOLINTNEXTLINE(bugprone-sizeof-expression)
static_assert(sizeof(FredPtr) == sizeof(Fred*), "the pointer is all an owner holds");
static_assert(!std::is_polymorphic_v<FredPtr>);
static_assert(std::is_constructible_v<FredPtr, Fred*>);
static_assert(!std::is_convertible_v<Fred*, FredPtr>, "taking ownership must be explicit");
static_assert(!std::is_default_constructible_v<FredPtr>, "an owner always names what it owns");
static_assert(std::is_copy_constructible_v<FredPtr>);
static_assert(std::is_copy_assignable_v<FredPtr>);
// Constness is the owner's own, as with the standard's smart pointers: a const
// owner still gives access to a Fred that can change.
static_assert(std::is_same_v<decltype(*std::declval<const FredPtr&>()), Fred&>);
static_assert(std::is_same_v<decltype(std::declval<const FredPtr&>().operator->()), Fred*>);

namespace {

class FredPtrTest : public ::testing::Test {
protected:
    // What an owner holds, seen without going through the owner itself:
    // destroying it destroys exactly that, and an empty owner destroys nothing.
    std::string traceOfDestroying(std::optional<FredPtr>& owner) {
        trace.take();
        owner.reset();
        return trace.take();
    }

    TraceCapture trace;
    const std::int32_t base = Fred::nextId();
};

// A trace line in a table of cases, its identifier counted from the test's
// first; rendered once the test knows where identifiers start.
enum class Event { Made, Copied, Destroyed };
struct Line {
    Event event;
    std::int32_t idOffset;
};

std::string render(const std::vector<Line>& lines, std::int32_t base) {
    std::string text;
    for (const Line& line : lines) {
        const std::int32_t id = base + line.idOffset;
        switch (line.event) {
        case Event::Made:
            text += ctorLine(id);
            break;
        case Event::Copied:
            text += copyLine(id);
            break;
        case Event::Destroyed:
            text += dtorLine(id);
            break;
        }
    }
    return text;
}

// What an owner holds after the operation: nothing, or the Fred with this
// identifier (counted as a Line's is).
using Held = std::optional<std::int32_t>;
constexpr Held nothing = std::nullopt;

std::string traceOfDestroyingOwnerOf(const Held& held, std::int32_t base) {
    return held ? dtorLine(base + *held) : "";
}

template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// reset() on every kind of owner with every kind of argument. The owner's own
// Fred, if any, is made first; a new argument is made just before the call.
enum class ResetArgument { Null, NewFred, FredAlreadyHeld };
struct ResetCase {
    const char* name;
    bool ownerHoldsAFred;
    ResetArgument argument;
    std::vector<Line> trace; // of the reset statement, its argument included
    Held heldAfter;
};

Fred* resetArgument(ResetArgument argument, Fred* held) {
    switch (argument) {
    case ResetArgument::Null:
        break;
    case ResetArgument::NewFred:
        return new Fred;
    case ResetArgument::FredAlreadyHeld:
        return held;
    }
    return nullptr;
}

// GoogleTest prints a case by its name, not its bytes.
void PrintTo(const ResetCase& row, std::ostream* out) { *out << row.name; }

class FredPtrResetTest : public FredPtrTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(FredPtrResetTest, TracesAndHoldsAsExpected) {
    const ResetCase& row = GetParam();
    std::optional<FredPtr> owner(std::in_place, row.ownerHoldsAFred ? new Fred : nullptr);
    Fred* const held = row.ownerHoldsAFred ? owner->operator->() : nullptr;
    trace.take();

    FredPtr& result = owner->reset(resetArgument(row.argument, held));

    EXPECT_EQ(&result, &*owner);
    EXPECT_EQ(trace.take(), render(row.trace, base));
    EXPECT_EQ(traceOfDestroying(owner), traceOfDestroyingOwnerOf(row.heldAfter, base))
        << "what the owner holds afterwards, destroyed exactly once";
}

INSTANTIATE_TEST_SUITE_P(
    EveryOwnerAndArgument, FredPtrResetTest,
    ::testing::Values(
        ResetCase{"EmptyWithNull", false, ResetArgument::Null, {}, nothing},
        ResetCase{"EmptyWithNewFred", false, ResetArgument::NewFred, {{Event::Made, 0}}, 0},
        ResetCase{"HoldingWithNull", true, ResetArgument::Null, {{Event::Destroyed, 0}}, nothing},
        // The argument is made before the call, so its line comes first.
        ResetCase{"HoldingWithNewFred",
                  true,
                  ResetArgument::NewFred,
                  {{Event::Made, 1}, {Event::Destroyed, 0}},
                  1},
        // Destroying it would leave the owner dangling; it is kept instead.
        ResetCase{"HoldingWithTheFredItHolds", true, ResetArgument::FredAlreadyHeld, {}, 0}),
    caseName<ResetCase>);

// Copy assignment for every kind of target and source. The target's Fred, if
// any, is made first, then the source's.
enum class Source { Empty, HoldingAFred, TheTargetItself };
struct AssignmentCase {
    const char* name;
    bool targetHoldsAFred;
    Source source;
    std::vector<Line> trace;
    Held targetAfter;
    Held sourceAfter; // for a source other than the target
};

void PrintTo(const AssignmentCase& row, std::ostream* out) { *out << row.name; }

class FredPtrAssignmentTest : public FredPtrTest,
                              public ::testing::WithParamInterface<AssignmentCase> {};

TEST_P(FredPtrAssignmentTest, TracesAndHoldsAsExpected) {
    const AssignmentCase& row = GetParam();
    std::optional<FredPtr> target(std::in_place, row.targetHoldsAFred ? new Fred : nullptr);
    std::optional<FredPtr> other(std::in_place,
                                 row.source == Source::HoldingAFred ? new Fred : nullptr);
    const FredPtr& source = row.source == Source::TheTargetItself ? *target : *other;
    trace.take();

    FredPtr& result = (*target = source);

    EXPECT_EQ(&result, &*target);
    EXPECT_EQ(trace.take(), render(row.trace, base));
    EXPECT_EQ(traceOfDestroying(target), traceOfDestroyingOwnerOf(row.targetAfter, base));
    EXPECT_EQ(traceOfDestroying(other), traceOfDestroyingOwnerOf(row.sourceAfter, base))
        << "the source is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    EveryTargetAndSource, FredPtrAssignmentTest,
    ::testing::Values(
        AssignmentCase{"EmptyFromEmpty", false, Source::Empty, {}, nothing, nothing},
        AssignmentCase{"EmptyFromHolding", false, Source::HoldingAFred, {{Event::Copied, 1}}, 1, 0},
        AssignmentCase{"EmptyFromItself", false, Source::TheTargetItself, {}, nothing, nothing},
        AssignmentCase{
            "HoldingFromEmpty", true, Source::Empty, {{Event::Destroyed, 0}}, nothing, nothing},
        // The old object goes before the copy is made.
        AssignmentCase{"HoldingFromHolding",
                       true,
                       Source::HoldingAFred,
                       {{Event::Destroyed, 0}, {Event::Copied, 2}},
                       2,
                       1},
        AssignmentCase{"HoldingFromItself", true, Source::TheTargetItself, {}, 0, nothing}),
    caseName<AssignmentCase>);

TEST_F(FredPtrTest, DestroyingAnOwnerDestroysWhatItOwns) {
    {
        const FredPtr owner(new Fred);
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

TEST_F(FredPtrTest, ReleaseHandsTheObjectBackAndLeavesTheOwnerEmpty) {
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
    delete released;
    EXPECT_EQ(trace.take(), dtorLine(base));
}

TEST_F(FredPtrTest, CopyConstructionCopiesTheOwnedObject) {
    const FredPtr source(new Fred);
    const Fred* const original = source.operator->();
    trace.take();

    const FredPtr first(source);
    const FredPtr second(source);

    EXPECT_EQ(trace.take(), copyLine(base + 1) + copyLine(base + 2));
    EXPECT_EQ(first->id(), base + 1);
    EXPECT_EQ(second->id(), base + 2);
    EXPECT_EQ(source.operator->(), original);
    EXPECT_EQ(source->id(), base);
}

// FredPtr has no move operations, so a move falls back to the deep copy, which
// the trace shows, and the source keeps its own Fred.
TEST_F(FredPtrTest, WithoutMovesAMoveUsesTheCopyConstructorAndCopyAssignment) {
    std::optional<FredPtr> source(std::in_place, new Fred);
    std::optional<FredPtr> target(std::in_place, new Fred);
    trace.take();

    // NOLINTNEXTLINE(performance-move-const-arg): that the move copies is the point.
    std::optional<FredPtr> moved(std::move(*source));
    EXPECT_EQ(trace.take(), copyLine(base + 2));
    // NOLINTNEXTLINE(performance-move-const-arg)
    *target = std::move(*source);
    EXPECT_EQ(trace.take(), dtorLine(base + 1) + copyLine(base + 3));

    // NOLINTNEXTLINE(bugprone-use-after-move): the source is as it was.
    EXPECT_EQ(traceOfDestroying(source), dtorLine(base));
    EXPECT_EQ(traceOfDestroying(moved), dtorLine(base + 2));
    EXPECT_EQ(traceOfDestroying(target), dtorLine(base + 3));
}

TEST_F(FredPtrTest, CopyOfAnEmptyOwnerIsEmpty) {
    const FredPtr source(nullptr);
    std::optional<FredPtr> copy(source);

    EXPECT_EQ(trace.take(), "");
    EXPECT_EQ(traceOfDestroying(copy), "");
}

TEST_F(FredPtrTest, FailedCopyConstructionLeavesTheSourceIntact) {
    const FredPtr source(new Fred);
    trace.take();

    EXPECT_THROW(
        {
            fredptr::test::failNextAllocation();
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
                fredptr::test::failNextAllocation();
                target = source;
            },
            std::bad_alloc);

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
constexpr const char* failedCheck = "FredPtr\\.cpp:[0-9]+.*Assertion .m_ptr != 0. failed";
#endif

TEST_F(FredPtrDeathTest, ArrowOnAnEmptyOwnerAborts) {
    const FredPtr empty(nullptr);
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
    static_cast<void>(std::remove(path.c_str())); // there may be none to remove
    const FredPtr empty(nullptr);

    EXPECT_DEATH(
        {
            if (std::freopen(path.c_str(), "w", stdout) == nullptr) {
                std::_Exit(2);
            }
            const FredPtr owner(new Fred);
            owner->service();
            empty->service();
        },
        failedCheck);

    std::ostringstream written;
    written << std::ifstream(path).rdbuf();
    EXPECT_EQ(written.str(), ctorLine(base) + serviceLine(base));
    EXPECT_EQ(std::remove(path.c_str()), 0);
}

} // namespace
