/*
 * Reaches the engine through the owning object, so object_ must be set before engine() or the
 * routine calls are used.
 */
#include "platform/scene/Component.h"

#include "platform/scene/Engine.h"
#include "platform/scene/Routine.h"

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
    engine().scheduler().start(*this, std::move(routine));
}

// Unlike startRoutine, this still acts when the component is dead.
void Component::stopAllRoutines() {
    engine().scheduler().cancelOwnedBy(*this);
}

}  // namespace tarn
