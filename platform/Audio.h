#pragma once

// Audio: a source component that plays its own clip (optionally looped) and one-shot clips over
// one another, on a backend chosen at start-up. The null backend plays nothing; every backend's
// requests are recorded so that the driver and tests can see what was played.

#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Resources.h"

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
