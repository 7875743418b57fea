#pragma once

// Shared by the player-side world tests: a headless engine wired like the game (texts, sounds,
// Bullet, Detour), stepping exactly one physics step per frame, and small scenes built in code
// from the pieces the player's scripts look for (tagged labels and sliders, message panels,
// walls, tower and projectile templates, the joystick).

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "core/SoundMange.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/AudioSource.h"
#include "platform/ui/ProjectileEffect.h"
#include "platform/ui/Widgets.h"
#include "world/ButtonEvent.h"
#include "world/OnByShoot.h"
#include "world/TarnJoystick.h"

namespace tarn::testing {

// text(K) of the English resource; never empty, so that a comparison with it means something.
inline std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

inline EngineOptions playerOptions(const std::string& serverBase) {
    EngineOptions options;
    options.settings.serverBase = serverBase;
    options.settings.language = "English";
    options.preferencesFile = std::filesystem::temp_directory_path() /
                              ("tarn-world-player-" + std::to_string(::getpid()) + ".json");
    return options;
}

class PlayerWorld {
  public:
    // Nothing listens there: exchanges fail as a network error unless a test gives a server.
    explicit PlayerWorld(const std::string& serverBase = "http://127.0.0.1:9")
        : engine(playerOptions(serverBase)) {
        DataBase::ResetForTests();
        ButtonEvent::intDown = 0;
        ButtonEvent::boolSpeed = false;
        OnByShoot::xtFull = 1.0f;
        registerGame(engine);
        engine.setFrameSeconds(0.02);  // one physics step per frame, exactly
        Object& services = engine.createObject("Services");
        services.addComponent<LanguageMange>();
        services.addComponent<AudioSource>();
        services.addComponent<SoundMange>();
    }

    Engine engine;

    // A box collider of that size centred there.
    Object& solid(const std::string& name, const std::string& tag, Vec3 centre, Vec3 size,
                  Object* parent = nullptr) {
        Object& o = engine.createObject(name, parent);
        o.setTag(tag);
        o.setPosition(centre);
        o.addComponent<BoxCollider>().size = size;
        return o;
    }

    Label& label(const std::string& name, const std::string& tag) {
        Object& o = engine.createObject(name);
        o.setTag(tag);
        return o.addComponent<Label>();
    }

    Slider& slider(const std::string& name, const std::string& tag) {
        Object& o = engine.createObject(name);
        o.setTag(tag);
        return o.addComponent<Slider>();
    }

    // A hidden panel whose first child carries a label.
    Object& panel(const std::string& name) {
        Object& o = engine.createObject(name);
        engine.createObject("Text", &o).addComponent<Label>();
        o.setActive(false);
        return o;
    }
    static std::string panelText(const Object& panel) {
        return panel.child(0)->getComponent<Label>()->text;
    }

    // The placeable tower: tagged "tower", its second child the red marker, drawn only when lit.
    Object& towerTemplate() {
        Object& t = engine.createObjectAs("Tower01", nullptr, true);
        t.setTag("tower");
        t.addComponent<BoxCollider>().size = {1, 4, 1};
        engine.createObjectAs("Body", &t, true);
        Object& red = engine.createObjectAs("Red", &t, true);
        red.setRendererEnabled(false);
        return t;
    }

    // A projectile as the weapons fire them: a small sphere that flies straight, with its
    // effect component.
    Object& projectileTemplate(const std::string& name, const std::string& tag) {
        Object& p = engine.createObjectAs(name, nullptr, true);
        p.setTag(tag);
        p.addComponent<SphereCollider>().radius = 0.1f;
        Rigidbody& body = p.addComponent<Rigidbody>();
        body.useGravity = false;
        body.mass = 1.0f;
        p.addComponent<ProjectileEffect>();
        return p;
    }

    // The stick on a 200 × 200 background, so that a deflection of 0.1 is 10 pixels.
    TarnJoystick& joystick(JoystickType type = JoystickType::Fixed) {
        Object& o = engine.createObject("Joystick");
        TarnJoystick& stick = o.addComponent<TarnJoystick>();
        stick.size = {1920, 1080};
        stick.anchor = {0, 0};
        stick.pivot = {0, 0};
        stick.joystickType = type;
        Object& back = engine.createObject("Background", &o);
        Widget& background = back.addComponent<Widget>();
        background.size = {200, 200};
        background.anchor = {0, 0};
        background.anchoredPosition = {200, 200};
        Object& handleObject = engine.createObject("Handle", &back);
        Widget& handle = handleObject.addComponent<Widget>();
        stick.background = &background;
        stick.handle = &handle;
        return stick;
    }

    // Clip names played since the last call.
    std::vector<std::string> sounds() { return engine.audio().takePlayed(); }

    // Game times (of the frames) at which `clip` played while running `frames` frames.
    std::vector<double> timesPlayed(const std::string& clip, int frames) {
        std::vector<double> times;
        sounds();
        for (int i = 0; i < frames; ++i) {
            engine.runFrame();
            for (const std::string& name : sounds()) {
                if (name == clip) {
                    times.push_back(engine.time());
                }
            }
        }
        return times;
    }
};

inline bool near(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
    return Vec3::distance(a, b) <= tolerance;
}

}  // namespace tarn::testing
