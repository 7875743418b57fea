/*
 * Brackets a control's entry point: construction enters the engine's control nesting and may
 * report an event, destruction leaves it.
 */
#include "platform/scene/Controls.h"

#include <utility>

#include "platform/scene/Engine.h"

namespace tarn {

ControlScope::ControlScope(Component& control, ControlKind kind, Vec2 point, std::string_view text)
    : engine_(control.engine()) {
    // enterControl() must stay on the left: the destructor calls leaveControl() unconditionally,
    // so the entry is needed even with no observers.
    if (engine_.enterControl() && engine_.observed()) {
        ControlEvent event;
        event.kind = kind;
        event.target = control.object().path();
        event.point = point;
        event.text = std::string(text);
        engine_.reportControl(event);
    }
}

ControlScope::ControlScope(Engine& engine, ControlEvent event) : engine_(engine) {
    if (engine_.enterControl() && engine_.observed()) {
        engine_.reportControl(event);
    }
}

ControlScope::~ControlScope() {
    engine_.leaveControl();
}

}  // namespace tarn
