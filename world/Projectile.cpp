/*
 * Clones a projectile, turns it, then pushes it; the turn must come first because the force
 * follows the clone's forward direction, and a clone lacking a body or effect skips that step.
 */
#include "world/Projectile.h"

#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/ProjectileEffect.h"

namespace tarn {

void FireProjectile(Engine& engine, const Object& projectile, Vec3 muzzle, Vec3 aimAt,
                    Vec3 impactNormal, float force) {
    Object& shot = engine.instantiate(projectile, muzzle, Quat::identity());
    shot.lookAt(aimAt);
    if (auto* body = shot.getComponent<Rigidbody>()) {
        body->addForce(shot.forward() * force);
    }
    if (auto* effect = shot.getComponent<ProjectileEffect>()) {
        effect->impactNormal = impactNormal;
    }
}

}  // namespace tarn
