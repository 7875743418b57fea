#pragma once

// The game's integer arithmetic on money and blood: fractional amounts rounded to the nearest
// integer with ties going to the even one, and 32-bit sums that wrap around as the game's
// counters always have (a server figure near the limit must not make the client misbehave).

#include <cstdint>

namespace tarn {

// Nearest 32-bit integer to `value`, a tie going to the even neighbour (2.5 → 2, 3.5 → 4,
// -2.5 → -2). A single-precision product passes in unchanged: float widens to double exactly.
// Values beyond the 32-bit range saturate at its ends; NaN gives 0.
std::int32_t RoundHalfEven(double value);

// a + b and a − b with 32-bit wrap-around.
std::int32_t AddWrapping(std::int32_t a, std::int32_t b);
std::int32_t SubtractWrapping(std::int32_t a, std::int32_t b);

}  // namespace tarn
