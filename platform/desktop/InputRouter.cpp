/*
 * Takes the window's events once a frame and turns them into ImGui's mouse and keyboard state and
 * into presses on the game's joystick, triggers and buttons. poll() spreads quick changes of the
 * same button, key or finger over several frames, and handle() passes each event to the code for
 * its device. Game controls are found in the painter's list of controls and matched by the
 * operation bound to them. Keyboard and pad share the stick and the held triggers, so a press or
 * release from either passes through updateKeyStick() or holdTrigger().
 */
#include "platform/desktop/InputRouter.h"

#include <imgui.h>

#include <algorithm>
#include <bitset>
#include <cfloat>

#include "platform/desktop/EscMenu.h"
#include "platform/desktop/WidgetPainter.h"
#include "platform/desktop/Window.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Joystick.h"

namespace tarn::desktop {
namespace {

// A stick whose length is below this counts as centred.
constexpr float kPadDeadZone = 0.2f;
constexpr Sint16 kTriggerPress = 20000;  // of 32767: well past half way
// Between the two limits the trigger keeps its state, so a finger resting near one of them does
// not fire in bursts: 21000 presses, 15000 still holds, 7000 releases.
constexpr Sint16 kTriggerRelease = 8000;

// Gives ImGui's button numbers, where right is 1 and middle 2; SDL counts them the other way
// round. -1 marks buttons that are not passed on.
int mouseIndex(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

// With whole set, the operation must be equal; otherwise it is enough that it occurs somewhere in
// the binding's, which is how escape() looks for its close words.
bool hasOperation(const std::vector<ControlBinding>& bindings, const std::string& operation,
                  bool whole) {
    return std::any_of(bindings.begin(), bindings.end(), [&](const ControlBinding& binding) {
        return whole ? binding.operation == operation
                     : binding.operation.find(operation) != std::string::npos;
    });
}

}  // namespace

InputRouter::InputRouter(Engine& engine, Window& window, WidgetPainter& painter, EscMenu& menu,
                         KeyBindings keys)
    : engine_(engine), window_(window), painter_(painter), menu_(menu), keys_(std::move(keys)) {
    // ImGui looks up its named keys in KeysDown through this map. key() fills KeysDown by SDL
    // scancode, so the map holds scancodes too.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
    io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
    io.GetClipboardTextFn = [](void*) -> const char* {
        // SDL hands out a copy that must be freed; keep the last one until the next call.
        static char* last = nullptr;
        // On the first call last is null, which SDL_free accepts.
        SDL_free(last);
        last = SDL_GetClipboardText();
        return last;
    };
    // Fingers are routed here, one by one; no mouse events made up from them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_StartTextInput();
    // Room set aside now means that ordinary frames need no allocation; poll() swaps the two event
    // lists, so both keep theirs.
    deferred_.reserve(64);
    waiting_.reserve(64);
    fingers_.reserve(10);
    // SDL sends axis and button events only for controllers that have been opened.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) {
            if (SDL_GameController* pad = SDL_GameControllerOpen(i)) {
                controllers_.push_back(pad);
            }
        }
    }
}

InputRouter::~InputRouter() {
    SDL_StopTextInput();
    for (SDL_GameController* pad : controllers_) {
        SDL_GameControllerClose(pad);
    }
}

