#pragma once

// ExitGuard: how the client is left, whatever asks for it (the window's close, the desktop's
// quit, the menu's Quit and Log out). Outside a raid, or in a guest raid or one that is over, the
// client quits (or logs out) at once. In a raid under way, leaving would be a retreat the raider
// never pays for, so the request goes through the raid screen's own leave path: the leave
// confirmation opens (MangeCanvasOut.GoCity) and the client leaves once the confirmed leave has
// been accepted and the home city loads. Declined, refused or failed, the raid goes on and the
// request lapses. Asked again while the confirmation is open or the report is under way, it
// leaves at once: the player insists, and the server settles the open grant as a paid leave.

#include <functional>
#include <string>

#include "platform/scene/System.h"

namespace tarn {

class Engine;
class Object;

class ExitGuard final : public System {
  public:
    enum class Exit { Quit, LogOut };

    // `leave` does the exit itself (ends the run, or goes to the login screen).
    ExitGuard(Engine& engine, std::function<void(Exit)> leave)
        : engine_(engine), leave_(std::move(leave)) {}
    // Adds the guard to the engine, which owns it.
    static ExitGuard& attach(Engine& engine, std::function<void(Exit)> leave);

    // Leaves now when nothing is at stake (true), else opens the leave confirmation (false).
    bool request(Exit exit);
    // Whether a request waits for the raid's leave to be accepted.
    bool waiting() const { return waiting_; }
    // Whether a raid is under way that leaving would abandon.
    bool raidUnderWay() const;

    void frame(float deltaTime) override;

    // The log-out itself: forgets the remembered credentials when asked, starts the player data
    // store afresh (nothing of one account may reach the next) and loads the login screen.
    static void LogOut(Engine& engine, bool forgetCredentials);

  private:
    Engine& engine_;
    std::function<void(Exit)> leave_;
    bool waiting_ = false;
    bool confirmed_ = false;
    int idleFrames_ = 0;
    Exit exit_ = Exit::Quit;
    std::string raidScene_;
    const Object* effectAtRequest_ = nullptr;
};

}  // namespace tarn
