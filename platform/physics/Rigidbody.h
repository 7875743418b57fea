#pragma once

// Rigidbody: makes its object's solid colliders one body that moves: kinematic (its transform
// moves it, as with the player and the tanks) or dynamic (gravity, forces and contacts move it,
// and it writes its pose back to the transform after each physics step).

#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Component.h"

namespace tarn {

class Rigidbody : public Component {
  public:
    float mass = 1.0f;
    float drag = 0.0f;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;

    void fields(FieldVisitor& v) override;

    // The default mode is a force: over the next physics step, velocity change = F * step / mass.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    Vec3 velocity() const;
    void setVelocity(Vec3 velocity);
    // Pushes changed settings (mass, drag, gravity, kinematic) to the body.
    void apply();
};

}  // namespace tarn
