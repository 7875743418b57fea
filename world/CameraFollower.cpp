/*
 * Holds its object at the offset from the player measured once at start, copying position only and
 * leaving rotation alone.
 */
#include "world/CameraFollower.h"

namespace tarn {

void CameraFollower::fields(FieldVisitor& v) {
    v("player", player);
    v("offset", offset);
}

void CameraFollower::start() {
    if (player) {
        offset = object().position() - player->position();
    }
}

void CameraFollower::physicsStep() {
    if (player) {
        object().setPosition(player->position() + offset);
    }
}

}  // namespace tarn
