/*
 * Plays clips through the engine's audio backend and records the name of each one played.
 */
#include "platform/ui/AudioSource.h"

#include "platform/scene/Engine.h"

namespace tarn {

void AudioSource::fields(FieldVisitor& visitor) {
    visitor("clip", clip);
    visitor("loop", loop);
    visitor("playOnStart", playOnStart);
    visitor("volume", volume);
}

void AudioSource::start() {
    if (playOnStart) {
        play();
    }
}

void AudioSource::destroyed() {
    if (playing_) {
        engine().audio().backend().stop(*this);
        playing_ = false;
    }
}

void AudioSource::play() {
    auto own = engine().resources().clip(clip);
    // When the lookup yields no clip, nothing is recorded and playing_ keeps its value.
    if (!own) {
        return;
    }
    playing_ = true;
    engine().audio().recordPlayed(own->name);
    engine().audio().backend().play(*this, *own, loop);
}

void AudioSource::stop() {
    playing_ = false;
    engine().audio().backend().stop(*this);
}

// Leaves playing_ alone, so isPlaying() does not report one-shots and destroyed() does not stop
// the source on their account.
void AudioSource::playOneShot(const AudioClip& oneShot) {
    engine().audio().recordPlayed(oneShot.name);
    engine().audio().backend().playOneShot(*this, oneShot);
}

}  // namespace tarn
