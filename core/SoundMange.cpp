/*
 * Keeps one sound player for the process and plays clips on its audio source by name. The first
 * object created claims the static instance, fills the shared clip fields and is kept across scene
 * loads; playAudio then needs only those statics, so callers hold no reference to the player.
 * Names asked for before that creation are dropped, not queued.
 */
#include "core/SoundMange.h"

#include "platform/scene/Engine.h"

namespace tarn {

std::shared_ptr<const AudioClip> SoundMange::shotFullAudio;
std::shared_ptr<const AudioClip> SoundMange::zatvorAudio;
std::shared_ptr<const AudioClip> SoundMange::explosionAudio;
std::shared_ptr<const AudioClip> SoundMange::footstepAudio;
std::shared_ptr<const AudioClip> SoundMange::goCityFight;
std::shared_ptr<const AudioClip> SoundMange::reloadAudio;
std::shared_ptr<const AudioClip> SoundMange::addBloodAudio;
std::shared_ptr<const AudioClip> SoundMange::coinBrotherAudio;
std::shared_ptr<const AudioClip> SoundMange::hitAudio;
std::shared_ptr<const AudioClip> SoundMange::emptyClickAudio;
Ref<AudioSource> SoundMange::audios;
Ref<SoundMange> SoundMange::instance;

void SoundMange::created() {
    // The comparison with this lets a repeated call on the kept player load again instead of
    // destroying its own object.
    if (instance && instance.get() != this) {
        // The first player stays; this one goes with its whole object.
        engine().destroy(object());
        // Leaving before any assignment keeps the shared clips and source those of the first
        // player.
        return;
    }
    instance = this;
    Resources& resources = engine().resources();
    // A missing clip leaves its field empty, and its name then plays nothing.
    shotFullAudio = resources.clip("Audio/Shot_Full");
    zatvorAudio = resources.clip("Audio/Zatvor");
    explosionAudio = resources.clip("Audio/Explosion");
    footstepAudio = resources.clip("Audio/Footstep");
    goCityFight = resources.clip("Audio/GoCityFight");
    reloadAudio = resources.clip("Audio/Reload");
    addBloodAudio = resources.clip("Audio/AddBlood");
    coinBrotherAudio = resources.clip("Audio/coinBrother");
    hitAudio = resources.clip("Audio/Hit");
    emptyClickAudio = resources.clip("Audio/EmptyClick");
    // Without an AudioSource on the same object this stays empty, and playAudio then returns at
    // once for every name.
    audios = object().getComponent<AudioSource>();
    engine().keepAcrossLoads(object());
}

void SoundMange::playAudio(const std::string& clip) {
    AudioSource* source = audios.get();
    // Both are tested since the statics outlast the object they refer to.
    if (!instance || !source) {
        return;
    }
    auto once = [source](const std::shared_ptr<const AudioClip>& effect) {
        if (effect) {
            source->playOneShot(*effect);
        }
    };
    // Names match exactly, case included, and differ from the resource paths: "CoinBrotherAudio"
    // plays the clip loaded from "Audio/coinBrother".
    if (clip == "ShotFullAudio") {
        once(shotFullAudio);
    } else if (clip == "ZatvorAudio") {
        once(zatvorAudio);
    } else if (clip == "ReloadAudio") {
        once(reloadAudio);
    } else if (clip == "ExplosionAudio") {
        once(explosionAudio);
    } else if (clip == "Footstep") {
        once(footstepAudio);
    } else if (clip == "AddBloodAudio") {
        once(addBloodAudio);
    } else if (clip == "CoinBrotherAudio") {
        once(coinBrotherAudio);
    } else if (clip == "HitAudio") {
        once(hitAudio);
    } else if (clip == "EmptyClickAudio") {
        once(emptyClickAudio);
    } else if (clip == "GoCityFight") {
        once(goCityFight);
        // Set even when the clip is missing, because the helper skips only the playing.
        source->loop = true;
    } else if (clip == "StopMusic") {
        source->stop();
        // Clears the flag that "GoCityFight" sets, which otherwise stays on for the shared source.
        source->loop = false;
    }
}

void SoundMange::PlayAudioByName(std::string clip) {
    playAudio(clip);
}

void registerSoundMange(Engine& engine) {
    // Scene data uses the name "playAudio", but it is bound to the member PlayAudioByName, which
    // forwards to the static function.
    engine.registry()
        .add<SoundMange>("SoundMange")
        .operation("playAudio", &SoundMange::PlayAudioByName);
}

}  // namespace tarn
