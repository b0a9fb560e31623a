/*
 * Checks takeIdentifier on a local counter, which can start near the 32-bit maximum without any
 * Fred being made.
 */
#include "Identifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using fredptr::takeIdentifier;

constexpr std::int32_t maxId = std::numeric_limits<std::int32_t>::max();

TEST(IdentifierTest, HandsOutTheCounterAndAdvancesIt) {
    std::int32_t nextId = 0;
    EXPECT_EQ(takeIdentifier(nextId), 0);
    EXPECT_EQ(takeIdentifier(nextId), 1);
    EXPECT_EQ(nextId, 2);
}

TEST(IdentifierTest, LastIdentifierHandedOutIsOneBelowTheMaximum) {
    std::int32_t nextId = maxId - 1;
    EXPECT_EQ(takeIdentifier(nextId), maxId - 1);
    EXPECT_EQ(nextId, maxId);
}

TEST(IdentifierDeathTest, TakingOneMoreStopsOnTheGuard) {
    // The counter may rest at the maximum, but advancing it from there would overflow a signed
    // integer.
    std::int32_t nextId = maxId;
    EXPECT_DEATH(takeIdentifier(nextId), "Fred identifiers exhausted");
}

} // namespace
