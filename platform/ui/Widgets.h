#pragma once

// User-interface widgets, as components on scene objects. A panel is any object shown and hidden
// through its active flag. Positions are anchored: a widget sits at `anchoredPosition` from an
// anchor point of its parent's rectangle (0,0 lower left, 1,1 upper right), by its pivot.

#include <functional>
#include <string>
#include <vector>

#include <algorithm>

#include "platform/scene/Component.h"

namespace tarn {

struct Rect {
    Vec2 min, max;
    Vec2 size() const { return max - min; }
    bool contains(Vec2 point) const {
        return point.x >= min.x && point.y >= min.y && point.x <= max.x && point.y <= max.y;
    }
    // What this rectangle and `other` share; empty (zero size at the overlap's corner) when
    // they do not meet.
    Rect intersect(Rect other) const {
        Rect r{{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
               {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
        r.max.x = std::max(r.max.x, r.min.x);
        r.max.y = std::max(r.max.y, r.min.y);
        return r;
    }
    Rect shiftedDown(float dy) const { return {{min.x, min.y + dy}, {max.x, max.y + dy}}; }
};

class Widget : public Component {
  public:
    Vec2 anchoredPosition;
    Vec2 size{100, 30};
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    // A panel that, while shown, is drawn above everything shown before it and takes the input
    // from what lies beneath (platform/ui/WidgetLayout.h).
    bool modal = false;

    void fields(FieldVisitor& visitor) override;
    // The widget's rectangle on a screen of the given size, through its parents' widgets.
    Rect screenRect(Vec2 screenSize) const;
    // The anchored position at which this widget's pivot would sit on `screenPoint`.
    Vec2 anchoredFromScreen(Vec2 screenPoint, Vec2 screenSize) const;
};

class Label : public Widget {
  public:
    // The text as set, rich-text size markup such as <size=20>...</size> included.
    std::string text;
    float fontSize = 14;

    void fields(FieldVisitor& visitor) override;
    // The text without markup, as a reader sees it.
    std::string plainText() const;
};

class Slider : public Widget {
  public:
    float value = 0;
    float minValue = 0;
    float maxValue = 1;

    void fields(FieldVisitor& visitor) override;
    void setValue(float newValue);
};

class TextInput : public Widget {
  public:
    std::string text;
    std::string placeholder;
    bool password = false;   // shown masked by the renderer
    int characterLimit = 0;  // 0: no limit

    void fields(FieldVisitor& visitor) override;
    void setText(std::string newText);
};

class Button : public Widget {
  public:
    bool interactable = true;
    // Handlers bound in the scene data, resolved at each click.
    std::vector<ControlBinding> onClick;

    void fields(FieldVisitor& visitor) override;
    // Handlers added at run time; a click runs the bound ones, then these, in order.
    void addListener(std::function<void()> handler) { listeners_.push_back(std::move(handler)); }
    void removeAllListeners() { listeners_.clear(); }
    // A click: nothing when the button or its object is inactive or not interactable.
    bool click();

  private:
    std::vector<std::function<void()>> listeners_;
};

// Arranges the widgets of its active children top to bottom, in child order.
class VerticalLayout : public Widget {
  public:
    float spacing = 4;
    float paddingTop = 0;

    void fields(FieldVisitor& visitor) override;
    void frame() override { arrange(); }
    void arrange();
};

// A scrolling view over a content object (usually carrying a VerticalLayout).
class ScrollView : public Widget {
  public:
    Ref<Object> content;
    float scroll = 0;  // 0 top, 1 bottom

    void fields(FieldVisitor& visitor) override;
};

class Engine;
// The ui module's component classes by name: the widgets, AudioSource, Joystick, PointerTrigger,
// Animator, ProjectileEffect, MeshRenderer, Camera and DirectionalLight.
void installUi(Engine& engine);

}  // namespace tarn
