#include "city/CityRegistration.h"

#include "platform/Engine.h"

namespace tarn {

void registerCity(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    (void)registry;
}

}  // namespace tarn
