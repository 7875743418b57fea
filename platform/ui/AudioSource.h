#pragma once

// AudioSource: a component that plays its own clip (optionally looped) and one-shot clips over
// one another, through the engine's audio backend.

#include <string>

#include "platform/base/Resources.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Component.h"

namespace tarn {

class AudioSource : public Component {
  public:
    // The source's own clip, by resource path (e.g. "Audio/Background").
    std::string clip;
    bool loop = false;
    bool playOnStart = false;
    float volume = 1.0f;

    void start() override;
    void fields(FieldVisitor& visitor) override;
    void destroyed() override;

    void play();
    void stop();
    void playOneShot(const AudioClip& oneShot);
    bool isPlaying() const { return playing_; }

  private:
    bool playing_ = false;
};

}  // namespace tarn
