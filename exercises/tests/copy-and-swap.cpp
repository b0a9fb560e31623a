// What copy and swap promises beyond FredPtr's contract: assignment gives the
// strong guarantee, one operator assigns by copy and by move, and a move takes
// the Fred, which only a noexcept move lets a growing std::vector do.
#include "FailingAllocation.h"
#include "Fred.h"
#include "FredPtr.h"

#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::is_nothrow_move_constructible_v<FredPtr>,
              "a growing std::vector copies a copyable owner whose move may throw");

TEST(CopyAndSwapTest, AFailedCopyLeavesTheTargetAsItWas) {
    FredPtr target(new Fred);
    const FredPtr source(new Fred);
    const int held = target->id();
    EXPECT_THROW(
        {
            fredptr::test::failNextAllocation();
            target = source;
        },
        std::bad_alloc);
    EXPECT_EQ(target->id(), held);
}

TEST(CopyAndSwapTest, AMoveTakesTheFredItself) {
    FredPtr source(new Fred);
    const int held = source->id();
    FredPtr moved(std::move(source));
    EXPECT_EQ(moved->id(), held);
    FredPtr assigned(new Fred);
    assigned = std::move(moved);
    EXPECT_EQ(assigned->id(), held);
}

TEST(CopyAndSwapTest, AGrowingVectorKeepsItsFreds) {
    std::vector<FredPtr> grown;
    grown.emplace_back(new Fred);
    const int first = grown[0]->id();
    for (int count = 0; count < 8; ++count) {
        grown.emplace_back(new Fred);
    }
    EXPECT_EQ(grown[0]->id(), first) << "the vector copied its Freds as it grew";
}
