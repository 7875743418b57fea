/*
 * Overrides the trigger hook with an empty body, so entering has no effect here.
 */
#include "world/Gold.h"

namespace tarn {

void Gold::triggerEntered(Collider& other) {
    (void)other;
}

}  // namespace tarn
