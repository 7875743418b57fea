/*
 * Draws the engine's widget tree with Dear ImGui and turns the pointer and typing into calls on
 * the widgets. A frame runs beginFrame(), paint(), finishFrame(), in that order. paint() finds the
 * modal panels, draws them topmost first and then the rest of the tree, while the paint methods
 * fill controls_ and queue actions. finishFrame() renders and then applies the queue, so game code
 * run by a click can change the tree without disturbing the walk. Layout, clipping and scrolling
 * are in canvas points with y up; area_ and scale_ convert them to window points with y down.
 */
#include "platform/desktop/WidgetPainter.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/desktop/EscMenu.h"
#include "platform/desktop/VideoStandIn.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Joystick.h"

namespace tarn::desktop {
namespace {

ImU32 col(Rgba8 c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// The fourth number is the opacity. A modal panel is almost solid, so that what lies beneath does
// not mix with its text.
constexpr Rgba8 kPanel{22, 26, 36, 190};
constexpr Rgba8 kModalPanel{24, 28, 38, 250};
constexpr Rgba8 kDim{0, 0, 0, 120};
constexpr Rgba8 kButton{44, 86, 150, 235};
constexpr Rgba8 kButtonHover{66, 118, 190, 245};
constexpr Rgba8 kButtonPressed{26, 56, 104, 255};
constexpr Rgba8 kButtonDisabled{90, 94, 100, 200};
constexpr Rgba8 kShadow{0, 0, 0, 150};
constexpr Rgba8 kTrack{20, 20, 24, 200};
constexpr Rgba8 kFill{90, 200, 110, 235};
constexpr Rgba8 kStickBase{255, 255, 255, 60};
constexpr Rgba8 kStickHandle{255, 255, 255, 160};
constexpr Rgba8 kTrigger{200, 64, 52, 170};
constexpr Rgba8 kTriggerPressed{255, 128, 64, 235};

// Counts characters, not bytes, by skipping UTF-8 continuation bytes, and cuts where one too many
// begins. With limit 2 and two three-byte characters followed by "a", the starts are at 0, 3 and
// 6, and the text is cut at 6. The tail goes even when the new character was typed in the middle.
int limitCallback(ImGuiInputTextCallbackData* data) {
    const int limit = *static_cast<int*>(data->UserData);
    int count = 0;
    for (int i = 0; i < data->BufTextLen; ++i) {
        if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) != 0x80 && count++ == limit) {
            data->DeleteChars(i, data->BufTextLen - i);
            break;
        }
    }
    return 0;
}

}  // namespace

WidgetPainter::WidgetPainter(Engine& engine, SDL_Window* window)
    : engine_(engine), window_(window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without these names ImGui writes no settings or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendPlatformName = "tarn_sdl2";
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = 6;
    style.WindowRounding = 8;
    style.Colors[ImGuiCol_FrameBg] = ImVec4(0.06f, 0.07f, 0.10f, 0.85f);
    style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(0.10f, 0.12f, 0.17f, 0.90f);
    style.Colors[ImGuiCol_FrameBgActive] = ImVec4(0.12f, 0.15f, 0.22f, 0.95f);
    style.Colors[ImGuiCol_Text] = ImVec4(1, 1, 1, 1);
    // Needs a current OpenGL context, and must come before the TextPainter, whose first build
    // uploads a texture through this backend.
    ImGui_ImplOpenGL3_Init("#version 330 core");

    text_ = std::make_unique<TextPainter>(engine_.log(), TARN_CJK_FONT,
                                          std::vector{engine_.resources().assetsDir() / "text"},
                                          EscMenu::allWords() + VideoStandIn::allWords());
    controls_.reserve(128);
    actions_.reserve(32);
    joystickParts_.reserve(8);
    layers_.reserve(16);
    shownModals_.reserve(32);
    scratch_.reserve(256);
}

// The backend keeps its data in the context, so it goes first. text_ is destroyed after this body,
// so the font bytes outlive the atlas that borrows them.
WidgetPainter::~WidgetPainter() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
}

