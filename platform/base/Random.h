#pragma once

// The engine's random numbers: seeded, and the same sequence for a seed on every platform and
// standard library, so that a recorded run replays exactly.

#include <cstdint>
#include <random>

namespace tarn {

// Uniform random numbers on std::mt19937. The engine of std::mt19937 is fully specified by the
// standard, and the mapping to floats and ranges is done here by hand, so a seed gives the same
// sequence with every standard library (replays and tests rely on it).
class Random {
  public:
    explicit Random(std::uint32_t seed = std::random_device{}());

    void seed(std::uint32_t seed);

    // Uniform in [0, 1], both ends included (a 24-bit grid, exact in a float).
    float value();
    // Uniform in [min, max], both ends included; the bounds may come in either order.
    float range(float min, float max);
    // Uniform integer in [min, maxExclusive). Returns min when the range is empty; when
    // maxExclusive < min the range is (maxExclusive, min], mirrored.
    int range(int min, int maxExclusive);

  private:
    std::mt19937 engine_;
};

}  // namespace tarn
