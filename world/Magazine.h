#pragma once

// The magazine and trigger shared by the home weapon (RayCircle) and the raid weapon
// (RayCircleOut): eight rounds, at most one every `interval` seconds while the fire button is
// held, the counter label kept in step, the poses of the player's animator ("Aming",
// "AddBulleting"), and the reload that fills the magazine at once but frees the gun only 2.5 s
// later. The weapon classes hold these fields themselves, bound by name in the scene data; the
// routines here hold references to them and are only ever run by that same component.

#include <cstdint>

#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class Engine;

inline constexpr std::int32_t kMagazine = 8;
inline constexpr double kReloadSeconds = 2.5;
inline constexpr double kBoltSeconds = 1.5;

void ShowBulletCount(const Ref<Label>& txtBullet, std::int32_t intBullet);
void SetPose(const Ref<Animator>& animator, const char* name, bool on);

// The fire button held with the gun free: an empty magazine only holds the gun up ("Aming");
// otherwise, once more than `interval` has passed since `invokeTime`, the shot's time, pose and
// sound. True when a round leaves now.
bool PullTrigger(Engine& engine, const Ref<Animator>& animator, std::int32_t intBullet,
                 float& invokeTime, float interval);
// A round gone: one fewer in the magazine and on its counter.
void SpendRound(std::int32_t& intBullet, const Ref<Label>& txtBullet);

// AddBullet: the magazine full at once and the reload pose; firing waits for EndReload.
void BeginReload(const Ref<Animator>& animator, std::int32_t& intBullet, bool& isAddBull);
// The end of BulletMange's wait: the pose down, the counter caught up, firing free again.
void EndReload(const Ref<Animator>& animator, const Ref<Label>& txtBullet, std::int32_t intBullet,
               bool& isAddBull);
// BulletMange: EndReload after 2.5 s of game time.
Routine FinishReload(const Ref<Animator>& animator, const Ref<Label>& txtBullet,
                     const std::int32_t& intBullet, bool& isAddBull);

// The weapon animation's sound cues: StartPlay's reload sound and, 1.5 s later (AgainPlay), the
// bolt; ReloadPlay's reload sound alone.
void PlayReloadSound();
Routine PlayBoltSound();

}  // namespace tarn
