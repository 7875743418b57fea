#pragma once

// The screen services that every screen controller class carries its own copy of: the message
// pop-up, the wait bar animation and the scene loader. Each copy is a step routine of its class,
// acting on that class's own fields; this is the one place their steps are written, and a class
// states its copy in one line, for example
//
//   Routine Login::ALLMessageShow(std::string strMessage) {
//       return screen::ShowMessage(netMessage, std::move(strMessage), 1.0);
//   }
//
// The routines hold references to the owner's fields: they are only ever run as routines owned
// by that same component, which never resume once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/Object.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"

namespace tarn {

class Engine;
class SceneLoad;
class Slider;
struct HttpReply;

namespace screen {

// The message keys of a failed exchange on the game's screens: no complete reply, and an HTTP
// error status. The login screen has keys of its own.
inline constexpr char kNetworkFailureKey[] = "InKey004";
inline constexpr char kHttpFailureKey[] = "Inkey005";

// A failed exchange shown: `show(networkKey)` when no complete reply came, then `show(httpKey)`
// when the status was an error. Both flags set show both, the network one first.
void ShowTransportFailure(const HttpReply& reply,
                          const std::function<void(std::string_view key)>& show,
                          std::string_view networkKey = kNetworkFailureKey,
                          std::string_view httpKey = kHttpFailureKey);

// The message pop-up: shows `panel`, puts `text` into the label on its first child, waits
// `displaySeconds` of game time (no progress while the time scale is 0), hides the panel.
// Pop-ups are not queued: a second one replaces the text at once, and the first one's timer
// hides the panel.
Routine ShowMessage(const Ref<Object>& panel, std::string text, double displaySeconds);

// The wait bar animation: one step now and then one at the end of every frame, each adding one
// to `currentSlider` (back to 50 past 80) and showing it on `bar` as currentSlider / 100. Ends
// at the step that finds `currentSlider` at 100 or more, leaving the bar as it is.
Routine AnimateWaitBar(std::int32_t& currentSlider, const Ref<Slider>& bar);

// A scene load as the loader sees it: its progress and the switch held back until allowed.
class LoadHandle {
  public:
    virtual ~LoadHandle() = default;
    // 0 to 1; the engine holds it at 0.9 while activation is held back.
    virtual float progress() const = 0;
    // The scene could not be read; such a load never completes.
    virtual bool failed() const = 0;
    virtual void allowActivation() = 0;
};

// Starts loading `sceneName`, to replace the active scene, with activation held back.
std::unique_ptr<LoadHandle> StartSceneLoad(Engine& engine, const std::string& sceneName);

// LoadProgress: while currentProgress < targetProgress, one more, shown on `bar` when given,
// then the end of the frame.
Routine CountProgress(std::int32_t& currentProgress, const std::int32_t& targetProgress,
                      const Ref<Slider>* bar);

// LoadingScene(sceneName): passes of "read the progress into targetProgress (100 from 0.9 on),
// then await the class's own LoadProgress", each pass at least one frame long; after the pass
// with target 100 the switch is allowed. The counters start from the values they have.
Routine RunSceneLoad(std::unique_ptr<LoadHandle> load, std::int32_t& currentProgress,
                     std::int32_t& targetProgress, std::function<Routine()> loadProgress);

// The departure effect of a scene move: `effectTemplate` cloned 3 units ahead of `player` at
// height 1.5 and turned 90 degrees about its x axis. Null when either is missing.
Object* SpawnDepartureEffect(Engine& engine, const Object* player, const Object* effectTemplate);

}  // namespace screen
}  // namespace tarn
