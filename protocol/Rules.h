#pragma once

// The arithmetic on gold and blood that the client and the service both apply. Every figure on
// the wire is a 32-bit signed integer; fractional amounts are rounded to the nearest integer,
// ties going to the even one.

#include <cstdint>
#include <limits>

namespace tarn::protocol {

inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr bool fitsInt32(std::int64_t value) {
    return value >= kInt32Min && value <= kInt32Max;
}

// Nearest 32-bit integer to `value`, a tie going to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). A single-precision product passes in unchanged: float widens to double exactly.
// Values beyond the 32-bit range saturate at its ends; NaN gives 0.
std::int32_t roundHalfEven(double value);

// Every balance of gold and blood is a 32-bit figure. Gold that moves from one player to another
// moves only as far as both balances stay inside that range, so that what one side loses is
// exactly what the other gains: nothing is clamped on one side only.
//
// Of `amount` (0 or more), what a balance can take, and what a balance can give; both are 32-bit
// figures themselves, and 0 when `amount` is 0 or less.
std::int32_t receivable(std::int64_t amount, std::int64_t balance);
std::int32_t payable(std::int64_t amount, std::int64_t balance);
// What of `amount` can move from the payer's balance to the payee's.
std::int32_t transferable(std::int64_t amount, std::int64_t payer, std::int64_t payee);
// A balance with an amount added that comes from no other player (a registration, a video, blood
// won back): held inside the 32-bit range.
std::int32_t addBounded(std::int64_t balance, std::int64_t amount);

// a + b and a - b with 32-bit wrap-around (the client's counters).
std::int32_t addWrapping(std::int32_t a, std::int32_t b);
std::int32_t subtractWrapping(std::int32_t a, std::int32_t b);

// What a player with a boss keeps of won gold: amount x 0.7 as a single-precision product,
// rounded half to even. The boss gets the rest.
std::int32_t raiderShare(std::int32_t amount);
std::int32_t bossShare(std::int32_t amount);

// The least gold an early leave costs: 200 with no gold (0 or less), else gold x 0.3 rounded.
inline constexpr std::int32_t kLeaveGoldWithoutGold = 200;
std::int32_t leaveGoldMinimum(std::int32_t gold);
// The charge for leaving a raid still under way, from the raider's gold and blood and what the
// raid has earned and spent so far.
struct LeaveCharge {
    std::int32_t gold = 0;   // max(earned, leaveGoldMinimum(gold))
    std::int32_t blood = 0;  // 2 with fewer than 6 blood; else max(spent, 5)
};
LeaveCharge leaveCharge(std::int32_t gold, std::int32_t blood, std::int32_t earned,
                        std::int32_t spent);

}  // namespace tarn::protocol
