#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/Rounding.h"

namespace tarn {
namespace {

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const struct {
        double value;
        std::int32_t rounded;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {2.4999999, 2},
        {2.5000001, 3},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-2.6, -3},
        {7.0, 7},
        {3e10, std::numeric_limits<std::int32_t>::max()},
        {-3e10, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    }
}

// The won report keeps 70 % when the raider has a boss, computed in single precision: 45 gives
// 31.5f, hence 32, where a double product (31.4999…) would give 31.
TEST(WonReport, BossShareIsASinglePrecisionProductRoundedHalfToEven) {
    const struct {
        std::int32_t earned;
        std::int32_t kept;
    } cases[] = {{350, 245}, {200, 140}, {5, 4}, {45, 32}, {325, 228}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        DataBase store;
        store.meBossID = "u3";
        store.meMoney = 1000;
        store.intEarnGold = c.earned;
        ASSERT_EQ(ApplyWonReport(store, "ok"), ExchangeOutcome::Accepted);
        EXPECT_EQ(store.meMoney, 1000 + c.kept) << "earned " << c.earned;
    }
}

// The early leave takes 30 % of the gold in double precision: 95 gives exactly 28.5, hence 28,
// where a single-precision product (28.500002) would give 29.
TEST(LeaveCharge, GoldAndBloodChargeTable) {
    const struct {
        std::int32_t meMoney, intEarnGold, meBlood, intBlood;
        std::int32_t gold, blood;
    } cases[] = {
        {1000, 0, 9, 0, 300, 5},  {5, 0, 9, 0, 2, 5},        {15, 0, 9, 0, 4, 5},
        {1005, 0, 9, 0, 302, 5},  {95, 0, 9, 0, 28, 5},      {0, 350, 9, 0, 200, 5},
        {-40, 0, 9, 0, 200, 5},   {1000, 350, 9, 0, 350, 5}, {2000, 350, 9, 0, 600, 5},
        {1000, 0, 5, 8, 300, 2},  {1000, 0, 6, 0, 300, 5},   {1000, 0, 9, 7, 300, 7},
        {1000, 0, -3, 0, 300, 2},
    };
    for (const auto& c : cases) {
        DataBase store;
        store.meMoney = c.meMoney;
        store.intEarnGold = c.intEarnGold;
        store.meBlood = c.meBlood;
        store.intBlood = c.intBlood;
        const LeaveCharge charge = LeaveChargeOf(store);
        EXPECT_EQ(charge.gold, c.gold)
            << "meMoney " << c.meMoney << " intEarnGold " << c.intEarnGold;
        EXPECT_EQ(charge.blood, c.blood) << "meBlood " << c.meBlood << " intBlood " << c.intBlood;
    }
}

// Server figures near the 32-bit limit wrap as the game's counters do, instead of overflowing.
TEST(StoreArithmetic, AmountsNearTheLimitWrapAround) {
    DataBase store;
    store.meMoney = std::numeric_limits<std::int32_t>::max();
    ASSERT_EQ(ApplyBrotherMoney(store, "0:1").outcome, ExchangeOutcome::Accepted);
    EXPECT_EQ(store.meMoney, std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace tarn
