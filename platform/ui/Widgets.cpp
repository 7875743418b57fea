/*
 * Gives the widgets their geometry, text handling and input actions, and registers the module's
 * component classes by name. Rectangles are not stored: screenRect() derives them from the parents
 * at each call, so moving a panel moves what is in it. Button::click() and TextInput::setText()
 * are the input actions, and each opens a ControlScope before it does anything else.
 * VerticalLayout::arrange() writes the positions of its children and its own height, which scroll
 * placement reads when the layout is a view's content.
 */
#include "platform/ui/Widgets.h"

#include "platform/scene/Engine.h"
#include "platform/ui/Animator.h"
#include "platform/ui/AudioSource.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/MeshRenderer.h"
#include "platform/ui/ProjectileEffect.h"

namespace tarn {

void Widget::fields(FieldVisitor& visitor) {
    visitor("anchoredPosition", anchoredPosition);
    visitor("size", size);
    visitor("anchor", anchor);
    visitor("pivot", pivot);
    visitor("modal", modal);
}

Rect Widget::screenRect(Vec2 screenSize) const {
    Rect parentRect{{0, 0}, screenSize};
    // The nearest ancestor with a widget is the frame of reference; objects without one are passed
    // over, and with none at all the screen is used.
    for (Object* p = object().parent(); p != nullptr; p = p->parent()) {
        if (const auto* widget = p->getComponent<Widget>()) {
            parentRect = widget->screenRect(screenSize);
            break;
        }
    }
    const Vec2 parentSize = parentRect.size();
    const Vec2 anchorPoint{parentRect.min.x + parentSize.x * anchor.x,
                           parentRect.min.y + parentSize.y * anchor.y};
    const Vec2 pivotPoint = anchorPoint + anchoredPosition;
    // In a 200 x 100 parent at the origin, a 100 x 30 widget with anchor and pivot (0.5, 1) and
    // position (0, -10) has its pivot at (100, 90) and covers (50, 60) to (150, 90).
    const Vec2 min{pivotPoint.x - size.x * pivot.x, pivotPoint.y - size.y * pivot.y};
    return {min, min + size};
}

Vec2 Widget::anchoredFromScreen(Vec2 screenPoint, Vec2 screenSize) const {
    const Rect current = screenRect(screenSize);
    const Vec2 pivotPoint{current.min.x + size.x * pivot.x, current.min.y + size.y * pivot.y};
    // Moving anchoredPosition moves the pivot by the same amount, so adding the difference is
    // enough, whatever the anchor.
    return anchoredPosition + (screenPoint - pivotPoint);
}

void Label::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("text", text);
    visitor("fontSize", fontSize);
}

std::string Label::plainText() const {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const auto close = text.find('>', i);
            // A '<' starts a tag only when a letter or '/' follows and a '>' closes it later, so
            // "5 < 6" stays whole while "<size=20>Hi</size>" becomes "Hi". The cast is needed
            // because std::isalpha is undefined for negative values.
            const bool tag =
                close != std::string::npos && close > i + 1 &&
                (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '/');
            if (tag) {
                // The loop's own increment then steps past the '>'.
                i = close;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

void Slider::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("value", value);
    visitor("minValue", minValue);
    visitor("maxValue", maxValue);
}

void Slider::setValue(float newValue) {
    value = newValue < minValue ? minValue : (newValue > maxValue ? maxValue : newValue);
}

void TextInput::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("text", text);
    visitor("placeholder", placeholder);
    visitor("password", password);
    visitor("characterLimit", characterLimit);
}

void TextInput::setText(std::string newText) {
    // Opened before the cut, so the scope is given the text as it was asked for, not as it is
    // stored.
    const ControlScope scope(*this, ControlKind::Text, {}, newText);
    if (characterLimit > 0) {
        // Cut at a character boundary, counting UTF-8 characters.
        std::size_t count = 0, i = 0;
        for (; i < newText.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a character, so only the others are counted.
            // With a limit of 2, "aéb" stops at the b with i = 3, which keeps both bytes of the é.
            if ((static_cast<unsigned char>(newText[i]) & 0xC0) != 0x80 &&
                count++ == static_cast<std::size_t>(characterLimit)) {
                break;
            }
        }
        newText.resize(i);
    }
    text = std::move(newText);
}

void Button::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("interactable", interactable);
    visitor("onClick", onClick);
}

bool Button::click() {
    // Opened before the check, so a refused click falls within the scope too.
    const ControlScope scope(*this, ControlKind::Click);
    if (!interactable || !isActiveAndEnabled()) {
        return false;
    }
    Engine& e = engine();
    // Handlers may destroy this button: work on copies.
    const std::vector<ControlBinding> bindings = onClick;
    // The copy also fixes the list for this click: listeners added or removed by a handler count
    // from the next one.
    const auto listeners = listeners_;
    for (const auto& binding : bindings) {
        Component* target = binding.target ? binding.target->getComponent(binding.className)
                                           : e.findComponent(binding.className);
        // A missing handler is logged and the rest still run; the click counts as done either way.
        if (!target || !e.registry().invoke(*target, binding.operation, binding.argument)) {
            e.log().warning("button '" + object().name() + "': no handler " + binding.className +
                            "." + binding.operation);
        }
    }
    for (const auto& listener : listeners) {
        listener();
    }
    return true;
}

void VerticalLayout::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("spacing", spacing);
    visitor("paddingTop", paddingTop);
}

void VerticalLayout::arrange() {
    // Runs down from the top edge, where y is 0 and lower is negative. Two children 30 high with
    // paddingTop 5 and spacing 4 land at -5 and -39, and the height becomes 73, the spacing after
    // the last child included.
    float cursor = -paddingTop;
    for (const auto& child : object().children()) {
        if (!child->activeSelf() || child->isDestroyed()) {
            continue;
        }
        if (auto* widget = child->getComponent<Widget>()) {
            // Replaces whatever anchor and pivot the child had, since the cursor measures from top
            // edge to top edge. Its x position is kept.
            widget->anchor = {0.5f, 1.0f};
            widget->pivot = {0.5f, 1.0f};
            widget->anchoredPosition = {widget->anchoredPosition.x, cursor};
            cursor -= widget->size.y + spacing;
        }
    }
    size.y = -cursor;
}

void ScrollView::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("content", content);
    // Not limited here; the placement code clamps it to 0 to 1 when it is used.
    visitor("scroll", scroll);
}

// A component class added to this module needs its own line here to be known to the registry by
// name.
void installUi(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<Widget>("Widget");
    registry.add<Label>("Label");
    registry.add<Slider>("Slider");
    registry.add<TextInput>("TextInput");
    registry.add<Button>("Button");
    registry.add<VerticalLayout>("VerticalLayout");
    registry.add<ScrollView>("ScrollView");
    registry.add<Tint>("Tint");
    registry.add<RingGauge>("RingGauge");
    registry.add<AudioSource>("AudioSource");
    registry.add<Animator>("Animator");
    registry.add<Joystick>("Joystick");
    registry.add<PointerTrigger>("PointerTrigger");
    registry.add<ProjectileEffect>("ProjectileEffect");
    registry.add<MeshRenderer>("MeshRenderer");
    registry.add<Camera>("Camera");
    registry.add<DirectionalLight>("DirectionalLight");
}

}  // namespace tarn
