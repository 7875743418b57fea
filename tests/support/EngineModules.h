#pragma once

// The engine constructs with no modules; tests that build scenes by hand install them as the
// game's registration does, in the same order.

#include "platform/adverts/Adverts.h"
#include "platform/navigation/Navigation.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace tarn::testing {

inline void installWorldModules(Engine& engine) {
    installUi(engine);
    installPhysics(engine);
    installNavigation(engine);
    installAdverts(engine);
}

}  // namespace tarn::testing