// ImGui sees only the state left when its frame begins, so a press and release taken in one poll
// would cancel out and the click would be lost. The second change of the same button, key or
// finger therefore waits for the next frame.
void InputRouter::poll() {
    if (parkMouse_) {
        // A lifted finger leaves no pointer hovering over what it touched.
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        // Done one poll after the finger lifted, so that the widgets first see the release at the
        // touched place and can count it as a click.
        parkMouse_ = false;
    }
    // Events held back from the last frame come first, in order.
    waiting_.clear();
    // The swap leaves deferred_ empty, so take() can add to it while waiting_ is being read.
    waiting_.swap(deferred_);
    bool mouseChanged[3] = {false, false, false};
    std::bitset<SDL_NUM_SCANCODES> keysChanged;
    SDL_FingerID fingersChanged[10];
    int fingerCount = 0;
    bool holding = false;
    auto take = [&](const SDL_Event& event) {
        // After one event is held back, all later ones are too, or they would overtake it. From A
        // down, A up, B down, this frame handles A down; A up and B down come in the next.
        if (holding) {
            deferred_.push_back(event);
            return;
        }
        bool repeat = false;
        if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
            event.button.which != SDL_TOUCH_MOUSEID) {
            const int index = mouseIndex(event.button.button);
            if (index >= 0) {
                repeat = mouseChanged[index];
                mouseChanged[index] = true;
            }
        } else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && !event.key.repeat) {
            // Auto-repeats do not count as changes, so a key held down does not keep pushing input
            // into later frames.
            const auto code = static_cast<std::size_t>(event.key.keysym.scancode);
            if (code < keysChanged.size()) {
                repeat = keysChanged[code];
                keysChanged[code] = true;
            }
        } else if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERUP) {
            repeat = std::find(fingersChanged, fingersChanged + fingerCount,
                               event.tfinger.fingerId) != fingersChanged + fingerCount;
            // The array has room for ten fingers; changes of further ones in the same poll are
            // handled without this check.
            if (!repeat && fingerCount < 10) {
                fingersChanged[fingerCount++] = event.tfinger.fingerId;
            }
        }
        if (repeat) {
            holding = true;
            deferred_.push_back(event);
            return;
        }
        handle(event);
    };
    for (const SDL_Event& event : waiting_) {
        take(event);
    }
    SDL_Event event;
    // The queue is emptied even when events are being held back; those go to deferred_ instead of
    // staying with SDL.
    while (SDL_PollEvent(&event)) {
        take(event);
    }
}

