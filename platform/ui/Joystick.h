#pragma once

// On-screen controls driven by pointer presses: the joystick (a background with a handle, read
// as Horizontal and Vertical in [-1, 1]) and the pointer trigger of hold-to-act buttons.
// Screen points are in pixels, origin lower left, on a screen of `screenSize`.

#include <cstdint>
#include <vector>

#include "platform/ui/Widgets.h"

namespace tarn {

class Camera;

class Joystick : public Widget {
  public:
    enum class AxisOptions { Both = 0, Horizontal = 1, Vertical = 2 };

    float handleRange = 1.0f;  // how far the handle travels, in background radii
    float deadZone = 0.0f;     // input below this length reads as none
    std::int32_t axisOptions = 0;
    bool snapX = false;  // Horizontal reads -1, 0 or 1
    bool snapY = false;
    Ref<Widget> background;
    Ref<Widget> handle;
    Vec2 screenSize{1920, 1080};

    void fields(FieldVisitor& v) override;

    float Horizontal() const;
    float Vertical() const;
    Vec2 Direction() const { return {Horizontal(), Vertical()}; }

    // Pointer handlers; subclasses extend them and call these.
    virtual void pointerDown(Vec2 screenPoint);
    virtual void drag(Vec2 screenPoint);
    virtual void pointerUp(Vec2 screenPoint);
    // The input step: `magnitude` and `normalised` of the raw input, `radius` of the
    // background. This one applies the dead zone and keeps the input within the unit circle.
    virtual void HandleInput(float magnitude, Vec2 normalised, Vec2 radius, Camera* cam);
    // Where the background's pivot would sit (as its anchored position) on a screen point.
    Vec2 screenPointToAnchoredPosition(Vec2 screenPoint) const;

    // Sets the input as a drag to that deflection would (the driver's `stick`); zero releases.
    void setInput(Vec2 input);
    Vec2 input() const { return input_; }

  protected:
    Vec2 input_;

  private:
    float snap(float value, bool horizontal) const;
    Vec2 backgroundRadius() const;
};

// Pointer down and up of a control, bound in scene data to handlers as a Button's click is.
class PointerTrigger : public Widget {
  public:
    bool interactable = true;
    std::vector<ControlBinding> onPointerDown;
    std::vector<ControlBinding> onPointerUp;

    void fields(FieldVisitor& v) override;
    bool pointerDown();
    bool pointerUp();
    bool pressed() const { return pressed_; }

  private:
    bool run(const std::vector<ControlBinding>& bindings);
    bool pressed_ = false;
};

}  // namespace tarn
