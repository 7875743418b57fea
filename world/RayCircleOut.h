#pragma once

// RayCircleOut: aiming and firing in the raid. Within 48 units of the aimed-at point (and south
// of z 140, where the city's defences stand) the sight shows a red crosshair and the shot is a
// damaging projectile ("Bullet"); farther off a white crosshair and a projectile that barely
// hurts ("BulletNot"). A dead raider neither fires nor reloads.

#include <cstdint>

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Widgets.h"
#include "world/Magazine.h"

namespace tarn {

class RayCircleOut : public Component {
  public:
    Ref<Object> crossHair;      // white crosshair: out of range
    Ref<Object> crossRedHair;   // red crosshair: in range
    Ref<Object> healHair;       // in-range indicator
    Ray ray;                    // the last sight line
    Ref<Object> bulletYes;      // in-range projectile, tagged "Bullet"
    Ref<Object> bulletNot;      // out-of-range projectile, tagged "BulletNot"
    Ref<Object> spawnPosition;  // muzzle: origin and direction of the sight line
    float speed = 2000.0f;      // force given to a fired projectile
    Ref<Object> m_LineRender;   // not used
    Ref<Animator> animator;     // the player's, taken from this object at start
    float interval = 0.4f;      // least seconds between shots
    float invokeTime = 0.0f;    // game time of the last shot
    float tempDictance = 0.0f;  // distance to the last aimed-at point
    std::int32_t intBullet = kMagazine;
    Ref<Label> txtBullet;  // looked up at start ("BulletCount")
    bool isAddBull = false;

    static constexpr float kRange = 48.0f;
    static constexpr float kDefenceEdgeZ = 140.0f;  // beyond it nothing is in range

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void physicsStep() override;

    // Control handlers: reload, and the weapon animation's sound cues.
    void AddBullet();
    void StartPlay();
    void ReloadPlay();

    Routine BulletMange();
    Routine AgainPlay();
};

}  // namespace tarn
