/*
 * Checks how Fred numbers and traces itself: construction and copying each take the next
 * identifier, and every event writes one line that is flushed at once. The fixture captures
 * std::cout and reads the counter first, so both identifiers and lines are compared relative to
 * base.
 */
#include "Fred.h"

#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

static_assert(sizeof(Fred) == sizeof(std::int32_t), "an identifier is all a Fred holds");
static_assert(std::is_copy_constructible_v<Fred>);
static_assert(!std::is_copy_assignable_v<Fred>);
static_assert(!std::is_polymorphic_v<Fred>);

namespace {

// Identifiers are taken relative to the counter at the start of each test, so
// the tests do not depend on their order.
class FredTest : public ::testing::Test {
protected:
    TraceCapture trace;
    const std::int32_t base = Fred::nextId();
};

TEST_F(FredTest, DefaultConstructionTakesIdentifiersInOrder) {
    const Fred first;
    const Fred second;

    EXPECT_EQ(first.id(), base);
    EXPECT_EQ(second.id(), base + 1);
    EXPECT_EQ(Fred::nextId(), base + 2);
    EXPECT_EQ(trace.take(), ctorLine(base) + ctorLine(base + 1));
}

TEST_F(FredTest, CopyTakesAFreshIdentifierAndLeavesTheSourceAlone) {
    const Fred source;
    trace.take();

    const Fred copy(source);

    EXPECT_EQ(copy.id(), base + 1);
    EXPECT_EQ(source.id(), base);
    EXPECT_EQ(trace.take(), copyLine(base + 1));
}

TEST_F(FredTest, DestructionTracesItsOwnIdentifierAndNeverReusesIt) {
    // Built in place, so no copy takes an identifier, and each Fred can be destroyed on its own
    // with reset().
    std::optional<Fred> first(std::in_place);
    std::optional<Fred> second(std::in_place);
    std::optional<Fred> third(std::in_place);
    trace.take();

    third.reset();
    EXPECT_EQ(trace.take(), dtorLine(base + 2));

    const Fred next;
    // The counter moves on although base + 2 has just been freed.
    EXPECT_EQ(next.id(), base + 3);
}

TEST_F(FredTest, ServiceTracesOneLinePerCallAndKeepsTheIdentifier) {
    const Fred fred;
    trace.take();

    fred.service();
    fred.service();
    fred.service();

    EXPECT_EQ(fred.id(), base);
    EXPECT_EQ(trace.take(), serviceLine(base) + serviceLine(base) + serviceLine(base));
}

// Each line reaches the console the moment it is complete: a flush follows
// every line, and nothing else.
TEST_F(FredTest, EachTraceLineIsFlushedTheMomentItIsComplete) {
    {
        const Fred original;
        const Fred copy(original);
        original.service();
    }

    // Running totals of the line lengths. With base 0 the lines have 16, 21, 21, 16 and 16
    // characters, so the flushes belong at 16, 37, 58, 74 and 90.
    std::vector<std::size_t> expected;
    std::size_t written = 0;
    // The copy's destructor line precedes the original's, as locals are destroyed in reverse
    // order.
    for (const std::string& line : {ctorLine(base), copyLine(base + 1), serviceLine(base),
                                    dtorLine(base + 1), dtorLine(base)}) {
        written += line.size();
        expected.push_back(written);
    }
    EXPECT_EQ(trace.flushedAt(), expected);
}

} // namespace
