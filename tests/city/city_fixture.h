#pragma once

// Shared by the home-city tests: the game's home city "PlayerIn" in a headless engine wired like
// the game and reached from the login scene, as a player reaches it; a raid stand-in that
// carries the rewarded video alone (tests/city/assets), on an assets folder that holds it next
// to the game's texts and sounds; and two servers that never answer properly: one whose port
// refuses connections and one that takes them and never replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/login_fixture.h"
#include "app/Game.h"
#include "city/CSJAdword.h"
#include "city/MangeCanvas.h"
#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "platform/adverts/Adverts.h"
#include "platform/base/SecretStore.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "tests/support/MemorySecrets.h"

namespace tarn::testing {

// text(K) of the English resource; never empty, so that a comparison with it means something.
inline std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

inline std::filesystem::path gameAssets() {
    return std::filesystem::path(TARN_SOURCE_DIR) / "assets";
}

// The assets folder of the stand-in scenes: the game's texts and sounds with the scenes of
// tests/city/assets.
class CityAssets {
  public:
    CityAssets() {
        namespace fs = std::filesystem;
        const fs::path source = TARN_SOURCE_DIR;
        const fs::path fixtures = source / "tests/city/assets/scenes";
        fs::create_directories(dir_.path() / "scenes");
        fs::create_directory_symlink(source / "assets/text", dir_.path() / "text");
        fs::create_directory_symlink(source / "assets/Audio", dir_.path() / "Audio");
        for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
            if (entry.is_regular_file()) {
                fs::create_symlink(entry.path(),
                                   dir_.path() / "scenes" / fs::relative(entry.path(), fixtures));
            }
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
};

inline EngineOptions cityOptions(const std::filesystem::path& assets, const std::string& serverBase,
                                 const std::string& language = "English") {
    EngineOptions options;
    options.assetsDir = assets;
    options.settings.serverBase = serverBase;
    options.settings.language = language;
    options.preferencesFile = std::filesystem::temp_directory_path() /
                              ("tarn-city-prefs-" + std::to_string(::getpid()) + ".json");
    return options;
}

// One scene of the home-city tests, started.
class CityHarness {
  public:
    // The game's home city, reached from the login scene, which brings the text table and the
    // sound player along.
    explicit CityHarness(const std::string& serverBase)
        : CityHarness(gameAssets(), serverBase, "PlayerIn", true) {}
    // A scene of `assets`, started on its own, on a device set to `language`.
    CityHarness(const std::filesystem::path& assets, const std::string& serverBase,
                const std::string& scene, bool fromLogin = false,
                const std::string& language = "English")
        : engine_([&] {
              EngineOptions options = cityOptions(assets, serverBase, language);
              options.secrets = std::make_unique<MemorySecrets>();
              return options;
          }()) {
        registerGame(engine_);
        bool login = true;
        if (fromLogin) {
            login = engine_.scenes().loadNow("Login");
            engine_.runFrame();
        }
        loaded_ = login && engine_.scenes().loadNow(scene);
        engine_.runFrame();
        engine_.audio().takePlayed();
    }

    ::testing::AssertionResult ready() {
        // The raid stand-in carries the advert controller alone.
        if (loaded_ && adword() != nullptr && (scene() != "PlayerIn" || canvas() != nullptr)) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "the scene did not start:";
        for (const auto& line : engine_.log().takeLines()) {
            failure << "\n  " << line;
        }
        return failure;
    }

    Engine& engine() { return engine_; }
    MangeCanvas* canvas() { return engine_.findComponent<MangeCanvas>(); }
    CSJAdword* adword() { return engine_.findComponent<CSJAdword>(); }
    AdNetwork& adverts() { return Adverts::of(engine_).network(); }

    // Clicks the button at that path, as a player would.
    void click(const std::string& path) {
        Object* object = engine_.findPath(path);
        ASSERT_NE(object, nullptr) << path;
        Button* button = object->getComponent<Button>();
        ASSERT_NE(button, nullptr) << path;
        EXPECT_TRUE(button->click()) << path;
    }
    bool shown(const std::string& path) {
        Object* object = engine_.findPath(path);
        return object != nullptr && object->activeInHierarchy();
    }
    // The text of the label on that object, or else on its first child.
    std::string textAt(const std::string& path) {
        Object* object = engine_.findPath(path);
        if (object == nullptr) {
            return "<no object " + path + ">";
        }
        if (auto* label = object->getComponent<Label>()) {
            return label->text;
        }
        Object* first = object->child(0);
        auto* label = first != nullptr ? first->getComponent<Label>() : nullptr;
        return label != nullptr ? label->text : "<no label at " + path + ">";
    }
    bool popUpShown() { return shown("/HomeCanvas/netMessage"); }
    std::string popUp() { return textAt("/HomeCanvas/netMessage"); }
    bool closableShown() { return shown("/HomeCanvas/broMessage"); }
    std::string closable() { return textAt("/HomeCanvas/broMessage"); }
    bool waitBarShown() { return shown("/HomeCanvas/gmslider"); }
    float waitBarValue() {
        return engine_.findPath("/HomeCanvas/gmslider")->getComponent<Slider>()->value;
    }
    std::string counter(const std::string& tag) {
        Object* object = engine_.findWithTag(tag);
        return object != nullptr ? object->getComponent<Label>()->text : "<no " + tag + ">";
    }
    std::string scene() { return engine_.scenes().activeName(); }

  private:
    Engine engine_;
    bool loaded_ = false;
};

// The test base of the home-city suites: a player signed in as alice against a loopback server
// that the test tells what to answer.
class CityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        DataBase& store = DataBase::GetInstance();
        store.meName = "alice";
        store.mePwd = "pw1";
        store.meUID = "17";
    }
    // The game's home city on `base`, started.
    std::unique_ptr<CityHarness> open(const std::string& base) {
        auto harness = std::make_unique<CityHarness>(base);
        EXPECT_TRUE(harness->ready());
        return harness;
    }
    // What the server has received at `endpoint`, in order.
    std::vector<Received> sent(const std::string& endpoint) {
        std::vector<Received> found;
        for (const Received& r : server_.received()) {
            if (r.endpoint == endpoint) {
                found.push_back(r);
            }
        }
        return found;
    }

    GameServer server_;
};

}  // namespace tarn::testing
