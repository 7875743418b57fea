#include "world/MovePlayer.h"

#include <algorithm>
#include <cmath>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "world/Tagged.h"
#include "world/TowerLayout.h"

namespace tarn {

bool IsStoppingTag(std::string_view tag) {
    return tag == "Terrains" || tag == "LeftCorner" || tag == "LeftWall";
}

float FootstepInterval(float a) {
    return std::clamp(std::fabs(0.01f / a), 0.5f, 2.0f);
}

WallProbe ProbeWalls(Engine& engine, const Ray& ray) {
    WallProbe probe;
    probe.hit = Physics::of(engine).raycast(ray);
    probe.stops = probe.hit && IsStoppingTag(probe.hit->tag()) &&
                  probe.hit->distance < MovePlayer::kStopDistance;
    return probe;
}

void WalkStep(Engine& engine, Object& player, Vec3 movent, float speed) {
    const Vec3 local = movent * (speed * engine.fixedDeltaTime());
    player.translate(player.rotation() * local);
}

void SoundFootstep(Engine& engine, float a, float& interval, float& invokeTime) {
    interval = FootstepInterval(a);
    const float now = static_cast<float>(engine.time());
    if (now - invokeTime > interval) {
        invokeTime = now;
        SoundMange::playAudio("Footstep");
    }
}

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
    const std::string& layout = HomeTowerLayout(store);
    if (!layout.empty() && towerOne) {
        BuildTowersFromLayout(engine(), layout, *towerOne);
    }
}

void MovePlayer::physicsStep() {
    if (!DataBase::GetInstance().isAllBtn) {
        return;
    }
    const float h = tarnstick ? tarnstick->Horizontal() : 0.0f;
    const float v = tarnstick ? tarnstick->Vertical() : 0.0f;
    movent = {h, 0, v};
    const Vec3 origin = spawnPosition ? spawnPosition->position() : object().position();
    ray = Ray{origin, {h, 0, v}};
    const WallProbe probe = ProbeWalls(engine(), ray);
    if (probe.stops) {
        return;
    }
    stepByTime(h, v);
    WalkStep(engine(), object(), movent, probe.hit ? kSlowSpeed : kOpenSpeed);
}

void MovePlayer::stepByTime(float h, float v) {
    const float a = h * v;
    if (a == 0.0f) {
        return;  // straight along one axis: no footsteps at home
    }
    SoundFootstep(engine(), a, interval, invokeTime);
}

}  // namespace tarn
