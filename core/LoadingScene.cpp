/*
 * Starts the load of the raid scene as soon as its own scene starts, giving the shared load helper
 * both progress counters and a callable that creates the counting routine.
 */
#include "core/LoadingScene.h"

#include "core/SceneNames.h"
#include "core/ScreenServices.h"

namespace tarn {

void LoadingScene::fields(FieldVisitor& v) {
    v("slider", slider);
    v("currentProgress", currentProgress);
    v("targetProgress", targetProgress);
}

void LoadingScene::start() {
    // Zeroed before the routine starts, so no earlier value enters the count.
    currentProgress = 0;
    targetProgress = 0;
    startRoutine(LoadingSceneNow());
}

Routine LoadingScene::LoadingSceneNow() {
    co_await screen::RunSceneLoad(screen::StartSceneLoad(engine(), kScenePlayerOut),
                                  currentProgress, targetProgress,
                                  [this] { return LoadProgress(); });
}

Routine LoadingScene::LoadProgress() {
    return screen::CountProgress(currentProgress, targetProgress, &slider);
}

}  // namespace tarn
