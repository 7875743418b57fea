#pragma once

// ProjectileEffect: the visual side of a projectile. A flight effect rides on it from its start;
// at its first contact an impact effect appears where it is, turned so that its up direction
// follows `impactNormal` (set by the shooter), and the projectile is removed.

#include "platform/scene/Component.h"

namespace tarn {

class ProjectileEffect : public Component {
  public:
    Ref<Object> flightEffect;  // template, cloned as a child of the projectile at start
    Ref<Object> impactEffect;  // template, cloned at the first contact
    Vec3 impactNormal = Vec3::up();
    float impactLifetime = 2.5f;  // seconds of game time; 0 keeps the impact effect
    float lifetime = 0.0f;        // removes a projectile that never hits; 0: no limit

    void fields(FieldVisitor& v) override;
    void start() override;
    void contactEntered(const Contact& contact) override;
    bool hasHit() const { return hit_; }

  private:
    bool hit_ = false;
};

}  // namespace tarn
