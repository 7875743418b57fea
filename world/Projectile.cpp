#include "world/Projectile.h"

#include "platform/Engine.h"
#include "platform/ProjectileEffect.h"
#include "platform/Rigidbody.h"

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
