// A non-copyable FredPtr: no copy compiles, and owning still works as before.
#include "Fred.h"
#include "FredPtr.h"

#include <gtest/gtest.h>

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
