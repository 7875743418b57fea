/*
 * Checks that Random repeats its sequence for a given seed and that its ranges keep to their
 * bounds and reach them. The seeds are fixed, so the draws are the same on each run.
 */
#include "platform/base/Random.h"

#include <set>

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Random, SameSeedSameSequenceAcrossInstancesAndReseeds) {
    Random a(1234);
    Random b(99);
    // Reseeding must drop all state left from seed 99, or b would not follow a.
    b.seed(1234);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(a.value(), b.value());
        EXPECT_EQ(a.range(-5, 17), b.range(-5, 17));
        EXPECT_EQ(a.range(-2.5f, 4.0f), b.range(-2.5f, 4.0f));
    }
    // The mapping is ours on top of the standard engine, so these hold with any library.
    Random fixed(5489);
    std::mt19937 engine(5489);
    // The shift keeps 24 of 32 bits, 0 to 16777215, which float holds exactly, so the quotient
    // runs from 0 to 1 with both ends possible.
    EXPECT_EQ(fixed.value(), static_cast<float>(engine() >> 8) / 16777215.0f);
}

TEST(Random, RangesStayWithinTheirBoundsAndReachThem) {
    // With the bounds reversed, the first stays included and the second excluded: 4, 1 gives 2 to
    // 4. Equal bounds give that value.
    const struct {
        int min;
        int maxExclusive;
        int low;
        int high;  // inclusive bounds of what may come out
    } intCases[] = {
        {0, 3, 0, 2}, {-2, 2, -2, 1}, {5, 6, 5, 5}, {7, 7, 7, 7}, {4, 1, 2, 4},
    };
    Random random(42);
    for (const auto& c : intCases) {
        std::set<int> seen;
        for (int i = 0; i < 400; ++i) {
            seen.insert(random.range(c.min, c.maxExclusive));
        }
        EXPECT_EQ(*seen.begin(), c.low) << c.min << ".." << c.maxExclusive;
        EXPECT_EQ(*seen.rbegin(), c.high) << c.min << ".." << c.maxExclusive;
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1));
    }
    // Extreme spans do not overflow.
    for (int i = 0; i < 100; ++i) {
        const int wide =
            random.range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        EXPECT_LT(wide, std::numeric_limits<int>::max());
    }

    const std::pair<float, float> floatCases[] = {
        {0.0f, 1.0f}, {-3.0f, -1.0f}, {2.0f, -2.0f}, {1.5f, 1.5f}};
    for (const auto& [min, max] : floatCases) {
        const float low = std::min(min, max);
        const float high = std::max(min, max);
        // Starting at the opposite ends lets the first draw replace both.
        float seenLow = high;
        float seenHigh = low;
        for (int i = 0; i < 2000; ++i) {
            const float v = random.range(min, max);
            ASSERT_GE(v, low);
            ASSERT_LE(v, high);
            seenLow = std::min(seenLow, v);
            seenHigh = std::max(seenHigh, v);
        }
        // Spread over the range rather than stuck at one end.
        EXPECT_LT(seenLow, low + (high - low) * 0.01f + 1e-6f);
        // The 1e-6 keeps the strict comparison true for 1.5 to 1.5, where the range has no width.
        EXPECT_GT(seenHigh, high - (high - low) * 0.01f - 1e-6f);
    }
}

}  // namespace
}  // namespace tarn
