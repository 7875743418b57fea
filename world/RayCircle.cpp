/*
 * Casts a ray from the muzzle each frame, moves the crosshair to the hit and, with the button held
 * and no reload under way, fires at that same point. A ray that meets nothing ends the frame
 * early, so no shot leaves and the aiming pose is not touched. Shot timing, ammunition and
 * reloading go through shared helpers that are handed this object's fields.
 */
#include "world/RayCircle.h"

#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/Projectile.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {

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
        // Only the renderer is switched, so the crosshair keeps its last position while hidden.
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
    // False ends the frame before a projectile is made or a round spent.
    if (!PullTrigger(engine(), animator, intBullet, invokeTime, interval)) {
        return;
    }
    if (gbProjectile) {
        FireProjectile(engine(), *gbProjectile, spawnPosition->position(), hit->point, hit->normal,
                       speed);
    }
    // Runs even when gbProjectile is unset: the round is gone either way.
    SpendRound(intBullet, txtBullet);
}

void RayCircle::AddBullet() {
    // Runs at once, ahead of the routine that finishes the reload.
    BeginReload(animator, intBullet, isAddBull);
    startRoutine(BulletMange());
}

Routine RayCircle::BulletMange() {
    return FinishReload(animator, txtBullet, intBullet, isAddBull);
}

void RayCircle::StartPlay() {
    PlayReloadSound();
    startRoutine(AgainPlay());
}

Routine RayCircle::AgainPlay() {
    return PlayBoltSound();
}

void RayCircle::ReloadPlay() {
    PlayReloadSound();
}

}  // namespace tarn
