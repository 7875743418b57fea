/*
 * Turns a tower to the raider's marker and shoots at it. Outside the home city start finds the
 * marker, frame calls SkillTrigger while the shared DataBase has the player alive and away from
 * home, and SkillTrigger leaves at the first test that fails. The timer restarts before the line
 * of sight is probed, so a held shot also uses up its wait.
 */
#include "world/TowerAttack.h"

#include "core/DataBase.h"
#include "platform/scene/Engine.h"
#include "world/Projectile.h"
#include "world/Tags.h"

namespace tarn {

void TowerAttack::fields(FieldVisitor& v) {
    v("bulletTower", bulletTower);
    v("spawnPosition", spawnPosition);
    v("speed", speed);
    v("TargetPlayer", TargetPlayer);
    v("SkillDistance", SkillDistance);
    v("SkillJiaodu", SkillJiaodu);
    v("interval", interval);
    v("invokeTime", invokeTime);
    v("xDistance", xDistance);
}

void TowerAttack::start() {
    if (!DataBase::GetInstance().isHome) {
        TargetPlayer = engine().findWithTag(kTagPlayerCircle);
    }
}

void TowerAttack::frame() {
    const DataBase& store = DataBase::GetInstance();
    if (!store.isPlayerDeath && !store.isHome) {
        SkillTrigger();
    }
}

void TowerAttack::SkillTrigger() {
    Object* target = TargetPlayer.get();
    if (target == nullptr) {
        return;
    }
    const Vec3 aim = target->position();
    if (aim.z > kHighestTargetZ) {
        return;
    }
    Object& self = object();
    if (!(Vec3::distance(self.position(), aim) < SkillDistance)) {
        return;
    }
    // Drawn anew on each call that gets this far: 0.2 seconds after the last attempt, a draw of
    // 0.15 goes on and one of 0.25 waits.
    interval = engine().random().range(kMinInterval, kMaxInterval);
    const auto now = static_cast<float>(engine().time());
    if (!(now - invokeTime > interval)) {
        return;
    }
    invokeTime = now;
    // The turn comes first because the probe runs along the tower's forward axis.
    self.lookAt(aim);
    ray = Ray{self.position(), self.forward()};
    const auto hit = Physics::of(engine()).raycast(ray, kProbeLength);
    if (!hit || hit->tag() == kTagTower || hit->tag() == kTagTower02) {
        return;
    }
    if (!bulletTower || !spawnPosition) {
        return;
    }
    xDistance = engine().random().range(-kScatter, kScatter);
    FireProjectile(engine(), *bulletTower, spawnPosition->position(),
                   {aim.x + xDistance, aim.y, aim.z}, hit->normal, speed);
}

}  // namespace tarn
