#pragma once

// MixerAudio: the engine's audio backend on SDL_mixer. Every clip of the audio folder is loaded
// once when the backend opens; a source's own clip (the background loop) plays on a channel of
// its own, one-shots take any free channel and play over one another.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/ui/AudioSource.h"

struct Mix_Chunk;

namespace tarn::desktop {

class MixerAudio final : public AudioBackend {
  public:
    // Opens the audio device and loads every .wav of `audioDir`; null with the reason when
    // there is no device.
    static std::unique_ptr<MixerAudio> open(const std::filesystem::path& audioDir, float volume,
                                            std::string& error);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    void play(AudioSource& source, const AudioClip& clip, bool loop) override;
    void playOneShot(AudioSource& source, const AudioClip& clip) override;
    void stop(AudioSource& source) override;

    // 0 silent, 1 full.
    void setVolume(float volume);
    float volume() const { return volume_; }
    int clipCount() const { return static_cast<int>(chunks_.size()); }
    // Channels sounding now.
    int playing() const;
    // Clips asked for that were not loaded (a file missing from the audio folder).
    int missed() const { return missed_; }

  private:
    MixerAudio() = default;
    Mix_Chunk* chunk(const AudioClip& clip);
    int volumeOf(const AudioSource& source) const;

    struct Own {
        int channel;
        Mix_Chunk* chunk;
    };
    std::map<std::string, Mix_Chunk*> chunks_;  // by clip name
    std::unordered_map<const AudioSource*, Own> own_;
    float volume_ = 1;
    int missed_ = 0;
};

}  // namespace tarn::desktop