void WidgetPainter::beginFrame(const ViewRect& gameArea, int windowWidth, int windowHeight,
                               float pixelRatio, float deltaSeconds) {
    // Has to come before NewFrame(): from there on the atlas is in use and must not change.
    text_->rebuildIfNeeded();
    area_ = gameArea;
    // The fallback of 1 keeps toCanvas() from dividing by zero when the game area has no width.
    scale_ = gameArea.width > 0 ? gameArea.width / kCanvasWidth : 1;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    io.DisplayFramebufferScale = ImVec2(pixelRatio, pixelRatio);
    // ImGui requires time to move forward, so a zero or negative step counts as a sixtieth of a
    // second.
    io.DeltaTime = deltaSeconds > 0 ? deltaSeconds : 1.0f / 60;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

// With area_ at (100, 50) and scale_ 0.5, window point (300, 50) is canvas x 400 at the top edge,
// y = kCanvasHeight.
Vec2 WidgetPainter::toCanvas(float windowX, float windowY) const {
    return {(windowX - area_.x) / scale_, kCanvasHeight - (windowY - area_.y) / scale_};
}

// The exact inverse of toCanvas().
Vec2 WidgetPainter::toWindow(Vec2 canvas) const {
    return {area_.x + canvas.x * scale_, area_.y + (kCanvasHeight - canvas.y) * scale_};
}

// The y axis flips, so the canvas's upper edge becomes the window's min.y; taking the corners this
// way keeps min above and left of max.
Rect WidgetPainter::windowRect(Rect canvas) const {
    const Vec2 a = toWindow({canvas.min.x, canvas.max.y});
    const Vec2 b = toWindow({canvas.max.x, canvas.min.y});
    return {a, b};
}

void WidgetPainter::paint() {
    controls_.clear();
    actions_.clear();
    joystickParts_.clear();
    // Painting a held joystick or trigger that may take input sets its flag again; one still false
    // at the end of the walk means the control was lost.
    joystickSeen_ = triggerSeen_ = false;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##canvas", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    // Begin() has read both values by now, so they are popped before they can affect anything
    // drawn inside.
    ImGui::PopStyleVar(2);
    ImGui::PushFont(text_->font());
    layers_.clear();
    // All roots are searched before anything is drawn, since the drawing order depends on which
    // panel is topmost in the whole tree.
    for (const auto& root : engine_.roots()) {
        collectModals(*root);
    }
    orderLayers();
    // A modal panel without controls, such as a plain notice, takes no input away from what lies
    // beneath it.
    const bool anyInteractive =
        std::any_of(layers_.begin(), layers_.end(), [](const Layer& l) { return l.interactive; });
    // The topmost panel is given to ImGui first, so that its controls take the pointer before
    // anything beneath them does; draw-list channels put it back on top in the picture.
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool split = !layers_.empty();
    if (split) {
        // Channel 0 is for the ordinary tree and channel i + 1 for layer i; merging puts them
        // together in rising order.
        list->ChannelsSplit(static_cast<int>(layers_.size()) + 1);
    }
    paintLayers();
    if (split) {
        list->ChannelsSetCurrent(0);
    }
    inputBlocked_ = anyInteractive;
    // With no layer set, visit() passes over every enabled modal panel, as those are already
    // painted.
    layer_ = nullptr;
    const Rect whole{{0, 0}, {kCanvasWidth, kCanvasHeight}};
    if (inputBlocked_) {
        ImGui::BeginDisabled();
    }
    for (const auto& root : engine_.roots()) {
        visit(*root, 0, whole);
    }
    if (inputBlocked_) {
        ImGui::EndDisabled();
    }
    if (split) {
        list->ChannelsMerge();
    }
    inputBlocked_ = false;
    ImGui::PopFont();
    ImGui::End();
    // The held stick was hidden, disabled or covered while the button was down, so no release
    // would come from paintJoystick(). One is queued here, or the stick would stay pushed. If the
    // object is gone, lock() gives null and there is nothing to release.
    if (const auto held = mouseJoystick_.lock(); held && !joystickSeen_) {
        if (auto* joystick = held->getComponent<Joystick>()) {
            queue(ActionKind::JoystickUp, *held, joystick);
        }
    }
    if (const auto held = mouseTrigger_.lock(); held && !triggerSeen_) {
        if (auto* trigger = held->getComponent<PointerTrigger>()) {
            queue(ActionKind::TriggerUp, *held, trigger);
        }
    }
}

void WidgetPainter::finishFrame() {
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    drawCalls_ = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        // One list can hold several commands, as a change of clip rectangle or texture starts a
        // new one.
        drawCalls_ += data->CmdLists[i]->CmdBuffer.Size;
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
    // Runs after rendering, so what the actions change is seen in the next frame.
    applyActions();
}

// Knows the parts of joysticks painted so far in this frame, so a joystick has to be visited
// before its background and handle for them not to be drawn as panels.
bool WidgetPainter::isJoystickPart(const Widget* widget) const {
    return std::find(joystickParts_.begin(), joystickParts_.end(), widget) != joystickParts_.end();
}

// Leaves out the same subtrees as visit(), so a layer is not made for something that would not be
// drawn. It goes on into a modal panel's children, because a nested modal is a layer too.
void WidgetPainter::collectModals(Object& object) {
    if (!object.activeSelf() || object.isDestroyed() || object.isTemplate()) {
        return;
    }
    if (const auto* widget = object.getComponent<Widget>();
        widget && widget->enabled() && widget->modal) {
        // The order number 0 is filled in by orderLayers(). The last value decides whether the
        // layer blocks those beneath it.
        layers_.push_back({&object, 0, hasControls(object)});
    }
    for (const auto& child : object.children()) {
        collectModals(*child);
    }
}

// True when an enabled control lies on the object or in its active descendants. The type alone
// counts: a button that is not interactable still makes its panel block input.
bool WidgetPainter::hasControls(const Object& object) const {
    for (const auto& component : object.components()) {
        const auto* widget = dynamic_cast<const Widget*>(component.get());
        if (widget && widget->enabled() &&
            (dynamic_cast<const Button*>(widget) || dynamic_cast<const TextInput*>(widget) ||
             dynamic_cast<const ScrollView*>(widget) || dynamic_cast<const Joystick*>(widget) ||
             dynamic_cast<const PointerTrigger*>(widget))) {
            return true;
        }
    }
    for (const auto& child : object.children()) {
        if (!child->activeSelf() || child->isDestroyed()) {
            continue;
        }
        // A modal panel inside this one is a layer of its own.
        if (const auto* widget = child->getComponent<Widget>(); widget && widget->modal) {
            continue;
        }
        if (hasControls(*child)) {
            return true;
        }
    }
    return false;
}

// Each shown modal panel keeps the moment it appeared; one hidden and shown again is new.
void WidgetPainter::orderLayers() {
    // Panels not met again in this frame keep `seen` false and are forgotten below.
    for (ShownModal& shown : shownModals_) {
        shown.seen = false;
    }
    for (Layer& layer : layers_) {
        const int id = layer.object->instanceId();
        auto it = std::find_if(shownModals_.begin(), shownModals_.end(),
                               [id](const ShownModal& m) { return m.id == id; });
        if (it == shownModals_.end()) {
            // A running number stands for the moment. If A got 1 and B got 2, and A is hidden for
            // a frame and shown again, A gets 3 and now lies above B.
            shownModals_.push_back({id, ++showCount_, true});
            it = shownModals_.end() - 1;
        }
        it->seen = true;
        layer.shownAt = it->shownAt;
    }
    std::erase_if(shownModals_, [](const ShownModal& m) { return !m.seen; });
    // Tree order breaks ties (panels shown in the same frame), as drawing always did.
    std::stable_sort(layers_.begin(), layers_.end(),
                     [](const Layer& a, const Layer& b) { return a.shownAt < b.shownAt; });
}

void WidgetPainter::paintLayers() {
    if (layers_.empty()) {
        return;
    }
    // The highest layer with controls takes the input, and so do those above it; everything below
    // is blocked. With three layers of which 0 and 1 have controls, the result is 1: layers 1 and
    // 2 stay live, layer 0 and the ordinary tree do not.
    int topInteractive = -1;
    for (int i = 0; i < static_cast<int>(layers_.size()); ++i) {
        if (layers_[static_cast<std::size_t>(i)].interactive) {
            topInteractive = i;
        }
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect whole{{0, 0}, {kCanvasWidth, kCanvasHeight}};
    for (int i = static_cast<int>(layers_.size()) - 1; i >= 0; --i) {
        list->ChannelsSetCurrent(i + 1);
        // Drawn into the lowest layer's channel ahead of its panel, so one dimming serves all
        // layers. Without an interactive layer the game stays bright.
        if (i == 0 && topInteractive >= 0) {
            // Under every modal panel, over the rest.
            const Rect w = windowRect(whole);
            list->AddRectFilled(ImVec2(w.min.x, w.min.y), ImVec2(w.max.x, w.max.y), col(kDim));
        }
        inputBlocked_ = i < topInteractive;
        // Lets visit() enter this modal panel, while others nested in it are still passed over.
        layer_ = layers_[static_cast<std::size_t>(i)].object;
        if (inputBlocked_) {
            ImGui::BeginDisabled();
        }
        visit(*layer_, 0, whole);
        if (inputBlocked_) {
            ImGui::EndDisabled();
        }
    }
    layer_ = nullptr;
}

// Paints an object and then its children over it. The offset and clip are passed by value, so a
// scroll view changes them for its own descendants and not for its siblings.
void WidgetPainter::visit(Object& object, float scrollOffset, Rect clip) {
    if (!object.activeSelf() || object.isDestroyed() || object.isTemplate()) {
        return;
    }
    if (&object != layer_) {
        if (const auto* widget = object.getComponent<Widget>();
            widget && widget->enabled() && widget->modal) {
            return;  // painted as a layer of its own
        }
    }
    // The paint methods use fixed labels such as "##button"; the instance id makes them differ
    // between objects, and keeps a pressed item the same one from frame to frame.
    ImGui::PushID(object.instanceId());
    for (const auto& component : object.components()) {
        if (auto* widget = dynamic_cast<Widget*>(component.get()); widget && widget->enabled()) {
            paintWidget(object, *widget, scrollOffset, clip);
        }
    }
    // A scroll view moves and clips what lies inside it.
    if (const auto* view = object.getComponent<ScrollView>(); view && view->enabled()) {
        // The view itself moves with the scroll views around it, hence the offset gathered so far.
        const Rect viewRect =
            view->screenRect({kCanvasWidth, kCanvasHeight}).shiftedDown(scrollOffset);
        float contentHeight = 0;
        if (Object* content = view->content.get()) {
            if (const auto* contentWidget = content->getComponent<Widget>()) {
                contentHeight = contentWidget->size.y;
            }
        }
        // A scroll value is a fraction of this hidden height. Content of 1000 in a view of 400 has
        // a travel of 600, so 0.5 adds 300 to the offset. Content that fits has none.
        const float travel = std::max(0.0f, contentHeight - viewRect.size().y);
        scrollOffset += std::clamp(view->scroll, 0.0f, 1.0f) * travel;
        // Intersecting keeps a nested scroll view inside the outer ones too.
        clip = clip.intersect(viewRect);
    }
    const Rect windowClip = windowRect(clip);
    ImGui::PushClipRect(ImVec2(windowClip.min.x, windowClip.min.y),
                        ImVec2(windowClip.max.x, windowClip.max.y), true);
    for (const auto& child : object.children()) {
        visit(*child, scrollOffset, clip);
    }
    ImGui::PopClipRect();
    ImGui::PopID();
}

void WidgetPainter::paintWidget(Object& object, Widget& widget, float scrollOffset, Rect clip) {
    // The chain below paints a widget as the first type that matches. An unlisted subclass is not
    // drawn, as the panel case asks for exactly Widget.
    const Rect rect = widget.screenRect({kCanvasWidth, kCanvasHeight}).shiftedDown(scrollOffset);
    if (auto* joystick = dynamic_cast<Joystick*>(&widget)) {
        paintJoystick(object, *joystick, scrollOffset, clip);
    } else if (auto* trigger = dynamic_cast<PointerTrigger*>(&widget)) {
        paintTrigger(object, *trigger, rect, clip);
    } else if (auto* button = dynamic_cast<Button*>(&widget)) {
        paintButton(object, *button, rect, clip);
    } else if (auto* input = dynamic_cast<TextInput*>(&widget)) {
        paintTextInput(object, *input, rect, clip);
    } else if (const auto* label = dynamic_cast<const Label*>(&widget)) {
        paintLabel(*label, rect);
    } else if (const auto* tint = dynamic_cast<const Tint*>(&widget)) {
        paintTint(*tint, rect);
    } else if (const auto* ring = dynamic_cast<const RingGauge*>(&widget)) {
        paintRing(*ring, rect);
    } else if (const auto* slider = dynamic_cast<const Slider*>(&widget)) {
        paintSlider(*slider, rect);
    } else if (auto* view = dynamic_cast<ScrollView*>(&widget)) {
        paintPanel(rect);
        // controls_ holds what can be reached in this frame; controls beneath an interactive modal
        // panel are left out, here and in the other paint methods.
        if (!inputBlocked_) {
            controls_.push_back(
                {object.weak_from_this(), view, ControlKind::ScrollView, rect, clip});
            scrollInput(object, *view, rect, clip);
        }
    } else if (typeid(widget) == typeid(Widget) && object.parent() != nullptr &&
               object.childCount() > 0 && !isJoystickPart(&widget) &&
               widget.size.x < kCanvasWidth && widget.size.y < kCanvasHeight) {
        // A plain widget with children is a panel; full-screen ones are canvases.
        paintPanel(rect, widget.modal);
    }
}

// The wheel over a scroll view, or a drag that began inside it (a finger's swipe), moves its
// content; 40 canvas points a wheel notch.
void WidgetPainter::scrollInput(Object& object, ScrollView& view, Rect rect, Rect clip) {
    float contentHeight = 0;
    if (Object* content = view.content.get()) {
        if (const auto* contentWidget = content->getComponent<Widget>()) {
            contentHeight = contentWidget->size.y;
        }
    }
    const float travel = contentHeight - rect.size().y;
    // Content that fits cannot scroll; leaving here also keeps the divisions below away from zero.
    if (travel <= 0) {
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // The part of the view cut off by an outer one must not react.
    const Rect w = windowRect(rect.intersect(clip));
    const ImVec2 min(w.min.x, w.min.y), max(w.max.x, w.max.y);
    float delta = 0;
    if (io.MouseWheel != 0 && ImGui::IsMouseHoveringRect(min, max)) {
        // With a travel of 600, one notch up changes the scroll by -40 / 600, about -0.067.
        delta -= io.MouseWheel * 40 / travel;
    }
    // The starting point is tested and not the present one, so a swipe goes on after the pointer
    // leaves the view. IsMouseDragging() waits for a small movement, so a plain tap does not
    // scroll.
    const ImVec2 from = io.MouseClickedPos[0];
    if (ImGui::IsMouseDragging(0) && from.x >= min.x && from.x <= max.x && from.y >= min.y &&
        from.y <= max.y) {
        // Window points become canvas points, then a fraction of the travel, so the content keeps
        // pace with the finger.
        delta -= io.MouseDelta.y / scale_ / travel;
    }
    if (delta != 0) {
        queue(ActionKind::Scroll, object, &view, {0, delta});
    }
}

void WidgetPainter::paintPanel(Rect rect, bool modal) {
    const Rect w = windowRect(rect);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(w.min.x, w.min.y), ImVec2(w.max.x, w.max.y),
                                              col(modal ? kModalPanel : kPanel), 10 * scale_);
}

void WidgetPainter::paintLabel(const Label& label, Rect rect) {
    const Rect w = windowRect(rect);
    // The font size stays in canvas points and the rectangle is in window points; scale_ lets
    // draw() bring them together.
    text_->draw(*ImGui::GetWindowDrawList(), label.text, label.fontSize, scale_, col(kLabelColor),
                col(kShadow), ImVec2(w.min.x, w.min.y), ImVec2(w.max.x, w.max.y));
}

void WidgetPainter::paintTint(const Tint& tint, Rect rect) {
    const Rect w = windowRect(rect);
    // Clamping comes first, so 1.5 gives 255 and -0.2 gives 0 instead of spilling into a
    // neighbouring channel.
    const auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255); };
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(w.min.x, w.min.y), ImVec2(w.max.x, w.max.y),
                                              IM_COL32(channel(tint.color.x), channel(tint.color.y),
                                                       channel(tint.color.z), channel(tint.alpha)));
}

