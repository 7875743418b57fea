/*
 * Keeps a body's settings as plain fields and forwards forces and velocity to the engine's physics
 * system, so no velocity is stored here.
 */
#include "platform/physics/Rigidbody.h"

#include "platform/physics/Physics.h"

namespace tarn {

void Rigidbody::fields(FieldVisitor& v) {
    v("mass", mass);
    v("drag", drag);
    v("angularDrag", angularDrag);
    v("useGravity", useGravity);
    v("isKinematic", isKinematic);
    v("freezeRotation", freezeRotation);
}

void Rigidbody::addForce(Vec3 force, ForceMode mode) {
    Physics::of(engine()).addForce(*this, force, mode);
}

Vec3 Rigidbody::velocity() const {
    return Physics::of(engine()).velocity(*this);
}

void Rigidbody::setVelocity(Vec3 velocity) {
    Physics::of(engine()).setVelocity(*this, velocity);
}

// Assigning a field changes only this component; the refresh is asked for the whole object.
void Rigidbody::apply() {
    Physics::of(engine()).refresh(object());
}

}  // namespace tarn
