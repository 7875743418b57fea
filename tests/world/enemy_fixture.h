#pragma once

// Shared by the enemy-side world tests: the small city of tests/world/assets/enemy_city.json
// standing in for each of the three 3D scenes (so that scene-name rules apply), on the game's
// own texts and sounds, with the game's classes registered; projectiles sent at objects
// through real physics; the loopback game server of the core tests.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../core/login_fixture.h"
#include "app/Game.h"
#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "platform/adverts/Adverts.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "world/OnByShoot.h"

namespace tarn::testing {

inline constexpr const char* kFullScreenSlot = "945000002";

// text(K) of the English resource; never empty, so that comparing with it means something.
inline std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

// An assets folder of the game's texts and sounds whose three 3D scenes are the fixture city.
inline void writeCityAssets(const TempDir& dir) {
    const std::filesystem::path source = TARN_SOURCE_DIR;
    const std::filesystem::path assets = dir.path() / "assets";
    std::filesystem::create_directories(assets / "scenes");
    std::filesystem::create_directory_symlink(source / "assets/text", assets / "text");
    std::filesystem::create_directory_symlink(source / "assets/Audio", assets / "Audio");
    for (const char* scene : {"PlayerIn", "PlayerOut", "PlayerTourist"}) {
        std::filesystem::copy_file(source / "tests/world/assets/enemy_city.json",
                                   assets / "scenes" / (std::string(scene) + ".json"));
    }
}

inline EngineOptions cityOptions(const TempDir& dir, const std::string& serverBase) {
    EngineOptions options;
    options.assetsDir = dir.path() / "assets";
    options.settings.serverBase = serverBase;
    options.settings.language = "English";
    options.settings.fullScreenSlotId = kFullScreenSlot;
    options.preferencesFile = dir.path() / "prefs.json";
    return options;
}

class EnemyCity {
  public:
    // `fullScreenFill`: how the local advert network answers the raider's advert loads.
    explicit EnemyCity(const std::string& serverBase, AdFill fullScreenFill = AdFill::Fail)
        : engine_((writeCityAssets(dir_), cityOptions(dir_, serverBase))) {
        registerGame(engine_);
        Adverts::of(engine_).network().config().fullScreenFill = fullScreenFill;
    }

    Engine& engine() { return engine_; }

    // Loads the scene and runs its first frame (every start).
    ::testing::AssertionResult load(const std::string& scene) {
        if (!engine_.scenes().loadNow(scene)) {
            auto failure = ::testing::AssertionFailure() << scene << " did not load:";
            for (const auto& line : engine_.log().takeLines()) {
                failure << "\n  " << line;
            }
            return failure;
        }
        engine_.runFrame();
        engine_.audio().takePlayed();
        return ::testing::AssertionSuccess();
    }

    Object& player() { return *engine_.findPath("/Player"); }
    Object& marker() { return *engine_.findPath("/Player/PlayerCircle"); }
    OnByShoot& hits() { return *player().getComponent<OnByShoot>(); }

    Object& spawn(const std::string& templateName, Vec3 at) {
        Object* original = engine_.findTemplate(templateName);
        EXPECT_NE(original, nullptr) << templateName;
        return engine_.instantiate(*original, at, Quat::identity());
    }

    // Sends a projectile of the template at `target` from `offset` away and runs frames until
    // it is gone (removed at its first contact); false when it never arrived.
    bool shoot(const std::string& templateName, Object& target, Vec3 offset = {0, 0, -2.5f}) {
        Object& shot = spawn(templateName, target.position() + offset);
        shot.getComponent<Rigidbody>()->addForce(-offset.normalized() * 25.0f,
                                                 ForceMode::VelocityChange);
        const Ref<Object> flying = &shot;
        for (int i = 0; i < 120 && flying; ++i) {
            engine_.runFrame();
        }
        return !flying;
    }

    template <class T>
    T* tagged(const std::string& tag) {
        Object* object = engine_.findWithTag(tag);
        return object != nullptr ? object->getComponent<T>() : nullptr;
    }
    Object* panel(const std::string& name) { return engine_.findPath("/RaidCanvas/" + name); }
    bool shown(const std::string& name) {
        Object* found = panel(name);
        return found != nullptr && found->activeInHierarchy();
    }
    // The text of a message panel's first child.
    std::string panelText(const std::string& name) {
        return panel(name)->child(0)->getComponent<Label>()->text;
    }
    std::vector<std::string> played() { return engine_.audio().takePlayed(); }

  private:
    TempDir dir_;
    Engine engine_;
};

}  // namespace tarn::testing
