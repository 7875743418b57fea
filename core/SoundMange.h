#pragma once

// SoundMange: the one sound player of the process. The first one created keeps itself across
// scene loads and loads the eight effect clips; any later one destroys its object at creation.
// Game code asks for an effect by name with SoundMange::playAudio, which plays it once on the
// shared audio source of the player's object (effects overlap, none cuts another off).
// "GoCityFight" also sets the source's loop flag, so that its own clip (the scene's music)
// repeats; "StopMusic" stops the source and clears the flag.

#include <memory>
#include <string>

#include "platform/base/Resources.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/AudioSource.h"

namespace tarn {

class Engine;

class SoundMange : public Component {
  public:
    // Process-wide, as the game declares them: one set for every scene.
    static std::shared_ptr<const AudioClip> shotFullAudio;
    static std::shared_ptr<const AudioClip> zatvorAudio;
    static std::shared_ptr<const AudioClip> explosionAudio;
    static std::shared_ptr<const AudioClip> footstepAudio;
    static std::shared_ptr<const AudioClip> goCityFight;
    static std::shared_ptr<const AudioClip> reloadAudio;
    static std::shared_ptr<const AudioClip> addBloodAudio;
    static std::shared_ptr<const AudioClip> coinBrotherAudio;
    // Feedback beyond the game's eight effects: the raider is hit, fire on an empty magazine.
    static std::shared_ptr<const AudioClip> hitAudio;
    static std::shared_ptr<const AudioClip> emptyClickAudio;
    static Ref<AudioSource> audios;
    // The live sound player; null before the first one is created and once it is gone.
    static Ref<SoundMange> instance;

    void created() override;

    // Plays or controls by exact name; an unknown name, or no live player, does nothing.
    static void playAudio(const std::string& clip);

    // The same, as a control handler for scene data (e.g. a "StopMusic" button).
    void PlayAudioByName(std::string clip);
};

// Registers SoundMange with the engine's component registry.
void registerSoundMange(Engine& engine);

}  // namespace tarn
