/*
 * Moves, shows and hides the stick's background around the touch handling of the engine's
 * joystick, to which each touch override passes its call on. The mode kept by SetMode decides what
 * applies: outside fixed mode a press places and shows the background and a release hides it, and
 * in dynamic mode a long push also drags it. Without a background these steps are skipped and the
 * base calls still run.
 */
#include "world/TarnJoystick.h"

namespace tarn {

void TarnJoystick::fields(FieldVisitor& v) {
    Joystick::fields(v);
    v("moveThreshold", moveThreshold);
    // Scene data writes the mode as its number; anything else reads as fixed.
    std::int32_t type = static_cast<std::int32_t>(joystickType);
    // The visitor gets a plain integer, so an unknown number such as 7 becomes Fixed before it
    // reaches the enum.
    v("joystickType", type);
    joystickType = type == 1 ? JoystickType::Floating
                             : (type == 2 ? JoystickType::Dynamic : JoystickType::Fixed);
    v("fixedPosition", fixedPosition);
}

void TarnJoystick::start() {
    Joystick::start();
    if (background) {
        // Taken before SetMode, which writes this value back in fixed mode.
        fixedPosition = background->anchoredPosition;
    }
    SetMode(joystickType);
}

void TarnJoystick::SetMode(JoystickType t) {
    joystickType = t;
    if (t == JoystickType::Fixed) {
        if (background) {
            background->anchoredPosition = fixedPosition;
        }
        showBackground(true);
    } else {
        showBackground(false);
    }
}

void TarnJoystick::pointerDown(Vec2 screenPoint) {
    if (joystickType != JoystickType::Fixed && background) {
        background->anchoredPosition = screenPointToAnchoredPosition(screenPoint);
        showBackground(true);
    }
    Joystick::pointerDown(screenPoint);
}

void TarnJoystick::pointerUp(Vec2 screenPoint) {
    if (joystickType != JoystickType::Fixed) {
        showBackground(false);
    }
    Joystick::pointerUp(screenPoint);
}

void TarnJoystick::HandleInput(float magnitude, Vec2 normalised, Vec2 radius, Camera* cam) {
    if (joystickType == JoystickType::Dynamic && magnitude > moveThreshold && background) {
        // With a threshold of 1, a magnitude of 1.5 straight right and a radius of 100, the
        // background moves 50 right.
        const float beyond = magnitude - moveThreshold;
        const Vec2 difference{normalised.x * beyond * radius.x, normalised.y * beyond * radius.y};
        background->anchoredPosition = background->anchoredPosition + difference;
    }
    Joystick::HandleInput(magnitude, normalised, radius, cam);
}

void TarnJoystick::showBackground(bool shown) {
    if (background) {
        background->object().setActive(shown);
    }
}

}  // namespace tarn