void WidgetPainter::paintRing(const RingGauge& ring, Rect rect) {
    const Rect w = windowRect(rect);
    const ImVec2 centre((w.min.x + w.max.x) * 0.5f, (w.min.y + w.max.y) * 0.5f);
    const float thickness = ring.thickness * scale_;
    // The stroke is centred on the radius, so half of it is taken off to stay inside. In a square
    // of 100 with thickness 10 the radius is 45 and the ring covers 40 to 50.
    const float radius = std::min(w.max.x - w.min.x, w.max.y - w.min.y) * 0.5f - thickness * 0.5f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircle(centre, radius, col(kTrack), 48, thickness);
    const float filled = std::clamp(ring.value, 0.0f, 1.0f);
    if (filled > 0) {
        constexpr float kTop = -1.5707964f;  // ImGui's angles run clockwise from +x
        // A value of 0.25 runs from the top by a quarter turn to angle 0, the right-hand side.
        list->PathArcTo(centre, radius, kTop, kTop + filled * 6.2831855f, 48);
        const auto channel = [](float v) {
            return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255);
        };
        list->PathStroke(
            IM_COL32(channel(ring.color.x), channel(ring.color.y), channel(ring.color.z), 255), 0,
            thickness);
    }
}

void WidgetPainter::paintButton(Object& object, Button& button, Rect rect, Rect clip) {
    const Rect w = windowRect(rect);
    // ImGui does not accept an item of zero size, so a collapsed rectangle still gets one point
    // each way.
    const ImVec2 size(std::max(w.max.x - w.min.x, 1.0f), std::max(w.max.y - w.min.y, 1.0f));
    ImGui::SetCursorScreenPos(ImVec2(w.min.x, w.min.y));
    // Gives the behaviour without a picture; the fill is drawn below, once the pressed and hovered
    // states are known.
    const bool clicked = ImGui::InvisibleButton("##button", size);
    const bool pressed = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    const Rgba8 fill = !button.interactable ? kButtonDisabled
                       : pressed            ? kButtonPressed
                       : hovered            ? kButtonHover
                                            : kButton;
    // A held button shrinks a little on all sides as feedback; its clickable area stays the same.
    const float inset = pressed ? 1.5f * scale_ : 0;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(w.min.x + inset, w.min.y + inset),
                                              ImVec2(w.max.x - inset, w.max.y - inset), col(fill),
                                              8 * scale_);
    if (!inputBlocked_) {
        controls_.push_back({object.weak_from_this(), &button, ControlKind::Button, rect, clip});
    }
    if (clicked && !inputBlocked_) {
        queue(ActionKind::Click, object, &button);
    }
}

