#pragma once

// ButtonEvent: on the fire and speed buttons of both 3D scenes. Their press and release events
// become two process-wide values that the aiming step and the raid's movement step read every
// step. The values outlive scene changes: a release that never arrived leaves them set.

#include <cstdint>

#include "platform/scene/Component.h"

namespace tarn {

class ButtonEvent : public Component {
  public:
    static std::int32_t intDown;  // 1 while the fire button is held
    static bool boolSpeed;        // true while the speed button is held

    void MouseDown();
    void MouseUp();
    void SpeedDown();
    void SpeedUp();
};

}  // namespace tarn
