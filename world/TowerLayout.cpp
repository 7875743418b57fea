#include "world/TowerLayout.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "core/ExchangeFrame.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// std::to_chars and std::from_chars never look at the locale, so a device set to a language
// with a decimal comma still writes and reads "56.8".
std::optional<float> layoutCoordinate(std::string_view text) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string LayoutNumber(float value) {
    std::array<char, 64> buffer{};
    const auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 1);
    if (ec != std::errc()) {
        return "0.0";  // beyond any float's fixed form; cannot happen with 64 characters
    }
    std::string text(buffer.data(), ptr);
    if (text == "-0.0") {
        text = "0.0";  // a tower a hair west of 0 stands at 0.0 like any other
    }
    return text;
}

std::string TowerRecord(std::int32_t instanceId, std::string_view name, Vec3 position) {
    std::string record = std::to_string(instanceId);
    record += ':';
    record += name;
    record += ':';
    record += LayoutNumber(position.x);
    record += ':';
    record += LayoutNumber(position.y);
    record += ':';
    record += LayoutNumber(position.z);
    record += ']';
    return record;
}

std::vector<Vec3> TowerLayoutPositions(std::string_view layout) {
    std::vector<Vec3> towers;
    if (layout.empty()) {
        return towers;
    }
    for (const std::string& piece : SplitText(layout, ']')) {
        if (piece.empty()) {
            continue;
        }
        const std::vector<std::string> fields = SplitText(piece, ':');
        if (fields.size() != 5 || fields[1] != kTowerRecordName) {
            continue;
        }
        const auto x = layoutCoordinate(fields[2]);
        const auto y = layoutCoordinate(fields[3]);
        const auto z = layoutCoordinate(fields[4]);
        if (!x || !y || !z) {
            continue;  // a record the format cannot hold must not stop the scene's start
        }
        towers.push_back({*x, *y, *z});
    }
    return towers;
}

std::int32_t BuildTowersFromLayout(Engine& engine, std::string_view layout,
                                   const Object& towerTemplate) {
    std::int32_t built = 0;
    for (const Vec3 position : TowerLayoutPositions(layout)) {
        engine.instantiate(towerTemplate, position, Quat::identity());
        ++built;
    }
    return built;
}

}  // namespace tarn
