#pragma once

// The tower layout string: a city's towers as records "id:name:x:y:z", each ended by ']',
// coordinates with exactly one decimal and '.' as the decimal point on every locale. The home
// city writes one record per tower it places; both 3D scenes rebuild towers from a layout when
// they start.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Math.h"

namespace tarn {

class Engine;
class Object;

// The one placeable tower kind: the only name the reading rule builds.
inline constexpr std::string_view kTowerRecordName = "Tower01(Clone)";

// A coordinate as the layout writes it: fixed point, one decimal, rounded ("12.3", "-3.0").
std::string LayoutNumber(float value);

// One record, ']' included: "id:name:x:y:z]".
std::string TowerRecord(std::int32_t instanceId, std::string_view name, Vec3 position);

// The towers a layout lists, in its order. Skipped without a word: empty pieces, pieces
// without exactly five ':'-separated fields, coordinates that are not finite decimal numbers,
// and names other than the placeable kind. The first field is never read.
std::vector<Vec3> TowerLayoutPositions(std::string_view layout);

// Clones `towerTemplate` at every position the layout lists, identity rotation; returns how
// many were built.
std::int32_t BuildTowersFromLayout(Engine& engine, std::string_view layout,
                                   const Object& towerTemplate);

}  // namespace tarn
