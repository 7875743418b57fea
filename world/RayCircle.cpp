#include "world/RayCircle.h"

#include <string>

#include "core/DataBase.h"
#include "core/SoundMange.h"
#include "platform/Engine.h"
#include "platform/ProjectileEffect.h"
#include "platform/Rigidbody.h"
#include "world/ButtonEvent.h"

namespace tarn {

void FireProjectile(Engine& engine, const Object& projectile, Vec3 muzzle, const RaycastHit& aim,
                    float force) {
    Object& shot = engine.instantiate(projectile, muzzle, Quat::identity());
    shot.lookAt(aim.point);
    if (auto* body = shot.getComponent<Rigidbody>()) {
        body->addForce(shot.forward() * force);
    }
    if (auto* effect = shot.getComponent<ProjectileEffect>()) {
        effect->impactNormal = aim.normal;
    }
}

void ShowBulletCount(const Ref<Label>& txtBullet, std::int32_t intBullet) {
    if (txtBullet) {
        txtBullet->text = std::to_string(intBullet);
    }
}

void RayCircle::fields(FieldVisitor& v) {
    v("player", player);
    v("crossHair", crossHair);
    v("gbProjectile", gbProjectile);
    v("spawnPosition", spawnPosition);
    v("speed", speed);
    v("animator", animator);
    v("interval", interval);
    v("invokeTime", invokeTime);
    v("intBullet", intBullet);
    v("txtBullet", txtBullet);
    v("isAddBull", isAddBull);
}

void RayCircle::start() {
    animator = object().getComponent<Animator>();
    Object* counter = engine().findWithTag("BulletCount");
    txtBullet = counter != nullptr ? counter->getComponent<Label>() : nullptr;
    ShowBulletCount(txtBullet, intBullet);
}

void RayCircle::frame() {
    if (!spawnPosition) {
        return;
    }
    ray = Ray{spawnPosition->position(), spawnPosition->forward()};
    const auto hit = Physics::of(engine()).raycast(ray);
    if (!hit) {
        if (crossHair) {
            crossHair->setRendererEnabled(false);
        }
        return;
    }
    if (crossHair) {
        // A projectile in flight is no target to mark.
        const bool projectile = hit->tag() == "Bullet";
        crossHair->setRendererEnabled(!projectile);
        if (!projectile) {
            crossHair->setPosition(hit->point);
        }
    }
    // At home death plays no part: only the button and a reload under way decide.
    if (ButtonEvent::intDown != 1 || isAddBull) {
        SetAiming(false);
        return;
    }
    if (intBullet == 0) {
        SetAiming(true);
        return;
    }
    const float now = static_cast<float>(engine().time());
    if (!(now - invokeTime > interval)) {
        return;
    }
    invokeTime = now;
    SetAiming(true);
    SoundMange::playAudio("ShotFullAudio");
    if (gbProjectile) {
        FireProjectile(engine(), *gbProjectile, spawnPosition->position(), *hit, speed);
    }
    intBullet -= 1;
    ShowBulletCount(txtBullet, intBullet);
}

void RayCircle::AddBullet() {
    isAddBull = true;
    intBullet = kMagazine;
    if (animator) {
        animator->setBool("AddBulleting", true);
    }
    startRoutine(BulletMange());
}

Routine RayCircle::BulletMange() {
    co_await seconds(kReloadSeconds);
    if (animator) {
        animator->setBool("AddBulleting", false);
    }
    ShowBulletCount(txtBullet, intBullet);
    isAddBull = false;
}

void RayCircle::StartPlay() {
    SoundMange::playAudio("ReloadAudio");
    startRoutine(AgainPlay());
}

Routine RayCircle::AgainPlay() {
    co_await seconds(kBoltSeconds);
    SoundMange::playAudio("ZatvorAudio");
}

void RayCircle::ReloadPlay() {
    SoundMange::playAudio("ReloadAudio");
}

void RayCircle::SetAiming(bool aiming) {
    if (animator) {
        animator->setBool("Aming", aiming);
    }
}

}  // namespace tarn
