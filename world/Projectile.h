#pragma once

// A fired projectile, as the raider's weapons and the towers fire them.

#include "platform/scene/Math.h"

namespace tarn {

class Engine;
class Object;

// `projectile` cloned at `muzzle` with identity rotation, turned to look at `aimAt`, given
// `force` once along its forward direction (a force over the next physics step, not an
// impulse), and told the surface normal its impact effect will follow.
void FireProjectile(Engine& engine, const Object& projectile, Vec3 muzzle, Vec3 aimAt,
                    Vec3 impactNormal, float force);

}  // namespace tarn
