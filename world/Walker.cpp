/*
 * Supplies the separate steps of a walk as free functions that keep no state of their own. The
 * caller owns the footstep interval and time, and SoundFootstep updates both through references.
 * ProbeWalls only reports a wall; WalkStep does not look at the result, so the caller has to check
 * stops before moving.
 */
#include "world/Walker.h"

#include <algorithm>
#include <cmath>

#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "world/Tags.h"

namespace tarn {

bool IsStoppingTag(std::string_view tag) {
    return tag == kTagTerrains || tag == kTagLeftCorner || tag == kTagLeftWall;
}

float FootstepInterval(float a) {
    // An input of 0.01 gives 1 second, 0.1 is raised from 0.1 to 0.5, and 0.001 is cut from 10 to
    // 2.
    return std::clamp(std::fabs(0.01f / a), 0.5f, 2.0f);
}

StickPush ReadStick(const Ref<TarnJoystick>& stick) {
    if (!stick) {
        return {};
    }
    return {stick->Horizontal(), stick->Vertical()};
}

Vec3 ProbeOrigin(const Ref<Object>& spawnPosition, const Object& player) {
    return spawnPosition ? spawnPosition->position() : player.position();
}

WallProbe ProbeWalls(Engine& engine, const Ray& ray) {
    WallProbe probe;
    probe.hit = Physics::of(engine).raycast(ray);
    // The comparison is strict, so a wall at exactly 3 units does not stop him.
    probe.stops =
        probe.hit && IsStoppingTag(probe.hit->tag()) && probe.hit->distance < kWallStopDistance;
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

}  // namespace tarn
