/*
 * Shows a projectile's flight and hit through cloned effect objects, and has the projectile
 * removed at its first contact or, when a lifetime is set, after that time.
 */
#include "platform/ui/ProjectileEffect.h"

#include "platform/scene/Engine.h"

namespace tarn {

void ProjectileEffect::fields(FieldVisitor& v) {
    v("flightEffect", flightEffect);
    v("impactEffect", impactEffect);
    v("impactNormal", impactNormal);
    v("impactLifetime", impactLifetime);
    v("lifetime", lifetime);
}

void ProjectileEffect::start() {
    if (flightEffect) {
        engine().instantiate(*flightEffect, object().position(), object().rotation(), &object());
    }
    if (lifetime > 0) {
        engine().destroy(object(), lifetime);
    }
}

void ProjectileEffect::contactEntered(const Contact& contact) {
    (void)contact;
    if (hit_) {
        return;
    }
    // Set before anything is cloned, so a further contact returns early and leaves no second
    // impact effect.
    hit_ = true;
    if (impactEffect) {
        const Quat turn = Quat::fromTo(Vec3::up(), impactNormal.normalized());
        // Unlike the flight effect, this clone gets no parent, so it is not part of the projectile
        // destroyed below.
        Object& impact = engine().instantiate(*impactEffect, object().position(), turn);
        if (impactLifetime > 0) {
            engine().destroy(impact, impactLifetime);
        }
    }
    engine().destroy(object());
}

}  // namespace tarn
