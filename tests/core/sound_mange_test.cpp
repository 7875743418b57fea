/*
 * Drives the static SoundMange::playAudio and checks what it makes of a name on one shared
 * AudioSource. The fixture swaps the engine's audio backend for a recorder, so a request can be
 * seen twice: as backend calls in calls_, and as clip names from takePlayed(). A typical test
 * makes a player object, runs a frame so that its background clip starts, empties the record it is
 * going to read, and then asks for effects. The scene fixture at the end loads players from files
 * in a temporary assets folder instead.
 */
#include "core/SoundMange.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/scene/Engine.h"
#include "tests/support/EngineModules.h"

namespace tarn {
namespace {

// Keeps every request that reaches the backend, with the source it was made on.
class RecordingBackend final : public AudioBackend {
  public:
    struct Call {
        std::string what;  // "play", "oneShot", "stop"
        std::string clip;
        const AudioSource* source;
        bool loop;
    };
    // Points to the test's own vector, because the engine takes ownership of the backend and the
    // test reads the journal without going through it. The vector has to outlive the backend.
    std::vector<Call>* calls;

    explicit RecordingBackend(std::vector<Call>& journal) : calls(&journal) {}
    void play(AudioSource& source, const AudioClip& clip, bool loop) override {
        calls->push_back({"play", clip.name, &source, loop});
    }
    void playOneShot(AudioSource& source, const AudioClip& clip) override {
        calls->push_back({"oneShot", clip.name, &source, false});
    }
    void stop(AudioSource& source) override { calls->push_back({"stop", "", &source, false}); }
};

class SoundMangeTest : public ::testing::Test {
  protected:
    explicit SoundMangeTest(std::filesystem::path assets = Resources::defaultAssetsDir())
        : engine_(options(std::move(assets))) {
        tarn::testing::installWorldModules(engine_);
        registerSoundMange(engine_);
        // Set before a test makes its first object, so that whatever starting a player sends is
        // recorded too.
        engine_.audio().setBackend(std::make_unique<RecordingBackend>(calls_));
    }

    static EngineOptions options(std::filesystem::path assets) {
        EngineOptions options;
        options.assetsDir = std::move(assets);
        options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-sound-prefs.json";
        return options;
    }

    // A sound player object as a scene holds one: the shared source, then the player.
    Object& makePlayer(const std::string& name) {
        Object& object = engine_.createObject(name);
        auto& source = object.addComponent<AudioSource>();
        source.clip = "Audio/Background";
        source.playOnStart = true;
        // When a player already exists, this call leaves the new object destroyed before it
        // returns. The reference handed back is then still good for asking isDestroyed().
        object.addComponent<SoundMange>();
        return object;
    }

    std::vector<RecordingBackend::Call> calls_;  // outlives the engine, whose end stops sources
    Engine engine_;
};

TEST_F(SoundMangeTest, NamesAreMatchedExactly) {
    makePlayer("Sound");
    engine_.runFrame();
    engine_.audio().takePlayed();

    // The first eight rows play a clip whose name may differ from the request: CoinBrotherAudio
    // gives coinBrother. The others miss by case, by a suffix, by a trailing space, by being the
    // clip's name, or by being empty, and play nothing.
    const struct {
        const char* name;
        std::vector<std::string> played;
    } cases[] = {
        {"ShotFullAudio", {"Shot_Full"}},
        {"ZatvorAudio", {"Zatvor"}},
        {"ReloadAudio", {"Reload"}},
        {"ExplosionAudio", {"Explosion"}},
        {"Footstep", {"Footstep"}},
        {"AddBloodAudio", {"AddBlood"}},
        {"CoinBrotherAudio", {"coinBrother"}},
        {"GoCityFight", {"GoCityFight"}},
        {"footstep", {}},
        {"FOOTSTEP", {}},
        {"FootstepAudio", {}},
        {"Footstep ", {}},
        {"shotFullAudio", {}},
        {"Shot_Full", {}},
        {"", {}},
    };
    // takePlayed() also empties the list, so a row sees its own request alone: after
    // ShotFullAudio, the ZatvorAudio row gets just Zatvor.
    for (const auto& c : cases) {
        SoundMange::playAudio(c.name);
        EXPECT_EQ(engine_.audio().takePlayed(), c.played) << "name '" << c.name << "'";
    }
}

TEST_F(SoundMangeTest, EffectsInOneFrameOverlapOnTheSharedSource) {
    Object& player = makePlayer("Sound");
    engine_.runFrame();
    calls_.clear();

    SoundMange::playAudio("ShotFullAudio");
    SoundMange::playAudio("ShotFullAudio");
    SoundMange::playAudio("ReloadAudio");

    const AudioSource* shared = player.getComponent<AudioSource>();
    ASSERT_EQ(calls_.size(), 3u);
    for (const auto& call : calls_) {
        // Played once over whatever sounds: no stop, no replacing of the source's own clip.
        EXPECT_EQ(call.what, "oneShot");
        EXPECT_EQ(call.source, shared);
    }
    EXPECT_EQ(calls_[0].clip, "Shot_Full");
    EXPECT_EQ(calls_[1].clip, "Shot_Full");
    EXPECT_EQ(calls_[2].clip, "Reload");
    EXPECT_TRUE(shared->isPlaying());  // the background clip goes on
}

TEST_F(SoundMangeTest, GoCityFightLoopsTheMusicUntilStopMusic) {
    Object& player = makePlayer("Sound");
    engine_.runFrame();
    AudioSource& source = *player.getComponent<AudioSource>();
    // The source starts out playing without looping, so the loop flag seen further down can only
    // come from the GoCityFight request.
    ASSERT_TRUE(source.isPlaying());
    ASSERT_FALSE(source.loop);
    calls_.clear();

    SoundMange::playAudio("GoCityFight");
    // One call is expected although two things happen: the clip goes out as a one-shot, and the
    // shared source is switched to looping without a new play request.
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].what, "oneShot");
    EXPECT_EQ(calls_[0].clip, "GoCityFight");
    EXPECT_TRUE(source.loop);
    EXPECT_TRUE(source.isPlaying());

