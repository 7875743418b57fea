#include "platform/base/Random.h"

#include <algorithm>

namespace tarn {

namespace {
constexpr std::uint32_t kFloatSteps = (1u << 24) - 1;  // 24 bits: every step exact in a float
}

Random::Random(std::uint32_t seed) : engine_(seed) {}

void Random::seed(std::uint32_t seed) {
    engine_.seed(seed);
}

float Random::value() {
    const std::uint32_t bits = static_cast<std::uint32_t>(engine_()) >> 8;
    return static_cast<float>(bits) / static_cast<float>(kFloatSteps);
}

float Random::range(float min, float max) {
    const float t = value();
    const float result = min + (max - min) * t;
    // Rounding may step just past an end; the ends are part of the range, nothing beyond them.
    return std::clamp(result, std::min(min, max), std::max(min, max));
}

int Random::range(int min, int maxExclusive) {
    if (maxExclusive == min) {
        return min;
    }
    const bool mirrored = maxExclusive < min;
    const std::int64_t low = mirrored ? static_cast<std::int64_t>(maxExclusive) + 1 : min;
    const std::int64_t high = mirrored ? static_cast<std::int64_t>(min) + 1 : maxExclusive;
    const std::uint64_t span = static_cast<std::uint64_t>(high - low);  // 1 .. 2^32 - 1
    // Rejection keeps every value equally likely (no modulo bias).
    const std::uint64_t limit = (std::uint64_t{1} << 32) / span * span;
    std::uint64_t draw = 0;
    do {
        draw = static_cast<std::uint32_t>(engine_());
    } while (draw >= limit);
    return static_cast<int>(low + static_cast<std::int64_t>(draw % span));
}

}  // namespace tarn
