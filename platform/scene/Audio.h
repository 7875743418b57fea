#pragma once

// Audio: the engine's sound seam. Sources (ui/AudioSource) play clips through a backend chosen at
// start-up; the null backend plays nothing. Every request is recorded, so that the driver and
// tests can see what was played.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Resources.h"

namespace tarn {

class AudioSource;

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void play(AudioSource& source, const AudioClip& clip, bool loop) = 0;
    virtual void playOneShot(AudioSource& source, const AudioClip& clip) = 0;
    virtual void stop(AudioSource& source) = 0;
};

class NullAudioBackend final : public AudioBackend {
  public:
    void play(AudioSource&, const AudioClip&, bool) override {}
    void playOneShot(AudioSource&, const AudioClip&) override {}
    void stop(AudioSource&) override {}
};

class Audio {
  public:
    Audio();
    void setBackend(std::unique_ptr<AudioBackend> backend) { backend_ = std::move(backend); }
    AudioBackend& backend() { return *backend_; }
    // Clip names played (own clip or one-shot) since the last call, in order.
    std::vector<std::string> takePlayed();
    void recordPlayed(const std::string& clipName) { played_.push_back(clipName); }

  private:
    std::unique_ptr<AudioBackend> backend_;
    std::vector<std::string> played_;
};

}  // namespace tarn
