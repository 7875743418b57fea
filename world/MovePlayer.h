#pragma once

// MovePlayer: the player's walk in the home city. When the scene starts it resets the scene
// flags of the player data store, shows blood and gold, and rebuilds the player's own towers
// from meTowerInfo. Every physics step the joystick's deflection moves the player, unless a
// wall probe finds a stopping wall ("Terrains", "LeftCorner", "LeftWall") closer than 3 units;
// footsteps sound at a rate set by the stick's direction.

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Widgets.h"
#include "world/TarnJoystick.h"
#include "world/Walker.h"

namespace tarn {

class MovePlayer : public Component {
  public:
    Ref<Object> spawnPosition;  // where the wall probe starts
    Ray ray;                    // the last wall probe
    Vec3 movent;                // this step's movement (h, 0, v)
    Ref<TarnJoystick> tarnstick;
    float interval = 0.8f;    // seconds between footsteps, recomputed before use
    float invokeTime = 0.0f;  // game time of the last footstep
    Ref<Object> towerOne;     // template of towers named "Tower01(Clone)" in the layout
    Ref<Object> towertwo;     // not used in the home city
    Ref<Label> txtBlood;      // looked up at start ("BloodIN")
    Ref<Label> txtGold;       // looked up at start ("GoldIn")

    static constexpr float kStopDistance = kWallStopDistance;
    static constexpr float kSlowSpeed = 6.0f;   // when the probe meets something
    static constexpr float kOpenSpeed = 10.0f;  // when it meets nothing

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void physicsStep() override;

    void stepByTime(float h, float v);
};

}  // namespace tarn
