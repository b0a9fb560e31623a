// A move of an owner takes its Fred: no Fred is made or copied, and the source is
// left empty, so that only one owner deletes the Fred.
#include "Fred.h"
#include "FredPtr.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <utility>

TEST(MoveTest, AMoveTakesTheFredAndLeavesTheSourceEmpty) {
    TraceCapture trace;
    FredPtr source(new Fred);
    Fred* const held = source.operator->();
    trace.take();

    const FredPtr moved(std::move(source));

    EXPECT_EQ(trace.take(), "") << "a move makes no Fred";
    EXPECT_EQ(moved.operator->(), held) << "the new owner holds the source's Fred";
    // Released, not destroyed: a source that still held the Fred would delete it twice.
    // NOLINTNEXTLINE(bugprone-use-after-move): what a move leaves is the point.
    EXPECT_EQ(source.release(), nullptr) << "the source still holds the Fred it gave";
}

TEST(MoveTest, AMoveOfAnEmptyOwnerIsEmpty) {
    TraceCapture trace;
    FredPtr source(nullptr);

    FredPtr moved(std::move(source));

    EXPECT_EQ(moved.release(), nullptr);
    EXPECT_EQ(trace.take(), "");
}