void InputRouter::handle(const SDL_Event& event) {
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
        case SDL_QUIT:
            requestQuit();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                requestQuit();
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Once the focus is gone, key releases go to another window, and whatever was held
                // would stay held.
                releaseAll();
            }
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which != SDL_TOUCH_MOUSEID) {
                io.MousePos =
                    ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which != SDL_TOUCH_MOUSEID) {
                // The press carries its own position, so it lands in the right place even if no
                // motion event came before it.
                io.MousePos =
                    ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
                if (const int index = mouseIndex(event.button.button); index >= 0) {
                    io.MouseDown[index] = event.type == SDL_MOUSEBUTTONDOWN;
                }
            }
            break;
        case SDL_MOUSEWHEEL:
            // Added up, because several wheel events can arrive within one frame.
            io.MouseWheel += static_cast<float>(event.wheel.y);
            io.MouseWheelH += static_cast<float>(event.wheel.x);
            break;
        case SDL_TEXTINPUT:
            // Typed text can hold characters that no text resource has, so the painter is told of
            // them as well.
            painter_.addCharacters(event.text.text);
            io.AddInputCharactersUTF8(event.text.text);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // While the controls are locked, key, finger and pad input stops here, releases
            // included; mouse, text and window events go on.
            if (!engine_.controlsLocked()) {
                key(event.key, event.type == SDL_KEYDOWN);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            if (!engine_.controlsLocked()) {
                finger(event.tfinger);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // On arrival, which is a device index; on removal it is an instance id, hence the
            // different lookup below.
            if (SDL_GameController* pad = SDL_GameControllerOpen(event.cdevice.which)) {
                controllers_.push_back(pad);
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.cdevice.which)) {
                // Taken out of the list before it is closed, so that the destructor does not close
                // it again.
                controllers_.erase(std::remove(controllers_.begin(), controllers_.end(), pad),
                                   controllers_.end());
                SDL_GameControllerClose(pad);
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (!engine_.controlsLocked()) {
                controllerAxis(event.caxis);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (!engine_.controlsLocked()) {
                controllerButton(event.cbutton, event.type == SDL_CONTROLLERBUTTONDOWN);
            }
            break;
        default:
            break;
    }
}

// The guard can refuse by returning false; without one, the request is granted at once.
void InputRouter::requestQuit() {
    if (!quitGuard_ || quitGuard_()) {
        quit_ = true;
    }
}

void InputRouter::setKeys(SDL_Scancode fire, SDL_Scancode sprint, SDL_Scancode reload) {
    // Must come before the new keys are stored: the release of a key held under the old binding
    // would no longer match, and its trigger would stay down.
    releaseAll();
    keys_.fireKey = fire;
    keys_.sprintKey = sprint;
    keys_.reloadKey = reload;
}

// Offers the key in a fixed order: ImGui's state, full screen, the menu, the form's send button,
// text typing, then the game's bindings. Each stage that takes the key returns, so a later one
// sees only what the earlier ones left.
void InputRouter::key(const SDL_KeyboardEvent& event, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    const SDL_Scancode code = event.keysym.scancode;
    // KeysDown has 512 entries, indexed by scancode.
    if (code >= 0 && code < 512) {
        io.KeysDown[code] = down;
    }
    const Uint16 mod = event.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
    // Repeats have refreshed ImGui's state above but go no further, so a held key does not click
    // or toggle again.
    if (event.repeat) {
        return;
    }
    // Tested ahead of the menu, so full screen can be switched while the menu is open.
    if (down && code == SDL_SCANCODE_F11) {
        window_.toggleFullscreen();
        return;
    }
    if (menu_.isOpen() && down) {
        // The menu has the keyboard: a key being bound, Escape to go back; no press reaches the
        // game's controls beneath it (releases do, so that nothing held stays held).
        if (menu_.capturingKey()) {
            menu_.keyPressed(code);
        } else if (code == SDL_SCANCODE_ESCAPE) {
            menu_.back();
        }
        return;
    }
    if (down && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER)) {
        // Enter sends the form being filled in (the login, a message).
        for (const std::string& operation : keys_.submitOperations) {
            // Operations are tried in their listed order until one click succeeds. If none does,
            // Enter goes on as an ordinary key and may still be a bound one.
            if (clickButton(operation, true)) {
                return;
            }
        }
    }
    // While a text field has the keyboard, keys type; releases still reach the controls.
    const bool typing = io.WantTextInput;
    if (down && typing) {
        return;
    }
    const bool shift = code == SDL_SCANCODE_LSHIFT || code == SDL_SCANCODE_RSHIFT;
    // When sprint is bound to one Shift key, the other works as well.
    const bool sprintIsShift =
        keys_.sprintKey == SDL_SCANCODE_LSHIFT || keys_.sprintKey == SDL_SCANCODE_RSHIFT;
    // Bound keys are tested before the movement keys, so binding fire to W takes W away from the
    // stick.
    if (code == keys_.fireKey) {
        holdTrigger(keys_.fireOperation, down, fireHeld_);
        return;
    }
    if (code == keys_.sprintKey || (shift && sprintIsShift)) {
        holdTrigger(keys_.speedOperation, down, speedHeld_);
        return;
    }
    if (code == keys_.reloadKey) {
        // Reload is a single click, so its release has nothing to undo.
        if (down) {
            clickButton(keys_.reloadOperation, true);
        }
        return;
    }
    switch (code) {
        case SDL_SCANCODE_W:
        case SDL_SCANCODE_UP:
            up_ = down;
            updateKeyStick();
            break;
        case SDL_SCANCODE_S:
        case SDL_SCANCODE_DOWN:
            down_ = down;
            updateKeyStick();
            break;
        case SDL_SCANCODE_A:
        case SDL_SCANCODE_LEFT:
            left_ = down;
            updateKeyStick();
            break;
        case SDL_SCANCODE_D:
        case SDL_SCANCODE_RIGHT:
            right_ = down;
            updateKeyStick();
            break;
        case SDL_SCANCODE_ESCAPE:
            if (down) {
                escape();
            }
            break;
        default:
            break;
    }
}