void WidgetPainter::paintTextInput(Object& object, TextInput& input, Rect rect, Rect clip) {
    const Rect w = windowRect(rect);
    const float height = w.max.y - w.min.y;
    // The text is half as tall as the field, within limits that keep it readable.
    const float px = std::clamp(height * 0.5f, 8.0f, 96.0f);
    ImGui::SetCursorScreenPos(ImVec2(w.min.x, w.min.y));
    ImGui::SetNextItemWidth(std::max(w.max.x - w.min.x, 1.0f));
    ImGui::SetWindowFontScale(px / text_->font()->FontSize);
    // Padding fills the rest of the height, as ImGui makes a field as tall as its text plus twice
    // the padding: 60 high gives text of 30 and 15 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(8 * scale_, std::max(0.0f, (height - px) * 0.5f)));
    // Labels add their text when drawn; a field is drawn by the input widget itself, so text the
    // game put there (a remembered name) joins the atlas here, as typed text does.
    text_->addCharacters(input.text);
    // ImGui edits this copy. The widget's own text changes when the queued SetText is applied, not
    // during the walk.
    scratch_ = input.text;
    ImGuiInputTextFlags flags = input.password ? ImGuiInputTextFlags_Password : 0;
    // Zero or less means no limit. The callback reads this local through a pointer, which holds
    // because it runs inside the call below. It is called on edits, so longer text set by the game
    // stays until the player changes it.
    int limit = input.characterLimit;
    if (limit > 0) {
        flags |= ImGuiInputTextFlags_CallbackEdit;
    }
    const bool changed =
        ImGui::InputTextWithHint("##input", input.placeholder.c_str(), &scratch_, flags,
                                 limit > 0 ? limitCallback : nullptr, &limit);
    if (ImGui::IsItemActive()) {
        // Input methods place their candidate window under the field.
        SDL_Rect caret{static_cast<int>(w.min.x), static_cast<int>(w.min.y),
                       static_cast<int>(w.max.x - w.min.x), static_cast<int>(height)};
        SDL_SetTextInputRect(&caret);
    }
    ImGui::PopStyleVar();
    // The font scale belongs to the canvas window that all widgets share, so it is put back.
    ImGui::SetWindowFontScale(1);
    if (!inputBlocked_) {
        controls_.push_back({object.weak_from_this(), &input, ControlKind::TextInput, rect, clip});
    }
    if (changed && !inputBlocked_) {
        text_->addCharacters(scratch_);
        queue(ActionKind::SetText, object, &input);
        // queue() leaves the text empty; the entry just added is the last one.
        actions_.back().text = scratch_;
    }
}

