#pragma once

// TowerAttack: a tower's fire at the raider. While he is alive, within 50 units and not beyond
// z 140, the tower turns to him at most once per 0.1 to 0.3 seconds and fires when nothing but
// the raider's surroundings is on its forward line: another tower or a tank in the way, or
// nothing at all within 55 units, holds the shot. It never fires in the home city.

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace tarn {

class TowerAttack : public Component {
  public:
    Ref<Object> bulletTower;    // template of the tower's projectile
    Ref<Object> spawnPosition;  // muzzle
    float speed = 4000.0f;      // force given once to a fired projectile
    Ref<Object> TargetPlayer;   // the raider's target marker, looked up at start
    float SkillDistance = 50.0f;
    float SkillJiaodu = 90.0f;  // kept for the scene data; nothing reads it
    float interval = 0.4f;      // drawn anew on every targeting attempt
    float invokeTime = 0.0f;    // game time of the last shot
    float xDistance = 0.0f;     // horizontal scatter of the last shot
    Ray ray;                    // the last line-of-sight probe

    static constexpr float kHighestTargetZ = 140.0f;
    static constexpr float kProbeLength = 55.0f;
    static constexpr float kMinInterval = 0.1f;
    static constexpr float kMaxInterval = 0.3f;
    static constexpr float kScatter = 1.5f;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void frame() override;

    // One targeting attempt.
    void SkillTrigger();
};

}  // namespace tarn