// Works out one stick position from the held keys and the pad, and sends it only when nothing else
// has the stick.
void InputRouter::updateKeyStick() {
    // Opposite keys cancel: left and right together give 0.
    Vec2 input{(right_ ? 1.0f : 0.0f) - (left_ ? 1.0f : 0.0f),
               (up_ ? 1.0f : 0.0f) - (down_ ? 1.0f : 0.0f)};
    // Up and right give (1, 1) with length 1.41, which becomes about (0.71, 0.71).
    if (input.length() > 1) {
        input = input.normalized();  // a diagonal is as strong as a straight push
    }
    // The keys win; the pad counts only while they add up to zero.
    if (input == Vec2{} && padStick_ != Vec2{}) {
        input = padStick_;
    }
    const bool pointerHolds = painter_.joystickHeldByMouse() ||
                              std::any_of(fingers_.begin(), fingers_.end(), [](const Finger& f) {
                                  return f.kind == static_cast<int>(ControlKind::Joystick);
                              });
    // A mouse or finger on the stick keeps it. keyStick_ is left as it was, so a later call can
    // still centre the stick.
    if (pointerHolds) {
        return;
    }
    // A modal panel over the stick takes the keys from it too.
    const auto& controls = painter_.controls();
    const bool stickShown = std::any_of(controls.begin(), controls.end(), [](const Control& c) {
        return c.kind == ControlKind::Joystick;
    });
    if (!stickShown) {
        input = {};
    }
    if (input != Vec2{}) {
        // keyStick_ records that the stick was last pushed from here. Centring is then sent once,
        // and never over a position that keys or pad did not set.
        setStick(input);
        keyStick_ = true;
    } else if (keyStick_) {
        setStick({});
        keyStick_ = false;
    }
}

void InputRouter::setStick(Vec2 input) {
    if (auto* joystick = engine_.findComponent<Joystick>()) {
        joystick->setInput(input);
    }
}

// Presses or releases the trigger bound to operation and remembers the pressed object in held.
// Keyboard and pad pass the same held for the same action, so a release from either lets go. The
// reference is weak: an object that has gone meanwhile is simply forgotten.
void InputRouter::holdTrigger(const std::string& operation, bool down,
                              std::weak_ptr<Object>& held) {
    if (operation.empty()) {
        return;
    }
    if (!down) {
        if (const auto object = held.lock()) {
            if (auto* trigger = object->getComponent<PointerTrigger>();
                trigger && !object->isDestroyed()) {
                trigger->pointerUp();
            }
        }
        held.reset();
        return;
    }
    // Already pressed, perhaps by the other device; a second press would reach the trigger without
    // a release between.
    if (held.lock()) {
        return;
    }
    for (const Control& control : painter_.controls()) {
        if (control.kind != ControlKind::Trigger) {
            continue;
        }
        const auto object = control.object.lock();
        auto* trigger = object ? object->getComponent<PointerTrigger>() : nullptr;
        if (trigger && !object->isDestroyed() &&
            hasOperation(trigger->onPointerDown, operation, true)) {
            // Remembered only if the trigger accepts the press, so that no release is sent for one
            // it refused. The search ends here in both cases.
            if (trigger->pointerDown()) {
                held = object;
            }
            return;
        }
    }
}

bool InputRouter::clickButton(const std::string& operationPart, bool whole) {
    if (operationPart.empty()) {
        return false;
    }
    const auto& controls = painter_.controls();
    // Searched from the end of the list, where the topmost controls are, so of two matching
    // buttons the upper one is clicked.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->kind != ControlKind::Button) {
            continue;
        }
        const auto object = it->object.lock();
        auto* button = object ? object->getComponent<Button>() : nullptr;
        if (button && !object->isDestroyed() && button->interactable &&
            hasOperation(button->onClick, operationPart, whole)) {
            // Only the first match is tried; the result tells the caller whether the click took
            // effect.
            return button->click();
        }
    }
    return false;
}

