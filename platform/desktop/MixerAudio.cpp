/*
 * Plays the .wav files of one folder through SDL_mixer, with sources' own sounds and one-shots
 * sharing the same 32 channels. Opening loads the clips into a map keyed by file name without
 * extension, where play and playOneShot look them up. Only play records the channel and chunk it
 * took, so stop and setVolume reach a source's own sound while one-shots run out untouched.
 * Channels are reused, so the recorded chunk is compared with what the channel holds now before
 * the channel is changed.
 */
#include "platform/desktop/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace tarn::desktop {
namespace {

constexpr int kChannels = 32;

// ALSA prints every failed probe of a missing device on standard error; the caller says once,
// in the log, that the game plays silent instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// Null means no audio. A single unreadable file also leaves its reason in error, but the backend
// is still returned without that clip.
std::unique_ptr<MixerAudio> MixerAudio::open(const std::filesystem::path& audioDir, float volume,
                                             std::string& error) {
    // Set before SDL starts audio, since starting it is what probes the devices.
    snd_lib_error_set_handler(quietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio: ") + SDL_GetError();
        return nullptr;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = std::string("no audio device: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    std::unique_ptr<MixerAudio> audio(new MixerAudio());
    audio->setVolume(volume);
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(audioDir, ec)) {
        if (entry.path().extension() != ".wav") {
            continue;
        }
        if (Mix_Chunk* chunk = Mix_LoadWAV(entry.path().c_str())) {
            audio->chunks_[entry.path().stem().string()] = chunk;
        } else {
            error = "cannot read " + entry.path().string() + ": " + Mix_GetError();
        }
    }
    return audio;
}

MixerAudio::~MixerAudio() {
    // Sounds stop before their chunks are freed, and the chunks go while the mixer is still open.
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_) {
        Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    // The recorded sources are read here, so a source has to be stopped before it is destroyed.
    for (const auto& [source, own] : own_) {
        if (Mix_GetChunk(own.channel) == own.chunk) {
            Mix_Volume(own.channel, volumeOf(*source));
        }
    }
}

// Both factors scale SDL's range of 0 to 128: a source at 0.5 under a master volume of 0.5 gives
// 32.
int MixerAudio::volumeOf(const AudioSource& source) const {
    return static_cast<int>(
        std::lround(std::clamp(source.volume, 0.0f, 1.0f) * volume_ * MIX_MAX_VOLUME));
}

int MixerAudio::playing() const {
    return Mix_Playing(-1);
}

Mix_Chunk* MixerAudio::chunk(const AudioClip& clip) {
    const auto it = chunks_.find(clip.name);
    if (it == chunks_.end()) {
        ++missed_;
        return nullptr;
    }
    return it->second;
}

void MixerAudio::play(AudioSource& source, const AudioClip& clip, bool loop) {
    stop(source);
    Mix_Chunk* sound = chunk(clip);
    if (!sound) {
        return;
    }
    const int channel = Mix_PlayChannel(-1, sound, loop ? -1 : 0);
    if (channel >= 0) {
        // A channel keeps the volume of its previous sound, so it is set anew after a start.
        Mix_Volume(channel, volumeOf(source));
        own_[&source] = {channel, sound};
    }
}

void MixerAudio::playOneShot(AudioSource& source, const AudioClip& clip) {
    Mix_Chunk* sound = chunk(clip);
    if (!sound) {
        return;
    }
    // With every channel busy the sound is dropped, as a crowded mixer would.
    const int channel = Mix_PlayChannel(-1, sound, 0);
    if (channel >= 0) {
        Mix_Volume(channel, volumeOf(source));
    }
}

void MixerAudio::stop(AudioSource& source) {
    const auto it = own_.find(&source);
    if (it == own_.end()) {
        return;
    }
    // The channel may have ended and been taken by a one-shot since.
    if (Mix_Playing(it->second.channel) && Mix_GetChunk(it->second.channel) == it->second.chunk) {
        Mix_HaltChannel(it->second.channel);
    }
    own_.erase(it);
}

}  // namespace tarn::desktop
