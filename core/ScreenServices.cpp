/*
 * Runs the screens' timed steps as routines that work on counters and widgets borrowed from the
 * caller. For a scene change, StartSceneLoad hands out a load that may not activate yet, and
 * RunSceneLoad polls it, turns its progress into a target and awaits the caller's counting routine
 * until the target is 100. Only then is the switch released, so the count catches up before the
 * scene changes.
 */
#include "core/ScreenServices.h"

#include "platform/base/Http.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Widgets.h"

namespace tarn::screen {
namespace {

class EngineLoad final : public LoadHandle {
  public:
    explicit EngineLoad(std::shared_ptr<SceneLoad> load) : load_(std::move(load)) {
        // Held back from the start, so that the scene cannot switch before RunSceneLoad calls
        // allowActivation.
        load_->setAllowActivation(false);
    }
    float progress() const override { return load_->progress(); }
    bool failed() const override { return !load_->error().empty(); }
    void allowActivation() override { load_->setAllowActivation(true); }

  private:
    std::shared_ptr<SceneLoad> load_;
};

}  // namespace

void ShowTransportFailure(const HttpReply& reply,
                          const std::function<void(std::string_view key)>& show,
                          std::string_view networkKey, std::string_view httpKey) {
    if (reply.networkError) {
        show(networkKey);
    }
    if (reply.httpError) {
        show(httpKey);
    }
}

Routine ShowMessage(const Ref<Object>& panel, std::string text, double displaySeconds) {
    if (!panel) {
        co_return;
    }
    panel->setActive(true);
    // A panel without a child or label is still shown and hidden, just without the new text.
    if (Object* first = panel->child(0)) {
        if (auto* label = first->getComponent<Label>()) {
            label->text = std::move(text);
        }
    }
    co_await seconds(displaySeconds);
    // Checked again because the panel may have gone during the wait.
    if (panel) {
        panel->setActive(false);
    }
}

Routine AnimateWaitBar(std::int32_t& currentSlider, const Ref<Slider>& bar) {
    while (currentSlider < 100) {
        ++currentSlider;
        // 80 steps to 81 and becomes 50, so the bar swings between 0.50 and 0.80 and this loop
        // cannot reach 100 by itself: other code must set currentSlider to 100 or more to end it.
        if (currentSlider > 80) {
            currentSlider = 50;
        }
        if (bar) {
            bar->setValue(static_cast<float>(currentSlider) / 100.0f);
        }
        co_await endOfFrame();
    }
}

std::unique_ptr<LoadHandle> StartSceneLoad(Engine& engine, const std::string& sceneName) {
    return std::make_unique<EngineLoad>(engine.scenes().loadAsync(sceneName));
}

Routine CountProgress(std::int32_t& currentProgress, const std::int32_t& targetProgress,
                      const Ref<Slider>* bar) {
    // The target is a reference read anew each frame, so raising it during the count makes the
    // same run go on further.
    while (currentProgress < targetProgress) {
        ++currentProgress;
        if (bar != nullptr && *bar) {
            (*bar)->setValue(static_cast<float>(currentProgress) / 100.0f);
        }
        co_await endOfFrame();
    }
}

Routine RunSceneLoad(std::unique_ptr<LoadHandle> load, std::int32_t& currentProgress,
                     std::int32_t& targetProgress, std::function<Routine()> loadProgress) {
    bool last = false;
    while (!last) {
        if (load->failed()) {
            // The engine has logged why; the scene stays as it is.
            co_return;
        }
        const float progress = load->progress();
        // Progress stays at 0.9 while activation is held back, so waiting for 1 here would never
        // end. Below that, 0.5 gives target 50.
        if (progress < 0.9f) {
            targetProgress = static_cast<std::int32_t>(progress * 100.0f);
        } else {
            targetProgress = 100;
            last = true;
        }
        const std::int32_t before = currentProgress;
        co_await loadProgress();
        // With the counter already at its target, the awaited routine can finish without waiting
        // for a frame; this wait keeps the loop from spinning inside one frame while the load
        // stands still.
        if (currentProgress == before) {
            co_await endOfFrame();
        }
    }
    load->allowActivation();
}

Object* SpawnDepartureEffect(Engine& engine, const Object* player, const Object* effectTemplate) {
    if (player == nullptr || effectTemplate == nullptr) {
        return nullptr;
    }
    constexpr float kAhead = 3.0f;
    constexpr float kHeight = 1.5f;
    const Vec3 at = player->position();
    const Vec3 facing = player->forward();
    // The height is fixed, whatever the player's own: a player at (10, 0, 5) facing (0, 0, 1) gets
    // the effect at (10, 1.5, 8).
    return &engine.instantiate(*effectTemplate,
                               Vec3{at.x + kAhead * facing.x, kHeight, at.z + kAhead * facing.z},
                               Quat::euler(90.0f, 0.0f, 0.0f));
}

}  // namespace tarn::screen
