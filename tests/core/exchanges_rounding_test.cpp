#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"

namespace tarn {
namespace {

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

// The charge itself is the protocol's rule (tests/protocol/rules_test.cpp); the store hands it
// its figures.
TEST(LeaveCharge, ComesFromTheStoresGoldBloodAndRaidCounters) {
    DataBase store;
    store.meMoney = 2000;
    store.intEarnGold = 350;
    store.meBlood = 9;
    store.intBlood = 7;
    const LeaveCharge charge = LeaveChargeOf(store);
    EXPECT_EQ(charge.gold, 600);
    EXPECT_EQ(charge.blood, 7);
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
