#pragma once

// CameraFollower: on the camera. It keeps the offset from the player that the scene gave it,
// every physics step, and never turns.

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace tarn {

class CameraFollower : public Component {
  public:
    Ref<Object> player;
    Vec3 offset;  // camera position minus player position, taken at start

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void physicsStep() override;
};

}  // namespace tarn
