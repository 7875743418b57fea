#include "world/MovePlayer.h"

#include <algorithm>
#include <cmath>

#include "core/DataBase.h"
#include "core/SoundMange.h"
#include "platform/Engine.h"
#include "world/TowerLayout.h"

namespace tarn {
namespace {

Label* labelTagged(Engine& engine, std::string_view tag) {
    Object* object = engine.findWithTag(tag);
    return object != nullptr ? object->getComponent<Label>() : nullptr;
}

}  // namespace

bool IsStoppingTag(std::string_view tag) {
    return tag == "Terrains" || tag == "LeftCorner" || tag == "LeftWall";
}

float FootstepInterval(float a) {
    return std::clamp(std::fabs(0.01f / a), 0.5f, 2.0f);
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
    txtBlood = labelTagged(engine(), "BloodIN");
    if (txtBlood) {
        txtBlood->text = std::to_string(store.meBlood);
    }
    txtGold = labelTagged(engine(), "GoldIn");
    if (txtGold) {
        txtGold->text = std::to_string(store.meMoney);
    }
    if (!store.meTowerInfo.empty() && towerOne) {
        BuildTowersFromLayout(engine(), store.meTowerInfo, *towerOne);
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
    const auto hit = Physics::of(engine()).raycast(ray);
    if (hit && IsStoppingTag(hit->tag()) && hit->distance < kStopDistance) {
        return;
    }
    stepByTime(h, v);
    const float speed = hit ? kSlowSpeed : kOpenSpeed;
    const Vec3 local = movent * (speed * engine().fixedDeltaTime());
    object().translate(object().rotation() * local);
}

void MovePlayer::stepByTime(float h, float v) {
    const float a = h * v;
    if (a == 0.0f) {
        return;  // straight along one axis: no footsteps at home
    }
    interval = FootstepInterval(a);
    const float now = static_cast<float>(engine().time());
    if (now - invokeTime > interval) {
        invokeTime = now;
        SoundMange::playAudio("Footstep");
    }
}

}  // namespace tarn
