// The tower layout reading rule: any bytes as a layout string. Whatever it reads must be finite
// and must read back the same once written again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "world/TowerLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view layout(reinterpret_cast<const char*>(data), size);
    const auto positions = tarn::TowerLayoutPositions(layout);
    std::string written;
    for (const tarn::Vec3& p : positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            __builtin_trap();
        }
        written += tarn::TowerRecord(-1, tarn::kTowerRecordName, p);
    }
    const auto again = tarn::TowerLayoutPositions(written);
    if (again.size() != positions.size()) {
        __builtin_trap();  // a record the game writes must read back
    }
    return 0;
}