void WidgetPainter::paintSlider(const Slider& slider, Rect rect) {
    const Rect w = windowRect(rect);
    const float range = slider.maxValue - slider.minValue;
    // Equal limits show an empty bar instead of dividing by zero. Reversed limits work too: from
    // 10 to 0, a value of 2 fills 0.8.
    const float t =
        range != 0 ? std::clamp((slider.value - slider.minValue) / range, 0.0f, 1.0f) : 0.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Half the height makes round ends, up to a radius of 6 canvas points on thick bars.
    const float round = std::min(w.max.y - w.min.y, 12 * scale_) * 0.5f;
    list->AddRectFilled(ImVec2(w.min.x, w.min.y), ImVec2(w.max.x, w.max.y), col(kTrack), round);
    if (t > 0) {
        list->AddRectFilled(ImVec2(w.min.x, w.min.y),
                            ImVec2(w.min.x + (w.max.x - w.min.x) * t, w.max.y), col(kFill), round);
    }
}

void WidgetPainter::paintJoystick(Object& object, Joystick& joystick, float scrollOffset,
                                  Rect clip) {
    // Without a background the joystick's own rectangle is the base; it is both the circle drawn
    // and the area that takes the press.
    Widget* base = joystick.background ? joystick.background.get() : &joystick;
    // Noted before the children are visited, so that paintWidget() does not draw these parts as
    // panels.
    joystickParts_.push_back(base);
    if (joystick.handle) {
        joystickParts_.push_back(joystick.handle.get());
    }
    const Rect baseRect = base->screenRect({kCanvasWidth, kCanvasHeight}).shiftedDown(scrollOffset);
    const Rect w = windowRect(baseRect);
    const ImVec2 centre((w.min.x + w.max.x) * 0.5f, (w.min.y + w.max.y) * 0.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircleFilled(centre, (w.max.x - w.min.x) * 0.5f, col(kStickBase), 48);
    if (joystick.handle) {
        const Rect h = windowRect(
            joystick.handle->screenRect({kCanvasWidth, kCanvasHeight}).shiftedDown(scrollOffset));
        list->AddCircleFilled(ImVec2((h.min.x + h.max.x) * 0.5f, (h.min.y + h.max.y) * 0.5f),
                              (h.max.x - h.min.x) * 0.5f, col(kStickHandle), 32);
    }
    ImGui::SetCursorScreenPos(ImVec2(w.min.x, w.min.y));
    // Once pressed, the item stays active until the button is released, so a drag may leave the
    // base.
    ImGui::InvisibleButton(
        "##stick", ImVec2(std::max(w.max.x - w.min.x, 1.0f), std::max(w.max.y - w.min.y, 1.0f)));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const Vec2 point = toCanvas(mouse.x, mouse.y);
    if (inputBlocked_) {
        // Leaving before joystickSeen_ is set is what makes paint() queue the release.
        return;  // a held stick beneath a panel is let go
    }
    if (mouseJoystick_.lock().get() == &object) {
        joystickSeen_ = true;
    }
    // An item just activated is active as well, so the press has to be tested first. While it is
    // held, a drag is queued in each frame, even with the pointer still.
    if (ImGui::IsItemActivated()) {
        queue(ActionKind::JoystickDown, object, &joystick, point);
    } else if (ImGui::IsItemActive()) {
        queue(ActionKind::JoystickDrag, object, &joystick, point);
    } else if (ImGui::IsItemDeactivated()) {
        queue(ActionKind::JoystickUp, object, &joystick, point);
    }
    controls_.push_back(
        {object.weak_from_this(), &joystick, ControlKind::Joystick, baseRect, clip});
}

void WidgetPainter::paintTrigger(Object& object, PointerTrigger& trigger, Rect rect, Rect clip) {
    const Rect w = windowRect(rect);
    ImGui::SetCursorScreenPos(ImVec2(w.min.x, w.min.y));
    ImGui::InvisibleButton(
        "##trigger", ImVec2(std::max(w.max.x - w.min.x, 1.0f), std::max(w.max.y - w.min.y, 1.0f)));
    // A blocked trigger is not marked as seen, so paint() releases a held one just as it does a
    // joystick.
    if (mouseTrigger_.lock().get() == &object && !inputBlocked_) {
        triggerSeen_ = true;
    }
    if (inputBlocked_) {
        // Drawn, but a held one beneath a panel is let go.
    } else if (ImGui::IsItemActivated()) {
        queue(ActionKind::TriggerDown, object, &trigger);
    } else if (ImGui::IsItemDeactivated()) {
        queue(ActionKind::TriggerUp, object, &trigger);
    }
    // Shows the pressed look when the widget itself reports it, not just while this pointer holds
    // it.
    const bool pressed = trigger.pressed() || ImGui::IsItemActive();
    const float radius = std::min(w.max.x - w.min.x, w.max.y - w.min.y) * 0.5f;
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2((w.min.x + w.max.x) * 0.5f, (w.min.y + w.max.y) * 0.5f),
        pressed ? radius * 0.94f : radius, col(pressed ? kTriggerPressed : kTrigger), 40);
    if (!inputBlocked_) {
        controls_.push_back({object.weak_from_this(), &trigger, ControlKind::Trigger, rect, clip});
    }
}

