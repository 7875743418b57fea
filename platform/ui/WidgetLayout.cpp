/*
 * Walks the object tree and lists each enabled widget with its kind, its rectangle after
 * scrolling, the part left by clipping and the modal panel around it. placeWidgets() starts
 * visit() at every root with the whole canvas as the clip. Scroll offset, clip and modal panel
 * travel down as by-value arguments, so a change made at one object reaches its descendants but
 * not its siblings. kindOf() names the kind from the widget's class first, and from its size and
 * place in the tree only when no class matches.
 */
#include "platform/ui/WidgetLayout.h"

#include <algorithm>
#include <typeinfo>

#include "platform/scene/Engine.h"
#include "platform/scene/Object.h"
#include "platform/ui/Joystick.h"

namespace tarn {
namespace {

constexpr Vec2 kCanvas{1280, 720};

bool isJoystickPart(const Object& object, const Widget& widget) {
    for (const Object* o = object.parent(); o != nullptr; o = o->parent()) {
        // The nearest joystick above decides; ones further up are not asked.
        if (const auto* stick = o->getComponent<Joystick>()) {
            return stick->background.get() == &widget || stick->handle.get() == &widget;
        }
    }
    return false;
}

void visit(Object& object, float scrollOffset, Rect clip, Object* modal,
           std::vector<PlacedWidget>& out) {
    if (!object.activeSelf() || object.isDestroyed() || object.isTemplate()) {
        return;
    }
    for (const auto& component : object.components()) {
        auto* widget = dynamic_cast<Widget*>(component.get());
        if (widget == nullptr || !widget->enabled()) {
            continue;
        }
        // Set before the widget is recorded, so a modal panel lists itself, and a nested one
        // replaces the outer one for everything below it.
        if (widget->modal) {
            modal = &object;
        }
        const Rect rect = widget->screenRect(kCanvas).shiftedDown(scrollOffset);
        out.push_back(
            {&object, widget, kindOf(object, *widget), rect, rect.intersect(clip), modal});
    }
    // Comes after the object's own widgets are recorded, so a scroll view moves and clips its
    // content but not itself.
    if (const auto* view = object.getComponent<ScrollView>(); view && view->enabled()) {
        const Rect viewRect = view->screenRect(kCanvas).shiftedDown(scrollOffset);
        float contentHeight = 0;
        if (Object* content = view->content.get()) {
            if (const auto* contentWidget = content->getComponent<Widget>()) {
                contentHeight = contentWidget->size.y;
            }
        }
        // Only the height that does not fit can be scrolled: content 1000 high in a view 400 high
        // travels 600, so scroll 0.5 raises it by 300. Content that fits does not move. Offsets of
        // nested views add up, and y grows upward, so adding moves content up.
        const float travel = std::max(0.0f, contentHeight - viewRect.size().y);
        scrollOffset += std::clamp(view->scroll, 0.0f, 1.0f) * travel;
        clip = clip.intersect(viewRect);
    }
    for (const auto& child : object.children()) {
        visit(*child, scrollOffset, clip, modal, out);
    }
}

}  // namespace

const char* kindName(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::Canvas:
            return "canvas";
        case WidgetKind::Panel:
            return "panel";
        case WidgetKind::Part:
            return "part";
        case WidgetKind::Label:
            return "label";
        case WidgetKind::Button:
            return "button";
        case WidgetKind::TextInput:
            return "input";
        case WidgetKind::Slider:
            return "slider";
        case WidgetKind::Joystick:
            return "joystick";
        case WidgetKind::Trigger:
            return "trigger";
        case WidgetKind::ScrollView:
            return "scroll";
    }
    return "part";
}

bool isControl(WidgetKind kind) {
    return kind == WidgetKind::Button || kind == WidgetKind::TextInput ||
           kind == WidgetKind::Joystick || kind == WidgetKind::Trigger ||
           kind == WidgetKind::ScrollView;
}

// A cast also matches derived classes, so the order of the tests matters: the first match wins.
WidgetKind kindOf(const Object& object, const Widget& widget) {
    if (dynamic_cast<const Joystick*>(&widget)) {
        return WidgetKind::Joystick;
    }
    if (dynamic_cast<const PointerTrigger*>(&widget)) {
        return WidgetKind::Trigger;
    }
    if (dynamic_cast<const Button*>(&widget)) {
        return WidgetKind::Button;
    }
    if (dynamic_cast<const TextInput*>(&widget)) {
        return WidgetKind::TextInput;
    }
    if (dynamic_cast<const Label*>(&widget)) {
        return WidgetKind::Label;
    }
    if (dynamic_cast<const Slider*>(&widget)) {
        return WidgetKind::Slider;
    }
    if (dynamic_cast<const ScrollView*>(&widget)) {
        return WidgetKind::ScrollView;
    }
    if (object.parent() == nullptr || (widget.size.x >= kCanvas.x && widget.size.y >= kCanvas.y)) {
        return WidgetKind::Canvas;
    }
    // typeid matches Widget itself and no derived class, so a VerticalLayout with children that
    // gets this far is a Part, not a Panel.
    if (typeid(widget) == typeid(Widget) && object.childCount() > 0 &&
        !isJoystickPart(object, widget)) {
        return WidgetKind::Panel;
    }
    return WidgetKind::Part;
}

bool isWithin(const Object& object, const Object& ancestor) {
    for (const Object* o = &object; o != nullptr; o = o->parent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

// Appends to `out` without clearing it, so a caller that reuses the vector must empty it first.
void placeWidgets(const Engine& engine, std::vector<PlacedWidget>& out) {
    const Rect whole{{0, 0}, kCanvas};
    for (const auto& root : engine.roots()) {
        visit(*root, 0, whole, nullptr, out);
    }
}

}  // namespace tarn
