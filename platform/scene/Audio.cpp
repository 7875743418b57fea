/*
 * Starts with a silent backend, so backend() has something to dereference before setBackend().
 */
#include "platform/scene/Audio.h"

namespace tarn {

Audio::Audio() : backend_(std::make_unique<NullAudioBackend>()) {}

std::vector<std::string> Audio::takePlayed() {
    std::vector<std::string> played;
    // The swap leaves played_ empty for the next call.
    played.swap(played_);
    return played;
}

}  // namespace tarn
