#include "app/ExitGuard.h"

#include "core/DataBase.h"
#include "core/Login.h"
#include "core/SceneNames.h"
#include "platform/scene/Engine.h"
#include "raid/MangeCanvasOut.h"

namespace tarn {
namespace {

constexpr const char* kGuestName = "Tourist";

}  // namespace

ExitGuard& ExitGuard::attach(Engine& engine, std::function<void(Exit)> leave) {
    auto guard = std::make_unique<ExitGuard>(engine, std::move(leave));
    ExitGuard& ref = *guard;
    engine.addSystem(std::move(guard));
    return ref;
}

bool ExitGuard::raidUnderWay() const {
    const std::string& scene = engine_.scenes().activeName();
    if (scene != kScenePlayerOut && scene != kScenePlayerTourist) {
        return false;
    }
    const DataBase& store = DataBase::GetInstance();
    return store.meName != kGuestName && !store.boolSuccess && !store.isPlayerDeath &&
           engine_.findComponent<MangeCanvasOut>() != nullptr;
}

bool ExitGuard::request(Exit exit) {
    if (waiting_ || !raidUnderWay()) {
        waiting_ = false;
        leave_(exit);
        return true;
    }
    auto* screen = engine_.findComponent<MangeCanvasOut>();
    if (!DataBase::GetInstance().isAllBtn) {
        // A confirmation or departure is already under way: the player insists.
        leave_(exit);
        return true;
    }
    waiting_ = true;
    confirmed_ = false;
    idleFrames_ = 0;
    exit_ = exit;
    raidScene_ = engine_.scenes().activeName();
    effectAtRequest_ = screen->gbjCicle.object();
    screen->GoCity();
    return false;
}

void ExitGuard::frame(float) {
    if (!waiting_) {
        return;
    }
    if (engine_.scenes().activeName() != raidScene_) {
        // The raid is over: the confirmed leave was accepted and the home city has come.
        waiting_ = false;
        if (confirmed_) {
            leave_(exit_);
        }
        return;
    }
    auto* screen = engine_.findComponent<MangeCanvasOut>();
    if (screen == nullptr) {
        return;
    }
    const bool asking = screen->panelYesNO && screen->panelYesNO->activeInHierarchy();
    if (asking) {
        return;
    }
    if (!confirmed_) {
        // Confirming spawns the departure effect; declining does not.
        if (screen->gbjCicle.object() != nullptr && screen->gbjCicle.object() != effectAtRequest_) {
            confirmed_ = true;
        } else {
            waiting_ = false;
        }
        return;
    }
    // A reply is taken in at the frame's start and handled by its routine later in the frame, so
    // one quiet frame is not yet an answer.
    idleFrames_ = engine_.busy() ? 0 : idleFrames_ + 1;
    if (idleFrames_ >= 2) {
        // The report was answered and no home city is loading: refused or failed, so the raid
        // goes on and the request lapses.
        waiting_ = false;
    }
}

void ExitGuard::LogOut(Engine& engine, bool forgetCredentials) {
    if (forgetCredentials && !engine.secrets().remove(Login::kUserInfo) &&
        !engine.secrets().unreachable()) {
        engine.log().warning("log out: the remembered credentials could not be forgotten: " +
                             engine.secrets().lastError());
    }
    DataBase::GetInstance() = DataBase();
    if (auto load = engine.scenes().loadAsync(kSceneLogin); load && !load->error().empty()) {
        engine.log().error("log out: " + load->error());
    }
}

}  // namespace tarn
