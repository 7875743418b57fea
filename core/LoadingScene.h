#pragma once

// LoadingScene: the loader object. When its scene starts it loads the raid scene "PlayerOut"
// and draws the load counter on its own bar.

#include <cstdint>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Routine.h"
#include "platform/Widgets.h"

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
