/*
 * Links a component to its object's engine, whose scheduler records it as owner of the routines it
 * starts, so that they can be cancelled together.
 */
#include "platform/Component.h"

#include "platform/Engine.h"
#include "platform/Routine.h"

namespace tarn {

Component::~Component() = default;

Engine& Component::engine() const {
    return object_->engine();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !dead_ && object_->activeInHierarchy();
}

void Component::startRoutine(Routine routine) {
    if (dead_) {
        return;  // a destroyed component starts nothing
    }
    // Ownership of the routine passes to the scheduler.
    engine().scheduler().start(*this, std::move(routine));
}

void Component::stopAllRoutines() {
    engine().scheduler().cancelOwnedBy(*this);
}

}  // namespace tarn
