/*
 * Integer arithmetic for balances, shares and charges, written as pure functions of their
 * arguments. Sums and differences that could leave the 32-bit range are taken in 64 bits and
 * clamped, or in unsigned arithmetic where wrapping is wanted. Fractional amounts pass through
 * roundHalfEven, on which the share and leave functions rest.
 */
#include "protocol/Rules.h"

#include <algorithm>
#include <cmath>

namespace tarn::protocol {

std::int32_t roundHalfEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    double whole = std::floor(value);
    const double fraction = value - whole;
    // On an exact half the floor is kept if it is even and raised if it is odd. For -2.5 the floor
    // is -3, which is odd, so the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    // Both range checks must precede the cast, since converting a double outside the target's
    // range is undefined. Infinities end here as well.
    if (whole <= static_cast<double>(kInt32Min)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (whole >= static_cast<double>(kInt32Max)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(whole);
}

std::int32_t receivable(std::int64_t amount, std::int64_t balance) {
    // A balance of 2147483000 has room for 647, so an amount of 1000 gives 647. A negative balance
    // has more room than a 32-bit figure holds, hence the upper clamp.
    const std::int64_t room = kInt32Max - std::min(balance, kInt32Max);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::min(amount, room), 0, kInt32Max));
}

std::int32_t payable(std::int64_t amount, std::int64_t balance) {
    // Room is measured down to the lowest 32-bit value, not to zero, so a balance of 100 can pay
    // 500 and end at -400.
    const std::int64_t room = std::max(balance, kInt32Min) - kInt32Min;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::min(amount, room), 0, kInt32Max));
}

std::int32_t transferable(std::int64_t amount, std::int64_t payer, std::int64_t payee) {
    return std::min(payable(amount, payer), receivable(amount, payee));
}

std::int32_t addBounded(std::int64_t balance, std::int64_t amount) {
    return static_cast<std::int32_t>(std::clamp(balance + amount, kInt32Min, kInt32Max));
}

std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    // Unsigned addition wraps by definition, whereas signed overflow is undefined: 2147483647 + 1
    // gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t subtractWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t raiderShare(std::int32_t amount) {
    // The product must be rounded to float before it widens. For 5 the float is exactly 3.5, a tie
    // that goes to 4; the same factor multiplied in double stays just below 3.5 and would give 3.
    const float kept = static_cast<float>(amount) * 0.7f;
    return roundHalfEven(kept);
}

std::int32_t bossShare(std::int32_t amount) {
    // Taken as the remainder, not as a rounded 30 percent, so the two shares add up to the amount:
    // 5 splits into 4 and 1.
    return static_cast<std::int32_t>(std::int64_t{amount} - raiderShare(amount));
}

std::int32_t leaveGoldMinimum(std::int32_t gold) {
    if (gold <= 0) {
        return kLeaveGoldWithoutGold;
    }
    return roundHalfEven(static_cast<double>(gold) * 0.3);
}

LeaveCharge leaveCharge(std::int32_t gold, std::int32_t blood, std::int32_t earned,
                        std::int32_t spent) {
    LeaveCharge charge;
    // With 1000 gold and 450 earned the charge is max(450, 300) = 450. Without gold it is the flat
    // 200, whatever was earned.
    charge.gold = gold <= 0 ? kLeaveGoldWithoutGold : std::max(earned, leaveGoldMinimum(gold));
    // Below 6 blood the charge is 2 and `spent` does not count; from 6 up it is at least 5.
    charge.blood = blood < 6 ? 2 : std::max(spent, 5);
    return charge;
}

}  // namespace tarn::protocol
