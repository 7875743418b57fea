#pragma once

// The client's names for the protocol's integer arithmetic on money and blood (protocol/Rules.h):
// rounding half to even, and 32-bit sums that wrap around as the game's counters always have.

#include <cstdint>

#include "protocol/Rules.h"

namespace tarn {

inline std::int32_t RoundHalfEven(double value) {
    return protocol::roundHalfEven(value);
}

inline std::int32_t AddWrapping(std::int32_t a, std::int32_t b) {
    return protocol::addWrapping(a, b);
}

inline std::int32_t SubtractWrapping(std::int32_t a, std::int32_t b) {
    return protocol::subtractWrapping(a, b);
}

}  // namespace tarn
