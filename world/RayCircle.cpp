#include "world/RayCircle.h"

#include <string>

#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/Projectile.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {

void ShowBulletCount(const Ref<Label>& txtBullet, std::int32_t intBullet) {
    if (txtBullet) {
        txtBullet->text = std::to_string(intBullet);
    }
}

void SetPose(const Ref<Animator>& animator, const char* name, bool on) {
    if (animator) {
        animator->setBool(name, on);
    }
}

bool PullTrigger(Engine& engine, const Ref<Animator>& animator, std::int32_t intBullet,
                 float& invokeTime, float interval) {
    if (intBullet == 0) {
        SetPose(animator, "Aming", true);
        return false;
    }
    const float now = static_cast<float>(engine.time());
    if (!(now - invokeTime > interval)) {
        return false;
    }
    invokeTime = now;
    SetPose(animator, "Aming", true);
    SoundMange::playAudio("ShotFullAudio");
    return true;
}

void SpendRound(std::int32_t& intBullet, const Ref<Label>& txtBullet) {
    intBullet -= 1;
    ShowBulletCount(txtBullet, intBullet);
}

void BeginReload(const Ref<Animator>& animator, std::int32_t& intBullet, bool& isAddBull) {
    isAddBull = true;
    intBullet = kMagazine;
    SetPose(animator, "AddBulleting", true);
}

void EndReload(const Ref<Animator>& animator, const Ref<Label>& txtBullet, std::int32_t intBullet,
               bool& isAddBull) {
    SetPose(animator, "AddBulleting", false);
    ShowBulletCount(txtBullet, intBullet);
    isAddBull = false;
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
    txtBullet = TaggedComponent<Label>(engine(), "BulletCount");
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
        const bool projectile = hit->tag() == kTagBullet;
        crossHair->setRendererEnabled(!projectile);
        if (!projectile) {
            crossHair->setPosition(hit->point);
        }
    }
    // At home death plays no part: only the button and a reload under way decide.
    if (ButtonEvent::intDown != 1 || isAddBull) {
        SetPose(animator, "Aming", false);
        return;
    }
    if (!PullTrigger(engine(), animator, intBullet, invokeTime, interval)) {
        return;
    }
    if (gbProjectile) {
        FireProjectile(engine(), *gbProjectile, spawnPosition->position(), hit->point, hit->normal,
                       speed);
    }
    SpendRound(intBullet, txtBullet);
}

void RayCircle::AddBullet() {
    BeginReload(animator, intBullet, isAddBull);
    startRoutine(BulletMange());
}

Routine RayCircle::BulletMange() {
    co_await seconds(kReloadSeconds);
    EndReload(animator, txtBullet, intBullet, isAddBull);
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

}  // namespace tarn