// The topmost shown close (or cancel) button is clicked; with none, the menu opens, and a
// second Escape closes it again.
void InputRouter::escape() {
    if (menu_.isOpen()) {
        menu_.back();
        return;
    }
    const auto& controls = painter_.controls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->kind != ControlKind::Button) {
            continue;
        }
        const auto object = it->object.lock();
        auto* button = object ? object->getComponent<Button>() : nullptr;
        if (!button || object->isDestroyed() || !button->interactable) {
            continue;
        }
        // The button's place counts before the word's: the topmost button that matches any word is
        // taken, however late that word stands in the list.
        for (const std::string& word : keys_.closeWords) {
            // An empty word would be found in every operation and so match any bound button.
            if (!word.empty() && hasOperation(button->onClick, word, false)) {
                button->click();
                return;
            }
        }
    }
    menu_.open();
}

// SDL gives finger positions as fractions of the window: 0.5 in a window 1280 wide is 640, which
// toCanvas then converts.
Vec2 InputRouter::fingerPoint(const SDL_TouchFingerEvent& event) const {
    return painter_.toCanvas(event.x * static_cast<float>(window_.width()),
                             event.y * static_cast<float>(window_.height()));
}

// The pointer leads into the painter's own list, so it must not be kept beyond the current event.
const Control* InputRouter::controlAt(Vec2 point) const {
    const auto& controls = painter_.controls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->contains(point)) {
            return &*it;
        }
    }
    return nullptr;
}

// A finger belongs to what it first touched until it lifts: a joystick, a trigger or, failing
// both, the mouse. The later events of that finger are matched by id, wherever it has moved.
void InputRouter::finger(const SDL_TouchFingerEvent& event) {
    ImGuiIO& io = ImGui::GetIO();
    const Vec2 point = fingerPoint(event);
    const ImVec2 windowPoint(event.x * static_cast<float>(window_.width()),
                             event.y * static_cast<float>(window_.height()));
    // Stored in place of a control kind for the finger that acts as the mouse.
    constexpr int kMouseFinger = -1;
    auto found = std::find_if(fingers_.begin(), fingers_.end(),
                              [&](const Finger& f) { return f.id == event.fingerId; });
    if (event.type == SDL_FINGERDOWN) {
        if (found != fingers_.end()) {
            return;
        }
        // Over the open menu every touch acts as the mouse.
        const Control* control = menu_.isOpen() ? nullptr : controlAt(point);
        // If the control's object has gone, the touch is treated as a mouse press.
        const auto object = control ? control->object.lock() : nullptr;
        if (object && control->kind == ControlKind::Joystick) {
            if (auto* joystick = object->getComponent<Joystick>()) {
                joystick->pointerDown(point);
                fingers_.push_back({event.fingerId, object, static_cast<int>(control->kind)});
            }
        } else if (object && control->kind == ControlKind::Trigger) {
            if (auto* trigger = object->getComponent<PointerTrigger>();
                trigger && trigger->pointerDown()) {
                // A finger whose press the trigger refused is not recorded, so its later events
                // are ignored.
                fingers_.push_back({event.fingerId, object, static_cast<int>(control->kind)});
            }
        } else if (std::none_of(fingers_.begin(), fingers_.end(),
                                [](const Finger& f) { return f.kind == kMouseFinger; })) {
            // Other touches act as the mouse: buttons, text fields, scrolling.
            io.MousePos = windowPoint;
            // ImGui has one pointer, so one finger at a time can act as it; further ones are
            // dropped until that finger lifts.
            io.MouseDown[0] = true;
            fingers_.push_back({event.fingerId, {}, kMouseFinger});
        }
        return;
    }
    if (found == fingers_.end()) {
        return;
    }
    const auto object = found->object.lock();
    if (found->kind == kMouseFinger) {
        io.MousePos = windowPoint;
        if (event.type == SDL_FINGERUP) {
            io.MouseDown[0] = false;
            // The pointer stays in place for this frame; poll() moves it away at its next call.
            parkMouse_ = true;
        }
    } else if (object && !object->isDestroyed()) {
        if (found->kind == static_cast<int>(ControlKind::Joystick)) {
            if (auto* joystick = object->getComponent<Joystick>()) {
                if (event.type == SDL_FINGERUP) {
                    joystick->pointerUp(point);
                } else {
                    joystick->drag(point);
                }
            }
        } else if (event.type == SDL_FINGERUP) {
            if (auto* trigger = object->getComponent<PointerTrigger>()) {
                trigger->pointerUp();
            }
        }
    }
    if (event.type == SDL_FINGERUP) {
        fingers_.erase(found);
    }
}

