#pragma once

// OnByShoot: on the raider in the raid scenes. Takes the enemy's hits, refills from blood,
// ends the raid on death or at the gold, and reports a won raid to the server.

#include "platform/Component.h"

namespace tarn {

class OnByShoot : public Component {
  public:
    static float xtFull;  // the raider's health, 0 to 1; read by the raid's movement step
};

}  // namespace tarn
