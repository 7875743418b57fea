#pragma once

// MangeTower: the health of a tower built from a layout record (tag "tower") or of an enemy
// tank (tag "tower02"). Two hits of the raider's in-range projectile ("Bullet") destroy it;
// it explodes and pays the raid its gold (tower 200, tank 350). In a raid every tower and tank
// shows its health on one shared bar and the raid's earned gold on one counter.

#include <cstdint>
#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Widgets.h"

namespace tarn {

// The end of a destructible: `self` destroyed, "ExplosionAudio" played, the `explosion` effect
// cloned where it stood (identity rotation) and removed 2.5 seconds later.
void Explode(Engine& engine, Object& self, const Ref<Object>& explosion);

class MangeTower : public Component {
  public:
    float xtFull = 1.0f;      // health, 1.0 full
    Ref<Object> explosion;    // template of the explosion effect
    Ref<Slider> towerSlider;  // the shared enemy health bar (raid only)
    Ref<Label> txtEarn;       // the raid's earned-gold counter (raid only)
    std::string scene;        // the scene that was active when the object started
    Ref<Label> txtTank;       // kept for the scene data; nothing reads it

    static constexpr std::int32_t kTowerGold = 200;
    static constexpr std::int32_t kTankGold = 350;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void contactEntered(const Contact& contact) override;

    // Destruction: counters and gold, then the object goes and the explosion plays.
    void TowerMange();
};

}  // namespace tarn
