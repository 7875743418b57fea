/*
 * Rounds doubles to 32-bit integers, clamping at the ends of the range, and does 32-bit sums
 * modulo 2^32.
 */
#include "core/Rounding.h"

#include <cmath>
#include <limits>

namespace tarn {

std::int32_t RoundHalfEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    double whole = std::floor(value);
    const double fraction = value - whole;
    // An exact half goes to the even neighbour: -2.5 has whole -3 and fraction 0.5, and -3 is odd,
    // so it becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, because converting an out-of-range double is undefined.
    if (whole <= kMin) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (whole >= kMax) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(whole);
}

std::int32_t AddWrapping(std::int32_t a, std::int32_t b) {
    // Unsigned arithmetic wraps where signed overflow is undefined: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t SubtractWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace tarn
