#pragma once

// WidgetPainter: draws the widget components of the scene over the 3D view with Dear ImGui, and
// turns mouse presses, drags, wheel and typing on them into the same calls the driver makes
// (Button::click, TextInput::setText, the Joystick's pointer handlers, PointerTrigger down and
// up). Those calls are gathered while drawing and made after it, so a handler that destroys its
// own panel never pulls the tree from under the painter.
//
// Widgets sit on 1280 x 720 canvases; the canvas is scaled to the window's 16:9 game area.
// Canvas points have their origin at the lower left, as the widgets' anchors do.
// Modal panels (Widget::modal; never inside a scroll view) are drawn after the rest, opaque, in
// the order they were shown, the last one shown on top, over a dimmed view. Input reaches only
// the topmost one that has controls of its own; what lies beneath is drawn but takes no input
// (its controls are left out of `controls()`). A modal panel without controls (a timed message)
// is drawn above the others and takes nothing from them. The menu (EscMenu) is above them all.
// Text is drawn by the TextPainter: its font atlas holds the characters of the text resources,
// of the labels drawn and of the player's typing, added as they appear.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/TextPainter.h"
#include "platform/desktop/Window.h"
#include "platform/ui/Widgets.h"

struct SDL_Window;

namespace tarn {
class Engine;
class Object;
class Joystick;
class PointerTrigger;
class Tint;
class RingGauge;
}  // namespace tarn

namespace tarn::desktop {

inline constexpr float kCanvasWidth = 1280;
inline constexpr float kCanvasHeight = 720;

struct Rgba8 {
    std::uint8_t r, g, b, a;
};
// The colour of label text (tests look for it at the labels' anchors).
inline constexpr Rgba8 kLabelColor{255, 244, 214, 255};

enum class ControlKind { Button, TextInput, Joystick, Trigger, ScrollView };

// A control as drawn in the last frame: what input can reach, topmost last.
struct Control {
    std::weak_ptr<Object> object;
    Widget* widget = nullptr;
    ControlKind kind = ControlKind::Button;
    Rect rect;  // canvas points, scrolling applied
    Rect clip;  // canvas points
    bool contains(Vec2 p) const { return rect.contains(p) && clip.contains(p); }
};

class WidgetPainter {
  public:
    WidgetPainter(Engine& engine, SDL_Window* window);
    ~WidgetPainter();
    WidgetPainter(const WidgetPainter&) = delete;
    WidgetPainter& operator=(const WidgetPainter&) = delete;

    // Puts these characters into the font atlas (rebuilt before the next frame).
    void addCharacters(std::string_view utf8) { text_->addCharacters(utf8); }
    // Whether the atlas has a glyph of its own for `codepoint` (not the missing-glyph mark).
    bool hasGlyph(std::uint32_t codepoint) const { return text_->hasGlyph(codepoint); }

    // One frame: begin (sizes and time), paint the widgets, finish (draw, then make the calls).
    void beginFrame(const ViewRect& gameArea, int windowWidth, int windowHeight, float pixelRatio,
                    float deltaSeconds);
    void paint();
    void finishFrame();

    const std::vector<Control>& controls() const { return controls_; }
    // Window points to canvas points and back.
    Vec2 toCanvas(float windowX, float windowY) const;
    Vec2 toWindow(Vec2 canvas) const;
    bool joystickHeldByMouse() const { return mouseJoystick_.lock() != nullptr; }
    // ImGui draw commands of the last frame.
    int drawCalls() const { return drawCalls_; }

    // The widgets' font, for other ImGui drawing over the game (the menu).
    ImFont* font() const { return text_->font(); }

  private:
    enum class ActionKind {
        Click,
        SetText,
        JoystickDown,
        JoystickDrag,
        JoystickUp,
        TriggerDown,
        TriggerUp,
        Scroll
    };
    struct Layer {
        Object* object;
        std::uint64_t shownAt;
        bool interactive;
    };
    struct ShownModal {
        int id;
        std::uint64_t shownAt;
        bool seen;
    };
    struct Action {
        ActionKind kind;
        std::weak_ptr<Object> object;
        Widget* widget;
        Vec2 point;
        std::string text;
    };
    void visit(Object& object, float scrollOffset, Rect clip);
    void collectModals(Object& object);
    bool hasControls(const Object& object) const;
    void orderLayers();
    void paintLayers();
    void paintWidget(Object& object, Widget& widget, float scrollOffset, Rect clip);
    void paintLabel(const Label& label, Rect rect);
    void paintButton(Object& object, Button& button, Rect rect, Rect clip);
    void paintTextInput(Object& object, TextInput& input, Rect rect, Rect clip);
    void paintSlider(const Slider& slider, Rect rect);
    void paintTint(const Tint& tint, Rect rect);
    void paintRing(const RingGauge& ring, Rect rect);
    void paintJoystick(Object& object, Joystick& joystick, float scrollOffset, Rect clip);
    void paintTrigger(Object& object, PointerTrigger& trigger, Rect rect, Rect clip);
    void paintPanel(Rect rect, bool modal = false);
    void scrollInput(Object& object, ScrollView& view, Rect rect, Rect clip);
    void queue(ActionKind kind, Object& object, Widget* widget, Vec2 point = {});
    void applyActions();
    Rect windowRect(Rect canvas) const;  // min = upper left, in window points
    bool isJoystickPart(const Widget* widget) const;

    Engine& engine_;
    SDL_Window* window_;
    std::unique_ptr<TextPainter> text_;
    ViewRect area_;
    float scale_ = 1;
    std::vector<Control> controls_;
    std::vector<Action> actions_;
    std::vector<const Widget*> joystickParts_;
    std::vector<Layer> layers_;            // the modal panels shown this frame, bottom first
    std::vector<ShownModal> shownModals_;  // when each shown modal panel appeared
    std::uint64_t showCount_ = 0;
    Object* layer_ = nullptr;    // the modal panel being painted
    bool inputBlocked_ = false;  // what is painted now takes no input
    std::string scratch_;
    // The joystick and trigger the mouse holds: released when the mouse lets go, also when they
    // are hidden meanwhile (a release always arrives, as a lifted finger's does).
    std::weak_ptr<Object> mouseJoystick_, mouseTrigger_;
    bool joystickSeen_ = false, triggerSeen_ = false;
    int drawCalls_ = 0;
};

}  // namespace tarn::desktop
