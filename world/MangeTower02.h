#pragma once

// MangeTower02: the health of a destructible object that pays nothing. The raider's in-range
// projectile ("Bullet") takes half of it, the out-of-range one ("BulletNot") a fiftieth; a
// contact with an object tagged "tower01" is ignored altogether.

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class MangeTower02 : public Component {
  public:
    float xtFull = 1.0f;
    Ref<Object> explosion;
    Ref<Slider> towerSlider;  // the shared enemy health bar, in every scene

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void contactEntered(const Contact& contact) override;
    void TowerMange();
};

}  // namespace tarn
