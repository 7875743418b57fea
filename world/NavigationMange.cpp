/*
 * Steers one tank by changing its agent's destination. start attaches the agent and gives it a
 * waypoint, and frame then measures the distance to the raider until he is dead. The tanks share
 * the waypoint turn and the death flag through DataBase, so a kill by one sends the others to the
 * rally point too.
 */
#include "world/NavigationMange.h"

#include <memory>

#include "core/DataBase.h"
#include "core/SceneNames.h"
#include "platform/scene/Engine.h"
#include "world/Tags.h"

namespace tarn {

void NavigationMange::fields(FieldVisitor& v) {
    v("TargetPlayer", TargetPlayer);
    v("distanceOne", distanceOne);
    v("distanceTwo", distanceTwo);
    v("strSceneName", strSceneName);
    v("isMSeting", isMSeting);
}

void NavigationMange::start() {
    strSceneName = engine().scenes().activeName();
    if (strSceneName == kScenePlayerIn) {
        return;
    }
    TargetPlayer = engine().findWithTag(kTagPlayerCircle);
    // Set up before it joins the crowd, so that it joins at its offset and speed.
    auto agent = std::make_unique<NavAgent>();
    agent->baseOffset = kBaseOffset;
    agent->speed = engine().random().range(kMinSpeed, kMaxSpeed);
    // The pointer comes from attach's result, because the local unique_ptr is empty after the
    // move.
    navAgent = &static_cast<NavAgent&>(object().attach(std::move(agent)));
    DataBase& store = DataBase::GetInstance();
    // The turn outlives each tank: successive tanks read 0, 1, 2, then 0 again.
    const std::int32_t turn = store.intTower2;
    navAgent->setDestination(turn == 0 ? kWaypoints[0] : turn == 1 ? kWaypoints[1] : kWaypoints[2]);
    store.intTower2 += 1;
    if (store.intTower2 == 3) {
        store.intTower2 = 0;
    }
}

void NavigationMange::frame() {
    if (strSceneName == kScenePlayerIn) {
        return;
    }
    DataBase& store = DataBase::GetInstance();
    if (!store.isPlayerDeath) {
        CheckReachTarget();
    }
    // Tested after CheckReachTarget, so the tank that kills gets its rally order in the same
    // frame. If the raider respawns, the chase resumes, but the latch stays set.
    if (store.isPlayerDeath && !isMSeting) {
        isMSeting = true;
        if (navAgent) {
            navAgent->setDestination(kRallyPoint);
        }
    }
}

void NavigationMange::CheckReachTarget() {
    if (!navAgent) {
        return;
    }
    Object* target = TargetPlayer.get();
    if (target == nullptr) {
        return;
    }
    const Vec3 at = target->position();
    const float d = Vec3::distance(object().position(), at);
    distanceTwo = d;
    if (d < kChaseDistance) {
        // The kill ignores the z limit. At distance 20 a raider at z 129 is followed; at z 130 the
        // tank keeps its last destination.
        if (d < kKillDistance) {
            DataBase::GetInstance().isPlayerDeath = true;
        } else if (at.z < kHighestChaseZ) {
            navAgent->setDestination(at);
        }
    }
}

}  // namespace tarn