void InputRouter::controllerAxis(const SDL_ControllerAxisEvent& event) {
    const float value = static_cast<float>(event.value) / 32767.0f;
    switch (event.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
        case SDL_CONTROLLER_AXIS_LEFTY: {
            SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.which);
            if (!pad) {
                return;
            }
            // The event carries one axis, while the dead zone and the length limit need both, so
            // the other is read from the pad. Y is negated because SDL counts down as positive and
            // the stick counts up.
            Vec2 stick{
                static_cast<float>(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX)) /
                    32767.0f,
                -static_cast<float>(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY)) /
                    32767.0f};
            // The event's own value replaces the one just read, which may already be newer if the
            // event was held back by poll().
            if (event.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                stick.x = value;
            } else {
                stick.y = -value;
            }
            // The dead zone is round: (0.1, 0.1) has length 0.14 and becomes zero, while (0.2,
            // 0.1) with 0.22 passes unchanged.
            if (stick.length() < kPadDeadZone) {
                stick = {};
            } else if (stick.length() > 1) {
                stick = stick.normalized();
            }
            // Small movements inside the dead zone end here, as zero again equals the stored zero.
            if (stick == padStick_) {
                return;
            }
            padStick_ = stick;
            updateKeyStick();
            break;
        }
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            // A press needs the menu closed, but a release is taken with it open, so a trigger
            // held when the menu appears can still be let go.
            if (!padFire_ && event.value > kTriggerPress && !menu_.isOpen()) {
                padFire_ = true;
                holdTrigger(keys_.fireOperation, true, fireHeld_);
            } else if (padFire_ && event.value < kTriggerRelease) {
                padFire_ = false;
                holdTrigger(keys_.fireOperation, false, fireHeld_);
            }
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            if (!padSpeed_ && event.value > kTriggerPress && !menu_.isOpen()) {
                padSpeed_ = true;
                holdTrigger(keys_.speedOperation, true, speedHeld_);
            } else if (padSpeed_ && event.value < kTriggerRelease) {
                padSpeed_ = false;
                holdTrigger(keys_.speedOperation, false, speedHeld_);
            }
            break;
        default:
            break;
    }
}

void InputRouter::controllerButton(const SDL_ControllerButtonEvent& event, bool down) {
    if (!down) {
        return;
    }
    if (event.button == SDL_CONTROLLER_BUTTON_A && !menu_.isOpen()) {
        clickButton(keys_.reloadOperation, true);
    } else if (event.button == SDL_CONTROLLER_BUTTON_B) {
        escape();
    }
}

// Lets go of what keys and pad hold. Fingers and mouse buttons are left alone.
void InputRouter::releaseAll() {
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    left_ = right_ = up_ = down_ = false;
    padStick_ = {};
    // With the flags and padStick_ cleared, this centres the stick if the keys or pad had pushed
    // it.
    updateKeyStick();
    holdTrigger(keys_.fireOperation, false, fireHeld_);
    holdTrigger(keys_.speedOperation, false, speedHeld_);
    // A pad trigger still pulled counts as a new press at its next axis event above the press
    // limit.
    padFire_ = padSpeed_ = false;
}

}  // namespace tarn::desktop
