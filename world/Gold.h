#pragma once

// Gold: the raided city's gold. The raider's side handles the pickup (OnByShoot); the gold
// itself does nothing when something enters it.

#include "platform/scene/Component.h"

namespace tarn {

class Gold : public Component {
  public:
    void triggerEntered(Collider& other) override;
};

}  // namespace tarn
