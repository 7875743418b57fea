#pragma once

// Shared by the list-screen tests: the game's home city "PlayerIn" in a headless engine wired
// like the game, with the text table and the sound player that the login scene leaves behind,
// and a loopback game server (tests/core/login_fixture.h). A list reaches the store through the
// real fetch exchange and its Apply function, as the home-city screen stores it, and its panel
// is then shown as that screen shows it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/SoundMange.h"
#include "lists/ListScreens.h"
#include "platform/scene/Engine.h"
#include "platform/ui/AudioSource.h"
#include "platform/ui/Widgets.h"
#include "tests/core/login_fixture.h"

namespace tarn::testing {

// text(K) of the English resource; never empty, so that a comparison with it means something.
inline std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

// Runs exchanges for the tests, as a screen runs them.
class ExchangeRunner : public Component {
  public:
    void run(Exchange exchange) { startRoutine(RunExchange(engine(), std::move(exchange))); }
};

class HomeHarness {
  public:
    HomeHarness(const TempDir& dir, const std::string& serverBase,
                const std::string& language = "English")
        : engine_(options(dir, serverBase, language)) {
        registerGame(engine_);
        // What the login scene leaves behind: the text table and the one sound player.
        Object& table = engine_.createObject("TextTable");
        table.addComponent<LanguageMange>();
        engine_.keepAcrossLoads(table);
        Object& sound = engine_.createObject("SoundPlayer");
        sound.addComponent<AudioSource>();
        sound.addComponent<SoundMange>();
        Object& runner = engine_.createObject("ExchangeRunner");
        runner_ = &runner.addComponent<ExchangeRunner>();
        engine_.keepAcrossLoads(runner);
        loaded_ = engine_.scenes().loadNow("PlayerIn");
        engine_.runFrame();
        engine_.audio().takePlayed();
    }

    ::testing::AssertionResult ready() {
        if (loaded_ && engine_.findPath("/ListCanvas/PLRankL") != nullptr) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "PlayerIn did not load:";
        for (const auto& line : engine_.log().takeLines()) {
            failure << "\n  " << line;
        }
        return failure;
    }

    Engine& engine() { return engine_; }

    // Runs an exchange to its end, handing refused and accepted payloads to `apply`.
    void fetch(Exchange exchange, const std::function<void(const std::string&)>& apply) {
        exchange.refused = apply;
        exchange.accepted = apply;
        runner_->run(std::move(exchange));
        EXPECT_TRUE(runUntilAnswered(engine_));
    }

    // Shows a panel as the home-city screen does after a fetch; its screen starts next frame.
    Object* show(const std::string& panelName) {
        Object* panel = engine_.findPath("/ListCanvas/" + panelName);
        EXPECT_NE(panel, nullptr) << panelName;
        if (panel != nullptr) {
            panel->setActive(true);
            DataBase::GetInstance().isOpen = true;
            engine_.runFrame();
        }
        return panel;
    }
    void hide(const std::string& panelName) {
        engine_.findPath("/ListCanvas/" + panelName)->setActive(false);
    }

    // The entries of a panel's container, in order.
    std::vector<Object*> entries(const std::string& panelName) {
        std::vector<Object*> found;
        Object* content = engine_.findPath("/ListCanvas/" + panelName + "/Scroll/Content");
        if (content != nullptr) {
            for (const auto& child : content->children()) {
                if (!child->isDestroyed()) {
                    found.push_back(child.get());
                }
            }
        }
        return found;
    }
    static std::string entryText(const Object* entry) {
        return entry->findChild("Text")->getComponent<Label>()->text;
    }
    std::vector<std::string> entryTexts(const std::string& panelName) {
        std::vector<std::string> texts;
        for (Object* entry : entries(panelName)) {
            texts.push_back(entryText(entry));
        }
        return texts;
    }
    // Clicks entry `index` of the panel through its button, as a player does.
    bool click(const std::string& panelName, std::size_t index) {
        const auto all = entries(panelName);
        if (index >= all.size()) {
            ADD_FAILURE() << panelName << " has no entry " << index;
            return false;
        }
        return all[index]->findChild("Button")->getComponent<Button>()->click();
    }

    // The panel's message pop-up (netMessage or messageWord).
    Object* popUp(const std::string& panelName) {
        Object* panel = engine_.findPath("/ListCanvas/" + panelName);
        Object* pop = panel->findChild("netMessage");
        return pop != nullptr ? pop : panel->findChild("messageWord");
    }
    bool messageShown(const std::string& panelName) {
        Object* pop = popUp(panelName);
        return pop != nullptr && pop->activeInHierarchy();
    }
    std::string message(const std::string& panelName) {
        return popUp(panelName)->child(0)->getComponent<Label>()->text;
    }
    bool barShown(const std::string& panelName) {
        Object* bar = engine_.findPath("/ListCanvas/" + panelName + "/gbSlider");
        return bar != nullptr && bar->activeInHierarchy();
    }

  private:
    static EngineOptions options(const TempDir& dir, const std::string& serverBase,
                                 const std::string& language) {
        EngineOptions options = coreOptions(dir, serverBase, uniqueSecretApplication());
        options.settings.language = language;
        return options;
    }

    Engine engine_;
    ExchangeRunner* runner_ = nullptr;
    bool loaded_ = false;
};

}  // namespace tarn::testing
