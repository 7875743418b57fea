#pragma once

// MovePlayer: the player's walk in the home city. When the scene starts it resets the scene
// flags of the player data store, shows blood and gold, and rebuilds the player's own towers
// from meTowerInfo. Every physics step the joystick's deflection moves the player, unless a
// wall probe finds a stopping wall ("Terrains", "LeftCorner", "LeftWall") closer than 3 units;
// footsteps sound at a rate set by the stick's direction.

#include <optional>
#include <string_view>

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Widgets.h"
#include "world/TarnJoystick.h"

namespace tarn {

// Walls the player cannot walk into; anything else only slows him in the home city.
bool IsStoppingTag(std::string_view tag);

// The footstep interval for a = h'·v': |0.01 / a| within [0.5, 2.0] seconds.
float FootstepInterval(float a);

// What the two movement classes share of a physics step.
struct WallProbe {
    std::optional<RaycastHit> hit;
    bool stops = false;  // a stopping wall closer than 3 units: no step this time
};
WallProbe ProbeWalls(Engine& engine, const Ray& ray);
// `movent` × `speed` × the physics step's duration, in the player's own axes.
void WalkStep(Engine& engine, Object& player, Vec3 movent, float speed);
// The footstep for a non-zero a = h'·v': the interval recomputed, and "Footstep" played when
// more than that has passed since `invokeTime`.
void SoundFootstep(Engine& engine, float a, float& interval, float& invokeTime);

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

    static constexpr float kStopDistance = 3.0f;
    static constexpr float kSlowSpeed = 6.0f;   // when the probe meets something
    static constexpr float kOpenSpeed = 10.0f;  // when it meets nothing

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void physicsStep() override;

    void stepByTime(float h, float v);
};

}  // namespace tarn
