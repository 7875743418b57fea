#pragma once

// TarnJoystick: the game's on-screen joystick. It adds three placements of the stick's
// background to the engine's joystick: fixed where the scene put it, floating to wherever the
// finger comes down (hidden while untouched), or dynamic, floating and dragged along when the
// finger goes past the edge.

#include <cstdint>

#include "platform/ui/Joystick.h"

namespace tarn {

enum class JoystickType : std::int32_t { Fixed = 0, Floating = 1, Dynamic = 2 };

class TarnJoystick : public Joystick {
  public:
    float moveThreshold = 1.0f;  // in background radii: how far the stick goes before it drags
    JoystickType joystickType = JoystickType::Fixed;
    Vec2 fixedPosition;  // the background's anchored position in the scene, taken at start

    void fields(FieldVisitor& visitor) override;
    void start() override;

    void SetMode(JoystickType t);
    float MoveThreshold() const { return moveThreshold; }
    void MoveThreshold(float value) { moveThreshold = value; }

    void pointerDown(Vec2 screenPoint) override;
    void pointerUp(Vec2 screenPoint) override;
    void HandleInput(float magnitude, Vec2 normalised, Vec2 radius, Camera* cam) override;

  private:
    void showBackground(bool shown);
};

}  // namespace tarn
