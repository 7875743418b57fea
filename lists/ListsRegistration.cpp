#include "lists/ListsRegistration.h"

#include "platform/Engine.h"

namespace tarn {

void registerLists(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    (void)registry;
}

}  // namespace tarn