    SoundMange::playAudio("StopMusic");
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1].what, "stop");
    EXPECT_EQ(calls_[1].source, &source);
    EXPECT_FALSE(source.loop);
    EXPECT_FALSE(source.isPlaying());
}

TEST_F(SoundMangeTest, TheSecondPlayerRemovesItselfAtCreation) {
    Object& first = makePlayer("First");
    EXPECT_TRUE(first.keptAcrossLoads());
    Object& second = makePlayer("Second");
    EXPECT_TRUE(second.isDestroyed());
    EXPECT_EQ(engine_.find("Second"), nullptr);
    // No frame ran before the checks above, so the removal shows at once. This frame starts the
    // survivor, and the clearing after it leaves Footstep as the single entry.
    engine_.runFrame();
    calls_.clear();

    SoundMange::playAudio("Footstep");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].source, first.getComponent<AudioSource>());
    EXPECT_EQ(SoundMange::instance.get(), first.getComponent<SoundMange>());
}

// Uses no fixture, so no player is made here. The instance is static, so a player left over from
// an earlier test in the same process would matter too.
TEST(SoundMangeWithoutPlayer, RequestsBeforeAnyPlayerPlayNothing) {
    EngineOptions options;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-sound-prefs.json";
    Engine engine(std::move(options));
    SoundMange::playAudio("Footstep");
    SoundMange::playAudio("StopMusic");
    EXPECT_TRUE(engine.audio().takePlayed().empty());
}

// A scene entered later that holds its own sound player: the first player survives the load,
// the newcomer goes, and the effects keep sounding on the first.
class SoundMangeScenesTest : public SoundMangeTest {
  protected:
    // makeAssets() runs before the base class is constructed, so it has to be static and the scene
    // files exist by the time the engine gets the folder.
    SoundMangeScenesTest() : SoundMangeTest(makeAssets()) {}
    ~SoundMangeScenesTest() override { std::filesystem::remove_all(dir()); }

    static std::filesystem::path dir() {
        return std::filesystem::temp_directory_path() /
               ("tarn-sound-scenes-" + std::to_string(::getpid()));
    }
    static std::filesystem::path makeAssets() {
        const auto root = dir();
        // A leftover folder with the same process number would make the symlink creation below
        // throw. remove_all deletes the link itself and leaves the real Audio folder alone.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "scenes");
        std::filesystem::create_directory_symlink(Resources::defaultAssetsDir() / "Audio",
                                                  root / "Audio");
        const std::string scene = R"({"objects": [{"name": "Sound", "components": [
            {"type": "AudioSource", "clip": "Audio/Background", "playOnStart": true},
            {"type": "SoundMange"}]}]})";
        std::ofstream(root / "scenes" / "One.json") << scene;
        std::ofstream(root / "scenes" / "Two.json") << scene;
        return root;
    }
};

TEST_F(SoundMangeScenesTest, TheFirstPlayerOutlivesLaterScenesThatHoldOne) {
    ASSERT_TRUE(engine_.scenes().loadNow("One"));
    engine_.runFrame();
    SoundMange* first = SoundMange::instance.get();
    ASSERT_NE(first, nullptr);
    const AudioSource* firstSource = first->object().getComponent<AudioSource>();

    ASSERT_TRUE(engine_.scenes().loadNow("Two"));
    engine_.runFrame();
    EXPECT_EQ(SoundMange::instance.get(), first);
    // Both scenes name their player Sound, so a newcomer that stayed would make this 2. Destroyed
    // roots are left out, as the list may still hold them.
    int players = 0;
    for (const auto& root : engine_.roots()) {
        players += !root->isDestroyed() && root->name() == "Sound";
    }
    EXPECT_EQ(players, 1);
    calls_.clear();

    SoundMange::playAudio("ExplosionAudio");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].clip, "Explosion");
    EXPECT_EQ(calls_[0].source, firstSource);
}

}  // namespace
}  // namespace tarn
