/*
 * On each physics step casts a ray from the muzzle, sorts the hit by its distance and by this
 * object's z, sets the crosshairs to match and, with the button held, fires the matching
 * projectile at the hit point. A ray that meets nothing hides both crosshairs and ends the step
 * before firing. Reloading goes through shared helpers and, like firing, is refused while the
 * shared death flag is set.
 */
#include "world/RayCircleOut.h"

#include "core/DataBase.h"
#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/Projectile.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {
namespace {

// Projectiles in flight, the raider's and the defences': the sight passes them by.
bool isProjectileTag(const std::string& tag) {
    return tag == kTagBullet || tag == kTagBulletNot || tag == kTagEnemyBullet ||
           tag == kTagEnemyBullet02;
}

void setShown(const Ref<Object>& marker, bool shown) {
    if (marker) {
        marker->setRendererEnabled(shown);
    }
}

}  // namespace

void RayCircleOut::fields(FieldVisitor& v) {
    v("crossHair", crossHair);
    v("crossRedHair", crossRedHair);
    v("healHair", healHair);
    v("bulletYes", bulletYes);
    v("bulletNot", bulletNot);
    v("spawnPosition", spawnPosition);
    v("speed", speed);
    v("m_LineRender", m_LineRender);
    v("animator", animator);
    v("interval", interval);
    v("invokeTime", invokeTime);
    v("tempDictance", tempDictance);
    v("intBullet", intBullet);
    v("txtBullet", txtBullet);
    v("isAddBull", isAddBull);
}

void RayCircleOut::start() {
    animator = object().getComponent<Animator>();
    txtBullet = TaggedComponent<Label>(engine(), "BulletCount");
    ShowBulletCount(txtBullet, intBullet);
}

void RayCircleOut::physicsStep() {
    if (!spawnPosition) {
        return;
    }
    ray = Ray{spawnPosition->position(), spawnPosition->forward()};
    const auto hit = Physics::of(engine()).raycast(ray);
    if (!hit) {
        setShown(crossHair, false);
        setShown(crossRedHair, false);
        return;
    }
    const float z = object().position().z;
    // Only the marking is skipped here. The firing code below still runs with this hit, and
    // tempDictance keeps the distance of the last real target, so a passing projectile does not
    // change which kind of shot is chosen.
    if (isProjectileTag(hit->tag())) {
        setShown(crossHair, false);
        setShown(crossRedHair, false);
    } else {
        tempDictance = hit->distance;
        if (healHair) {
            // Switched as a whole object, unlike the crosshairs, which stay active and lose only
            // their renderer.
            healHair->setActive(z < kDefenceEdgeZ && tempDictance < kRange);
        }
        if (tempDictance > kRange) {
            setShown(crossRedHair, false);
            setShown(crossHair, true);
            if (crossHair) {
                crossHair->setPosition(hit->point);
            }
        } else if (z < kDefenceEdgeZ) {
            setShown(crossHair, false);
            setShown(crossRedHair, true);
            if (crossRedHair) {
                crossRedHair->setPosition(hit->point);
            }
        }
        // Within range but beyond z 140 both crosshairs stay as they were.
    }

    const bool dead = DataBase::GetInstance().isPlayerDeath;
    // Button released, death or a reload each drop the aiming pose and end the step before
    // PullTrigger can touch the magazine.
    if (ButtonEvent::intDown != 1 || dead || isAddBull) {
        SetPose(animator, "Aming", false);
        return;
    }
    if (!PullTrigger(engine(), animator, intBullet, invokeTime, interval)) {
        return;
    }
    // Both distance and place decide: 30 units at z 100 takes bulletYes, while 30 units at z 150,
    // or 60 units at z 100, takes bulletNot.
    const Ref<Object>& projectile =
        tempDictance > kRange || z > kDefenceEdgeZ ? bulletNot : bulletYes;
    if (projectile) {
        FireProjectile(engine(), *projectile, spawnPosition->position(), hit->point, hit->normal,
                       speed);
    }
    SpendRound(intBullet, txtBullet);
}

void RayCircleOut::AddBullet() {
    // Tested before BeginReload, so a dead raider's magazine and reload flag are left alone.
    if (DataBase::GetInstance().isPlayerDeath) {
        return;
    }
    BeginReload(animator, intBullet, isAddBull);
    startRoutine(BulletMange());
}

Routine RayCircleOut::BulletMange() {
    return FinishReload(animator, txtBullet, intBullet, isAddBull);
}

void RayCircleOut::StartPlay() {
    // Played at once, while the bolt sound is left to a routine of its own.
    PlayReloadSound();
    startRoutine(AgainPlay());
}

Routine RayCircleOut::AgainPlay() {
    return PlayBoltSound();
}

void RayCircleOut::ReloadPlay() {
    PlayReloadSound();
}

}  // namespace tarn
