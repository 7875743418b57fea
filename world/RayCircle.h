#pragma once

// RayCircle: aiming and firing in the home city. A sight line from the muzzle puts a crosshair
// where it meets the world; while the fire button is held a projectile leaves the muzzle for
// that point at most every 0.4 s, from a magazine of 8 that the reload control refills in
// 2.5 s. The raid's RayCircleOut is its twin with a range rule.

#include <cstdint>

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Widgets.h"
#include "world/Magazine.h"

namespace tarn {

class RayCircle : public Component {
  public:
    Ref<Object> player;     // not used
    Ref<Object> crossHair;  // shown at the aimed-at point
    Ray ray;                // the last sight line
    Ref<Object> gbProjectile;
    Ref<Object> spawnPosition;  // muzzle: origin and direction of the sight line
    float speed = 2000.0f;      // force given to a fired projectile
    Ref<Animator> animator;     // the player's, taken from this object at start
    float interval = 0.4f;      // least seconds between shots
    float invokeTime = 0.0f;    // game time of the last shot
    std::int32_t intBullet = kMagazine;
    Ref<Label> txtBullet;  // looked up at start ("BulletCount")
    bool isAddBull = false;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void frame() override;

    // Control handlers: reload, and the weapon animation's sound cues.
    void AddBullet();
    void StartPlay();
    void ReloadPlay();

    Routine BulletMange();
    Routine AgainPlay();
};

}  // namespace tarn
