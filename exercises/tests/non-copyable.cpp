// A non-copyable FredPtr: no copy compiles, and everything else an owner does is
// as FredPtr's contract says, which its own tests cannot check here since they copy.
#include "Fred.h"
#include "FredPtr.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

static_assert(!std::is_copy_constructible_v<FredPtr>, "a copy of an owner must not compile");
static_assert(!std::is_copy_assignable_v<FredPtr>, "a copy assignment must not compile");

TEST(NonCopyableTest, AnOwnerStillOwnsResetsAndReleases) {
    FredPtr owner(new Fred);
    const int held = owner->id();
    EXPECT_EQ((*owner).id(), held);
    owner.reset(new Fred);
    EXPECT_NE(owner->id(), held);
    delete owner.release();
}

TEST(NonCopyableTest, DestroyingAnOwnerDestroysWhatItOwnsOnce) {
    TraceCapture trace;
    const std::int32_t base = Fred::nextId();
    { const FredPtr owner(new Fred); }
    { const FredPtr empty(nullptr); }
    EXPECT_EQ(trace.take(), ctorLine(base) + dtorLine(base));
}

// reset on an empty owner and on one that holds a Fred, with null, a new Fred and
// the Fred it holds already: whether it destroys what was held, and what the
// owner holds after it.
TEST(NonCopyableTest, ResetDestroysWhatWasHeldButNeverTheFredItIsGiven) {
    enum class Given { Null, NewFred, TheFredHeld };
    struct Case {
        const char* name;
        bool holding;
        Given given;
        bool destroysWhatWasHeld;
    };
    const Case cases[] = {
        {"EmptyWithNull", false, Given::Null, false},
        {"EmptyWithNewFred", false, Given::NewFred, false},
        {"HoldingWithNull", true, Given::Null, true},
        {"HoldingWithNewFred", true, Given::NewFred, true},
        {"HoldingWithTheFredItHolds", true, Given::TheFredHeld, false},
    };
    TraceCapture trace;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FredPtr owner(row.holding ? new Fred : nullptr);
        Fred* const held = row.holding ? owner.operator->() : nullptr;
        const std::int32_t heldId = row.holding ? held->id() : -1;
        Fred* const given = row.given == Given::NewFred ? new Fred : nullptr;
        Fred* const expected = row.given == Given::TheFredHeld ? held : given;
        trace.take();

        owner.reset(expected);

        EXPECT_EQ(trace.take(), row.destroysWhatWasHeld ? dtorLine(heldId) : "");
        Fred* const after = owner.release();
        EXPECT_EQ(after, expected) << "what the owner holds after the reset";
        if (!HasFailure()) { // else it may be destroyed already
            delete after;
        }
        trace.take();
    }
}

// Without the check an empty owner's Fred is read at null: a crash, not the
// contract's one-line report.
TEST(NonCopyableDeathTest, DereferencingAnEmptyOwnerFailsItsCheck) {
    const FredPtr empty(nullptr);
    EXPECT_DEATH(empty->service(), "FredPtr\\.cpp:[0-9]+.*Assertion .* failed");
    EXPECT_DEATH((*empty).service(), "FredPtr\\.cpp:[0-9]+.*Assertion .* failed");
}
