#include "world/WorldRegistration.h"

#include "platform/Engine.h"
#include "world/ButtonEvent.h"

namespace tarn {

void registerWorld(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<ButtonEvent>("ButtonEvent")
        .operation("MouseDown", &ButtonEvent::MouseDown)
        .operation("MouseUp", &ButtonEvent::MouseUp)
        .operation("SpeedDown", &ButtonEvent::SpeedDown)
        .operation("SpeedUp", &ButtonEvent::SpeedUp);
    StaticRegistry& statics = engine.statics();
    statics.add("ButtonEvent.intDown", &ButtonEvent::intDown);
    statics.add("ButtonEvent.boolSpeed", &ButtonEvent::boolSpeed);
}

}  // namespace tarn
