#pragma once

// LoadingScene: the loader object. When its scene starts it loads the raid scene "PlayerOut"
// and draws the load counter on its own bar.

#include <cstdint>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class LoadingScene : public Component {
  public:
    Ref<Slider> slider;
    std::int32_t currentProgress = 0;
    std::int32_t targetProgress = 0;

    void fields(FieldVisitor& visitor) override;
    void start() override;

  private:
    Routine LoadingSceneNow();
    Routine LoadProgress();
};

}  // namespace tarn