// The widget is a bare pointer, so applyActions() must lock the object before using it. The text
// stays empty, and `point` carries the change in its y for a scroll.
void WidgetPainter::queue(ActionKind kind, Object& object, Widget* widget, Vec2 point) {
    actions_.push_back({kind, object.weak_from_this(), widget, point, {}});
}

void WidgetPainter::applyActions() {
    if (engine_.controlsLocked()) {
        actions_.clear();  // a replay plays: the game's controls are the journal's
        return;
    }
    // Nothing may queue an action while this loop runs, as growing actions_ would invalidate it.
    for (Action& action : actions_) {
        const auto object = action.object.lock();
        // An earlier action of the same frame may have destroyed the object; its remaining actions
        // are dropped.
        if (!object || object->isDestroyed()) {
            continue;
        }
        switch (action.kind) {
            case ActionKind::Click:
                static_cast<Button*>(action.widget)->click();
                break;
            case ActionKind::SetText:
                static_cast<TextInput*>(action.widget)->setText(std::move(action.text));
                break;
            case ActionKind::JoystickDown:
                // Remembered so that later frames can tell whether the held stick is still there;
                // the release clears it.
                mouseJoystick_ = object;
                static_cast<Joystick*>(action.widget)->pointerDown(action.point);
                break;
            case ActionKind::JoystickDrag:
                static_cast<Joystick*>(action.widget)->drag(action.point);
                break;
            case ActionKind::JoystickUp:
                mouseJoystick_.reset();
                static_cast<Joystick*>(action.widget)->pointerUp(action.point);
                break;
            case ActionKind::TriggerDown:
                // A press that the trigger refuses is not held, so paint() will not queue a
                // release for it if it disappears.
                if (static_cast<PointerTrigger*>(action.widget)->pointerDown()) {
                    mouseTrigger_ = object;
                }
                break;
            case ActionKind::TriggerUp:
                mouseTrigger_.reset();
                static_cast<PointerTrigger*>(action.widget)->pointerUp();
                break;
            case ActionKind::Scroll: {
                auto* view = static_cast<ScrollView*>(action.widget);
                // Added to the present value, so a wheel notch and a drag queued together both
                // count; the clamp stops at either end.
                view->scroll = std::clamp(view->scroll + action.point.y, 0.0f, 1.0f);
                break;
            }
        }
    }
    actions_.clear();
}

}  // namespace tarn::desktop
