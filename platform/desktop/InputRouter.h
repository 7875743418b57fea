#pragma once

// InputRouter: SDL events to the widgets and controls. Mouse, wheel, keys and typed text feed
// Dear ImGui, through which the widget painter reaches buttons, text inputs, the joystick and
// hold-to-act triggers. The rest goes straight to the engine's controls, by the same calls the
// driver makes: fingers on the joystick and triggers (several at once), WASD and the arrow keys
// deflecting the joystick, hold keys pressing a trigger, a key clicking a button, a gamepad.
// Which trigger or button a key acts on is told by the operation bound to it, so this layer knows
// no game class; the front-end names them.

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Math.h"

namespace tarn {
class Engine;
class Object;
}  // namespace tarn

namespace tarn::desktop {

class Window;
class WidgetPainter;
class EscMenu;
struct Control;

struct KeyBindings {
    // Held with the fire key (Space) and the right trigger: the trigger whose press runs this
    // operation.
    std::string fireOperation;
    // Held with the sprint key (Shift) and the left trigger.
    std::string speedOperation;
    // Clicked with the reload key (R) and the gamepad's A: the button whose click runs this
    // operation.
    std::string reloadOperation;
    // Escape clicks the topmost shown button whose operation contains one of these words.
    std::vector<std::string> closeWords{"Close", "Cancel"};
    // Enter clicks the topmost shown button bound to one of these (a form's send button).
    std::vector<std::string> submitOperations;
    // The keys, as the player set them (Shift means either Shift key).
    SDL_Scancode fireKey = SDL_SCANCODE_SPACE;
    SDL_Scancode sprintKey = SDL_SCANCODE_LSHIFT;
    SDL_Scancode reloadKey = SDL_SCANCODE_R;
};

class InputRouter {
  public:
    InputRouter(Engine& engine, Window& window, WidgetPainter& painter, EscMenu& menu,
                KeyBindings keys);
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Takes the waiting events. A button pressed and released within one frame is released in
    // the next, so that no click is lost between two frames.
    void poll();
    // One event, as poll() hands it on (tests inject events here too).
    void handle(const SDL_Event& event);
    bool quitRequested() const { return quit_; }
    // The window's close and the desktop's quit ask this first; without it, or when it answers
    // true, the run ends. The game may answer false and ask the player (a raid under way).
    void setQuitGuard(std::function<bool()> guard) { quitGuard_ = std::move(guard); }
    // Quits now, past the guard (the guard's own answer, once the player has agreed).
    void quitNow() { quit_ = true; }
    // Asks to quit as the window's close does.
    void requestQuit();
    void setKeys(SDL_Scancode fire, SDL_Scancode sprint, SDL_Scancode reload);

  private:
    struct Finger {
        SDL_FingerID id;
        std::weak_ptr<Object> object;
        int kind;  // ControlKind
    };

    void key(const SDL_KeyboardEvent& event, bool down);
    void updateKeyStick();
    void setStick(Vec2 input);
    void holdTrigger(const std::string& operation, bool down, std::weak_ptr<Object>& held);
    bool clickButton(const std::string& operationPart, bool whole);
    void escape();
    void finger(const SDL_TouchFingerEvent& event);
    void controllerAxis(const SDL_ControllerAxisEvent& event);
    void controllerButton(const SDL_ControllerButtonEvent& event, bool down);
    Vec2 fingerPoint(const SDL_TouchFingerEvent& event) const;
    const Control* controlAt(Vec2 canvasPoint) const;
    void releaseAll();

    Engine& engine_;
    Window& window_;
    WidgetPainter& painter_;
    EscMenu& menu_;
    KeyBindings keys_;
    std::function<bool()> quitGuard_;
    std::vector<SDL_Event> deferred_, waiting_;
    std::vector<Finger> fingers_;
    std::vector<SDL_GameController*> controllers_;
    bool left_ = false, right_ = false, up_ = false, down_ = false;
    bool keyStick_ = false;  // the keys or the pad deflect the joystick now
    Vec2 padStick_;
    std::weak_ptr<Object> fireHeld_, speedHeld_;
    bool padFire_ = false, padSpeed_ = false;
    bool parkMouse_ = false;
    bool quit_ = false;
};

}  // namespace tarn::desktop
