#pragma once

// The player's walk, shared by the home city (MovePlayer) and the raid (MovePlayerOut). Each
// physics step reads the stick's push, probes for a wall along it, and unless a stopping wall is
// closer than 3 units moves the player in his own axes and sounds a footstep at a rate set by
// the stick's direction. The two classes differ in the probe's direction, the speed and which
// pushes sound; they hold the walk's fields themselves, bound by name in the scene data.

#include <optional>
#include <string_view>

#include "platform/physics/Physics.h"
#include "platform/scene/Ref.h"
#include "world/TarnJoystick.h"

namespace tarn {

class Engine;
class Object;

inline constexpr float kWallStopDistance = 3.0f;

// Walls the player cannot walk into ("Terrains", "LeftCorner", "LeftWall"); anything else only
// slows him in the home city.
bool IsStoppingTag(std::string_view tag);

// The footstep interval for a = h'·v': |0.01 / a| within [0.5, 2.0] seconds.
float FootstepInterval(float a);

// The stick's push this step, (0, 0) without a stick.
struct StickPush {
    float h = 0.0f;
    float v = 0.0f;
};
StickPush ReadStick(const Ref<TarnJoystick>& stick);

// Where the wall probe starts: the spawn position's object, else the player himself.
Vec3 ProbeOrigin(const Ref<Object>& spawnPosition, const Object& player);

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

}  // namespace tarn
