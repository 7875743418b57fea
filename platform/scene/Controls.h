#pragma once

// Control events and the observers of the frame loop. Every control entry point (a button's
// click, a text input's text, the joystick's pointer calls and axes, a hold button's press and
// release, a control handler invoked by name) reports itself once, through a ControlScope, to
// the engine's observers; calls that one control makes into others are part of it and are not
// reported again. The window's input router and the driver call the same entry points, so a
// journal of them is the same whoever played.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/scene/Math.h"

namespace tarn {

class Component;
class Engine;

enum class ControlKind : std::uint8_t {
    Click = 1,  // target: the button's object
    Text,       // target: the text input's object; text: the new text
    StickDown,  // target: the joystick's object; point: the screen point
    StickDrag,
    StickUp,
    StickSet,     // point: the deflection, as the driver's `stick` sets it
    TriggerDown,  // target: the hold button's object
    TriggerUp,
    Invoke,  // target: the class; operation and text: the handler and its argument
    Script,  // text: a command of the front-end that changes the game (driver edits)
};
inline constexpr std::uint8_t kLastControlKind = static_cast<std::uint8_t>(ControlKind::Script);

struct ControlEvent {
    ControlKind kind = ControlKind::Click;
    std::string target;
    Vec2 point;
    std::string operation;
    std::string text;
};

// Sees the frame loop from outside: journals record through it, replays feed the game through
// it. Every hook runs on the main thread.
class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    // First thing in a frame, before time advances: the frame duration may still be set.
    virtual void frameStarting(Engine& engine) { (void)engine; }
    // At the render step, after drawing, where the window's input reaches the controls.
    virtual void controlStep(Engine& engine) { (void)engine; }
    // Last thing in a frame, after the scene switch.
    virtual void frameEnded(Engine& engine) { (void)engine; }
    // A scene replaces the active one: the old scene's objects are gone, the new one's not yet
    // built.
    virtual void sceneActivating(Engine& engine, const std::string& scene) {
        (void)engine, (void)scene;
    }
    // A control event, as it enters the game (during a frame or between frames).
    virtual void control(Engine& engine, const ControlEvent& event) { (void)engine, (void)event; }
};

// Reports a control event at the outermost entry point only.
class ControlScope {
  public:
    ControlScope(Component& control, ControlKind kind, Vec2 point = {}, std::string_view text = {});
    ControlScope(Engine& engine, ControlEvent event);
    ~ControlScope();
    ControlScope(const ControlScope&) = delete;
    ControlScope& operator=(const ControlScope&) = delete;

  private:
    Engine& engine_;
};

}  // namespace tarn
