/*
 * Prepares the home scene from the data store, then turns the stick into movement once per physics
 * step. start clears the shared flags first and sets isAllBtn, without which physicsStep does
 * nothing. Each step reads the stick, probes along the same direction, and only then sounds a
 * footstep and walks.
 */
#include "world/MovePlayer.h"

#include "core/DataBase.h"
#include "platform/scene/Engine.h"
#include "world/Tagged.h"
#include "world/TowerLayout.h"

namespace tarn {

void MovePlayer::fields(FieldVisitor& v) {
    v("spawnPosition", spawnPosition);
    v("movent", movent);
    v("tarnstick", tarnstick);
    v("interval", interval);
    v("invokeTime", invokeTime);
    v("towerOne", towerOne);
    v("towertwo", towertwo);
    v("txtBlood", txtBlood);
    v("txtGold", txtGold);
}

void MovePlayer::start() {
    DataBase& store = DataBase::GetInstance();
    store.isGoing = false;
    store.isAllBtn = true;
    store.isHome = true;
    store.isPlayerDeath = false;
    store.isGetBrother = false;
    store.isOpen = false;
    txtBlood = TaggedComponent<Label>(engine(), "BloodIN");
    if (txtBlood) {
        txtBlood->text = std::to_string(store.meBlood);
    }
    txtGold = TaggedComponent<Label>(engine(), "GoldIn");
    if (txtGold) {
        txtGold->text = std::to_string(store.meMoney);
    }
    // With an empty layout or no template nothing is built.
    if (!store.meTowerInfo.empty() && towerOne) {
        BuildTowersFromLayout(engine(), store.meTowerInfo, *towerOne);
    }
}

void MovePlayer::physicsStep() {
    if (!DataBase::GetInstance().isAllBtn) {
        return;
    }
    const auto [h, v] = ReadStick(tarnstick);
    movent = {h, 0, v};
    ray = Ray{ProbeOrigin(spawnPosition, object()), {h, 0, v}};
    const WallProbe probe = ProbeWalls(engine(), ray);
    // Leaving here skips the footstep as well as the walk, so pushing against a wall is silent.
    if (probe.stops) {
        return;
    }
    stepByTime(h, v);
    // A probe that hits something without stopping the player slows him from 10 to 6.
    WalkStep(engine(), object(), movent, probe.hit ? kSlowSpeed : kOpenSpeed);
}

void MovePlayer::stepByTime(float h, float v) {
    // The product is zero as soon as one axis is: (1, 0) gives 0, while (0.5, 0.5) gives 0.25 and
    // may sound.
    const float a = h * v;
    if (a == 0.0f) {
        return;  // straight along one axis: no footsteps at home
    }
    SoundFootstep(engine(), a, interval, invokeTime);
}

}  // namespace tarn
