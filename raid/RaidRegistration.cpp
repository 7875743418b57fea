#include "raid/RaidRegistration.h"

#include "platform/Engine.h"

namespace tarn {

void registerRaid(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    (void)registry;
}

}  // namespace tarn
