#include "world/OnByShoot.h"

namespace tarn {

float OnByShoot::xtFull = 1.0f;

}  // namespace tarn
