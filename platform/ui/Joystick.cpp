/*
 * Turns pointer positions into a stick deflection, and presses of a trigger into calls of handlers
 * bound in scene data. A press on the stick is handled as a drag: the offset from the background's
 * centre is divided by half its size, cut to the allowed axis and passed to HandleInput, which
 * edits input_ in place before the handle is moved to match. Snapping happens only on reading, so
 * input_ and the handle keep the unsnapped deflection.
 */
#include "platform/ui/Joystick.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Engine.h"

namespace tarn {

void Joystick::fields(FieldVisitor& v) {
    Widget::fields(v);
    v("handleRange", handleRange);
    v("deadZone", deadZone);
    v("axisOptions", axisOptions);
    v("snapX", snapX);
    v("snapY", snapY);
    v("background", background);
    v("handle", handle);
    v("screenSize", screenSize);
}

float Joystick::snap(float value, bool horizontal) const {
    if (value == 0) {
        return 0;
    }
    const float sign = value > 0 ? 1.0f : -1.0f;
    // With a single axis there is no diagonal to judge, so the sign alone decides.
    if (AxisOptions(axisOptions) != AxisOptions::Both) {
        return sign;
    }
    // Angle of the input from straight up, in degrees.
    const float angle = std::acos(std::clamp(input_.normalized().y, -1.0f, 1.0f)) * kRadToDeg;
    // Close to one axis, the other reads 0. Input (0.3, 0.9) lies about 18 degrees from up, so
    // Horizontal gives 0 and Vertical 1; (0.6, 0.6) lies at 45 degrees and both give 1.
    if (horizontal) {
        return angle < 22.5f || angle > 157.5f ? 0.0f : sign;
    }
    return angle > 67.5f && angle < 112.5f ? 0.0f : sign;
}

float Joystick::Horizontal() const {
    return snapX ? snap(input_.x, true) : input_.x;
}

float Joystick::Vertical() const {
    return snapY ? snap(input_.y, false) : input_.y;
}

Vec2 Joystick::backgroundRadius() const {
    const Widget* base = background ? background.get() : this;
    return base->size * 0.5f;
}

void Joystick::pointerDown(Vec2 screenPoint) {
    const ControlScope scope(*this, ControlKind::StickDown, screenPoint);
    drag(screenPoint);
}

void Joystick::drag(Vec2 screenPoint) {
    const ControlScope scope(*this, ControlKind::StickDrag, screenPoint);
    const Widget* base = background ? background.get() : this;
    const Rect rect = base->screenRect(screenSize);
    const Vec2 centre = (rect.min + rect.max) * 0.5f;
    const Vec2 radius = backgroundRadius();
    // Avoids a division by zero below; the previous input stays.
    if (radius.x <= 0 || radius.y <= 0) {
        return;
    }
    const Vec2 offset = screenPoint - centre;
    // With a background size of 200 by 200, an offset of 50 to the right gives x = 0.5, and 150
    // gives 1.5, which HandleInput cuts to 1.
    input_ = {offset.x / radius.x, offset.y / radius.y};
    switch (AxisOptions(axisOptions)) {
        case AxisOptions::Horizontal:
            input_.y = 0;
            break;
        case AxisOptions::Vertical:
            input_.x = 0;
            break;
        case AxisOptions::Both:
            break;
    }
    HandleInput(input_.length(), input_.normalized(), radius, nullptr);
    if (handle) {
        handle->anchoredPosition = {input_.x * radius.x * handleRange,
                                    input_.y * radius.y * handleRange};
    }
}

void Joystick::pointerUp(Vec2 screenPoint) {
    const ControlScope scope(*this, ControlKind::StickUp, screenPoint);
    (void)screenPoint;
    input_ = {};
    if (handle) {
        handle->anchoredPosition = {};
    }
}

void Joystick::HandleInput(float magnitude, Vec2 normalised, Vec2 radius, Camera* cam) {
    (void)radius;
    (void)cam;
    // The dead zone's edge counts as none, and input beyond it is not rescaled: with deadZone 0.2,
    // a length of 0.2 becomes zero, 0.5 stays 0.5 and 1.5 becomes 1.
    if (magnitude > deadZone) {
        if (magnitude > 1) {
            input_ = normalised;
        }
    } else {
        input_ = {};
    }
}

Vec2 Joystick::screenPointToAnchoredPosition(Vec2 screenPoint) const {
    const Widget* base = background ? background.get() : this;
    return base->anchoredFromScreen(screenPoint, screenSize);
}

// Converts the deflection back to a screen point, the inverse of the division in drag, so that
// axis limits, the dead zone and subclass overrides apply as they do for a real pointer.
void Joystick::setInput(Vec2 input) {
    const ControlScope scope(*this, ControlKind::StickSet, input);
    const Vec2 radius = backgroundRadius();
    const Widget* base = background ? background.get() : this;
    const Rect rect = base->screenRect(screenSize);
    const Vec2 centre = (rect.min + rect.max) * 0.5f;
    if (input == Vec2{}) {
        pointerUp(centre);
        return;
    }
    drag({centre.x + input.x * radius.x, centre.y + input.y * radius.y});
}

void PointerTrigger::fields(FieldVisitor& v) {
    Widget::fields(v);
    v("interactable", interactable);
    v("onPointerDown", onPointerDown);
    v("onPointerUp", onPointerUp);
}

// Runs the bindings in order. One without a target looks its class up through the engine; a failed
// binding is logged and the rest still run, so the result is true either way.
bool PointerTrigger::run(const std::vector<ControlBinding>& bindings) {
    Engine& e = engine();
    const std::vector<ControlBinding> copy = bindings;  // handlers may destroy this control
    for (const auto& binding : copy) {
        Component* target = binding.target ? binding.target->getComponent(binding.className)
                                           : e.findComponent(binding.className);
        if (!target || !e.registry().invoke(*target, binding.operation, binding.argument)) {
            e.log().warning("control '" + object().name() + "': no handler " + binding.className +
                            "." + binding.operation);
        }
    }
    return true;
}

bool PointerTrigger::pointerDown() {
    const ControlScope scope(*this, ControlKind::TriggerDown);
    if (!interactable || !isActiveAndEnabled()) {
        return false;
    }
    pressed_ = true;
    return run(onPointerDown);
}

bool PointerTrigger::pointerUp() {
    const ControlScope scope(*this, ControlKind::TriggerUp);
    // A release always arrives, as a finger lifted off a control that was switched off.
    pressed_ = false;
    // pressed_ is already false here, so a handler that reads pressed() sees the release.
    return run(onPointerUp);
}

}  // namespace tarn
