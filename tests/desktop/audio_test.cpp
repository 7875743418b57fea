// The SDL_mixer backend on SDL's dummy audio driver: every clip loaded once, the background
// loop and one-shots over one another, stop, volume.

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/desktop/MixerAudio.h"
#include "platform/scene/Engine.h"

namespace tarn::testing {
namespace {

TEST(MixerAudioTest, PlaysTheGameClipsOnTheDummyDriver) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path assets = TARN_SOURCE_ASSETS;
    // Counted from the folder, so that adding or removing a clip needs no change here. The loader
    // must take in every .wav file found directly in it.
    int wavs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(assets / "Audio")) {
        wavs += entry.path().extension() == ".wav" ? 1 : 0;
    }
    std::string error;
    auto mixer = desktop::MixerAudio::open(assets / "Audio", 0.8f, error);
    ASSERT_NE(mixer, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(mixer->clipCount(), wavs);
    // Taken before the mixer is moved into the engine. It stays valid as long as the engine keeps
    // this backend.
    desktop::MixerAudio& audio = *mixer;

    EngineOptions options;
    options.assetsDir = assets;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-desktop-audio.json";
    Engine engine(std::move(options));
    engine.audio().setBackend(std::move(mixer));
    auto& source = engine.createObject("SoundPlayer").addComponent<AudioSource>();
    source.clip = "Audio/Background";
    source.loop = true;
    source.volume = 0.6f;
    engine.runFrame();

    source.play();
    EXPECT_EQ(audio.playing(), 1);
    const auto explosion = engine.resources().clip("Audio/Explosion");
    const auto shot = engine.resources().clip("Audio/Shot_Full");
    ASSERT_TRUE(explosion && shot);
    source.playOneShot(*explosion);
    source.playOneShot(*explosion);
    source.playOneShot(*shot);
    EXPECT_EQ(audio.playing(), 4);  // over one another, the loop going on
    // Playing the own clip again restarts it rather than adding a second loop.
    source.play();
    EXPECT_EQ(audio.playing(), 4);
    source.stop();
    // Stopping ends the source's own loop and leaves its one-shots sounding: four less one is
    // three.
    EXPECT_EQ(audio.playing(), 3);
    audio.setVolume(0);
    EXPECT_EQ(audio.missed(), 0);
    // The list keeps the order of the requests. Background stands at both ends because play() was
    // called twice, while stopping and changing the volume add no entry.
    EXPECT_EQ(engine.audio().takePlayed(),
              (std::vector<std::string>{"Background", "Explosion", "Explosion", "Shot_Full",
                                        "Background"}));
}

TEST(MixerAudioTest, AClipThatIsNotInTheFolderIsSkipped) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto dir = std::filesystem::temp_directory_path() / "tarn-desktop-no-audio";
    std::filesystem::create_directories(dir);
    std::string error;
    // A folder without clips still opens, with a count of zero. The lack shows only when a clip is
    // asked for, as a miss.
    auto mixer = desktop::MixerAudio::open(dir, 1.0f, error);
    ASSERT_NE(mixer, nullptr) << error;
    EXPECT_EQ(mixer->clipCount(), 0);
    desktop::MixerAudio& audio = *mixer;
    EngineOptions options;
    // The engine gets the real assets while the mixer was opened on the empty folder, so
    // Audio/Background is missing from the mixer alone.
    options.assetsDir = TARN_SOURCE_ASSETS;
    options.preferencesFile = dir / "prefs.json";
    Engine engine(std::move(options));
    engine.audio().setBackend(std::move(mixer));
    auto& source = engine.createObject("SoundPlayer").addComponent<AudioSource>();
    source.clip = "Audio/Background";
    source.play();
    EXPECT_EQ(audio.playing(), 0);
    EXPECT_EQ(audio.missed(), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn::testing
