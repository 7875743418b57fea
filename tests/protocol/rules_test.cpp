// The arithmetic both sides apply to gold and blood, one table per rule.

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "protocol/Rules.h"

namespace tarn::protocol {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const struct {
        double value;
        std::int32_t rounded;
    } cases[] = {
        {0.5, 0},     {1.5, 2},       {2.5, 2},
        {3.5, 4},     {2.4999999, 2}, {2.5000001, 3},
        {-0.5, 0},    {-1.5, -2},     {-2.5, -2},
        {-2.6, -3},   {7.0, 7},       {1005 * 0.3, 302},
        {3e10, kMax}, {-3e10, kMin},  {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
    }
}

TEST(Wrapping, SumsWrapAroundAtTheBounds) {
    EXPECT_EQ(addWrapping(kMax, 1), kMin);
    EXPECT_EQ(subtractWrapping(kMin, 1), kMax);
    EXPECT_EQ(addWrapping(-5, 3), -2);
}

// A payment between players is what the payer can give and the payee can take, so that one
// side loses exactly what the other gains, inside the 32-bit range.
TEST(Transfers, MoveOnlyWhatBothBalancesCanHold) {
    const struct {
        std::int64_t amount, payer, payee;
        std::int32_t moved;
    } cases[] = {
        {300, 1000, 1000, 300},
        {0, 1000, 1000, 0},
        {-5, 1000, 1000, 0},
        {300, -100, 1000, 300},  // a leave may take the payer below zero
        {300, kMin + 100, 1000, 100},
        {300, kMin, 1000, 0},
        {300, 1000, kMax - 10, 10},
        {300, 1000, kMax, 0},
        {300, kMin + 50, kMax - 20, 20},
        {std::int64_t{5} << 32, kMax, kMin, kMax},  // the amount itself is a 32-bit figure
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferable(c.amount, c.payer, c.payee), c.moved)
            << c.amount << " from " << c.payer << " to " << c.payee;
    }
    EXPECT_EQ(receivable(300, kMax - 10), 10);
    EXPECT_EQ(receivable(300, std::int64_t{kMax} + 5), 0);  // a balance already past the top
    EXPECT_EQ(payable(300, kMin + 7), 7);
    EXPECT_EQ(payable(300, std::int64_t{kMin} - 5), 0);
}

TEST(Transfers, AmountsFromNoOtherPlayerStopAtTheBounds) {
    EXPECT_EQ(addBounded(1000, 300), 1300);
    EXPECT_EQ(addBounded(kMax - 100, 300), kMax);
    EXPECT_EQ(addBounded(kMin, -1), kMin);
}

// With a boss the raider keeps amount x 0.7 as a single-precision product, ties to even: 45
// gives 31.5f, hence 32, where a double product (31.4999...) would give 31. The boss gets the
// rest, so the two shares always add up to the amount.
TEST(Shares, RaiderKeepsASinglePrecisionSeventyPercentAndTheBossTheRest) {
    const struct {
        std::int32_t amount, kept;
    } cases[] = {{350, 245}, {200, 140}, {5, 4}, {45, 32}, {325, 228},        {550, 385},
                 {750, 525}, {0, 0},     {1, 1}, {2, 1},   {kMax, 1503238528}};
    for (const auto& c : cases) {
        EXPECT_EQ(raiderShare(c.amount), c.kept) << c.amount;
        EXPECT_EQ(std::int64_t{raiderShare(c.amount)} + bossShare(c.amount), c.amount) << c.amount;
    }
}

// The early leave takes 30 % of the gold in double precision: 95 gives exactly 28.5, hence 28,
// where a single-precision product (28.500002) would give 29.
TEST(LeaveCharge, GoldAndBloodChargeTable) {
    const struct {
        std::int32_t gold, earned, blood, spent;
        std::int32_t chargedGold, chargedBlood;
    } cases[] = {
        {1000, 0, 9, 0, 300, 5},   {5, 0, 9, 0, 2, 5},
        {15, 0, 9, 0, 4, 5},       {1005, 0, 9, 0, 302, 5},
        {95, 0, 9, 0, 28, 5},      {0, 350, 9, 0, 200, 5},
        {-40, 0, 9, 0, 200, 5},    {1000, 350, 9, 0, 350, 5},
        {2000, 350, 9, 0, 600, 5}, {1000, 0, 5, 8, 300, 2},
        {1000, 0, 6, 0, 300, 5},   {1000, 0, 9, 7, 300, 7},
        {1000, 0, -3, 0, 300, 2},  {kMax, 0, 9, 0, 644245094, 5},
    };
    for (const auto& c : cases) {
        const LeaveCharge charge = leaveCharge(c.gold, c.blood, c.earned, c.spent);
        EXPECT_EQ(charge.gold, c.chargedGold) << "gold " << c.gold << " earned " << c.earned;
        EXPECT_EQ(charge.blood, c.chargedBlood) << "blood " << c.blood << " spent " << c.spent;
    }
    EXPECT_EQ(leaveGoldMinimum(0), 200);
    EXPECT_EQ(leaveGoldMinimum(1000), 300);
}

}  // namespace
}  // namespace tarn::protocol
