// The screen services as the screens run them: the message pop-up, the wait bar and the scene
// loader (the login screen's own copies, the shared steps, and the loader object).

#include <gtest/gtest.h>

#include "core/LanguageMange.h"
#include "core/LoadingScene.h"
#include "core/Login.h"
#include "core/ScreenServices.h"
#include "login_fixture.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::TempDir;

class Owner : public Component {
  public:
    Ref<Object> panel;
    std::int32_t currentProgress = 0;
    std::int32_t targetProgress = 0;
};

Object& makePanel(Engine& engine) {
    Object& panel = engine.createObject("Panel");
    engine.createObject("Text", &panel).addComponent<Label>();
    panel.setActive(false);
    return panel;
}

std::string panelText(const Object& panel) {
    return panel.child(0)->getComponent<Label>()->text;
}

TEST(MessagePopUp, ASecondMessageReplacesTheTextAndTheFirstTimerHides) {
    Engine engine;
    Owner& owner = engine.createObject("Owner").addComponent<Owner>();
    Object& panel = makePanel(engine);
    owner.panel = &panel;

    owner.startRoutine(screen::ShowMessage(owner.panel, "first", 1.5));
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(panelText(panel), "first");
    engine.runFrames(30);  // 0.5 s
    owner.startRoutine(screen::ShowMessage(owner.panel, "second", 1.5));
    EXPECT_EQ(panelText(panel), "second");
    engine.runFrames(59);  // 1.483 s after the first
    EXPECT_TRUE(panel.activeSelf());
    engine.runFrame();  // 1.5 s: the first one's timer hides the panel
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_EQ(panelText(panel), "second");
    engine.runFrames(30);  // the second one's timer ends and hides it again
    EXPECT_FALSE(panel.activeSelf());
}

TEST(MessagePopUp, NoProgressWhileTheTimeScaleIsZero) {
    Engine engine;
    Owner& owner = engine.createObject("Owner").addComponent<Owner>();
    Object& panel = makePanel(engine);
    owner.panel = &panel;
    owner.startRoutine(screen::ShowMessage(owner.panel, "m", 1.0));
    engine.setTimeScale(0);
    engine.runFrames(600);
    EXPECT_TRUE(panel.activeSelf());
    engine.setTimeScale(1);
    engine.runFrames(60);
    EXPECT_FALSE(panel.activeSelf());
}

// A fake load whose progress the test sets: the engine's loads only ever read 0 or 0.9.
struct FakeLoadState {
    float progress = 0;
    bool allowed = false;
};
class FakeLoad final : public screen::LoadHandle {
  public:
    explicit FakeLoad(FakeLoadState& state) : state_(state) {}
    float progress() const override { return state_.progress; }
    bool failed() const override { return false; }
    void allowActivation() override { state_.allowed = true; }

  private:
    FakeLoadState& state_;
};

TEST(SceneLoader, ProgressBelowNinetyTenthsSetsTheTargetTruncated) {
    Engine engine;
    Owner& owner = engine.createObject("Owner").addComponent<Owner>();
    FakeLoadState state;
    state.progress = 0.456f;
    auto loadProgress = [&owner] {
        return screen::CountProgress(owner.currentProgress, owner.targetProgress, nullptr);
    };
    owner.startRoutine(screen::RunSceneLoad(std::make_unique<FakeLoad>(state),
                                            owner.currentProgress, owner.targetProgress,
                                            loadProgress));
    EXPECT_EQ(owner.targetProgress, 45);
    EXPECT_EQ(owner.currentProgress, 1);
    engine.runFrames(44);
    EXPECT_EQ(owner.currentProgress, 45);
    engine.runFrames(20);  // passes with nothing to add go on, one a frame
    EXPECT_EQ(owner.currentProgress, 45);
    EXPECT_EQ(owner.targetProgress, 45);
    EXPECT_FALSE(state.allowed);

    state.progress = 0.9f;
    int frames = 0;
    while (owner.currentProgress < 100 && frames < 1000) {
        engine.runFrame();
        ++frames;
    }
    EXPECT_EQ(owner.targetProgress, 100);
    EXPECT_EQ(frames, 55);  // the waiting pass reads 0.9 at its frame's end: one a frame
    EXPECT_FALSE(state.allowed);
    engine.runFrame();  // the pass with target 100 ends: the switch may happen
    EXPECT_TRUE(state.allowed);
}

TEST(SceneLoader, LoaderObjectDrawsItsCounterAndSwitchesToTheRaidAfterAHundredFrames) {
    TempDir dir;
    dir.write("scenes/Loading.json", R"({"objects": [
        {"name": "Bar", "components": [{"type": "Slider"}]},
        {"name": "Loader", "components": [{"type": "LoadingScene", "slider": "/Bar",
                                           "currentProgress": 40, "targetProgress": 70}]}
    ]})");
    dir.write("scenes/PlayerOut.json", R"({"objects": [{"name": "Raid"}]})");
    EngineOptions options;
    options.assetsDir = dir.path();
    Engine engine(std::move(options));
    registerGame(engine);
    ASSERT_TRUE(engine.scenes().loadNow("Loading"));
    engine.runFrame();  // starts: the counters begin at 0 whatever the scene says
    auto* loader = engine.findComponent<LoadingScene>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->currentProgress, 2);
    EXPECT_EQ(loader->targetProgress, 100);
    engine.runFrames(98);
    EXPECT_EQ(loader->currentProgress, 100);
    EXPECT_FLOAT_EQ(engine.find("Bar")->getComponent<Slider>()->value, 1.0f);
    EXPECT_EQ(engine.scenes().activeName(), "Loading");
    engine.runFrame();
    EXPECT_EQ(engine.scenes().activeName(), "PlayerOut");
}

// The login screen in its scene, with a server that never answers (so the wait bar keeps going
// until the exchange's time limit, two seconds here, ends the request).
class LoginScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::inPrivateSession()) << "run through scripts/with-services";
        DataBase::ResetForTests();
        engine_ = std::make_unique<Engine>(testing::coreOptions(
            dir_, server_.base(), testing::uniqueSecretApplication(), kExchangeSeconds));
        registerGame(*engine_);
        ASSERT_TRUE(engine_->scenes().loadNow("Login"));
        engine_->runFrame();
        login_ = engine_->findComponent<Login>();
        ASSERT_NE(login_, nullptr);
    }

    Object& panel() { return *engine_->findPath("/Canvas/netMessage"); }
    Object& bar() { return *engine_->findPath("/Canvas/gmslider"); }
    float barValue() { return bar().getComponent<Slider>()->value; }
    void type(const std::string& tag, const std::string& text) {
        engine_->findWithTag(tag)->getComponent<TextInput>()->setText(text);
    }

    static constexpr double kExchangeSeconds = 2.0;
    testing::SilentServer server_;
    TempDir dir_;
    std::unique_ptr<Engine> engine_;
    Login* login_ = nullptr;
};

// Presses log in from its frame hook in a given frame, as a front-end handles a click, and
// records the bar's value as each frame sees it.
class Presser : public Component {
  public:
    Login* login = nullptr;
    Slider* bar = nullptr;
    std::vector<std::uint64_t> pressFrames;
    std::vector<float> seen;  // seen[k]: the value frame k shows

    void frame() override {
        seen.resize(engine().frameCount() + 1);
        seen[engine().frameCount()] = bar->value;
        for (const std::uint64_t at : pressFrames) {
            if (at == engine().frameCount()) {
                login->TarnLogin();
            }
        }
    }
};

TEST_F(LoginScreen, PopUpShowsForOneSecond) {
    login_->TarnLogin();  // empty name
    EXPECT_TRUE(panel().activeSelf());
    EXPECT_EQ(panelText(panel()), "Please enter your name.");
    engine_->runFrames(59);
    EXPECT_TRUE(panel().activeSelf());
    engine_->runFrame();
    EXPECT_FALSE(panel().activeSelf());
}

TEST_F(LoginScreen, WaitBarClimbsToEightyTenthsThenCyclesFromHalf) {
    type("LoginName", "bob");
    type("LoginPassed", "pw");
    auto& presser = engine_->createObject("Presser").addComponent<Presser>();
    presser.login = login_;
    presser.bar = bar().getComponent<Slider>();
    const std::uint64_t first = engine_->frameCount() + 1;
    presser.pressFrames = {first};
    engine_->runFrames(80);
    ASSERT_EQ(presser.seen.size(), first + 80);
    EXPECT_FLOAT_EQ(presser.seen[first + 1], 0.03f);
    EXPECT_FLOAT_EQ(presser.seen[first + 78], 0.80f);  // frame 79 of the press
    EXPECT_FLOAT_EQ(presser.seen[first + 79], 0.50f);  // frame 80
    EXPECT_TRUE(bar().activeSelf());

    // Once the request has ended (at the time limit), only the bar's routine and the pop-up's
    // are left: 100 ends the bar's at its next step, leaving the bar's value as it was.
    ASSERT_TRUE(testing::runUntilAnswered(*engine_));
    engine_->runFrame();
    const std::size_t routines = engine_->scheduler().count();
    const float value = barValue();
    login_->currentSlider = 100;
    engine_->runFrames(3);
    EXPECT_EQ(engine_->scheduler().count(), routines - 1);
    EXPECT_FLOAT_EQ(barValue(), value);
    EXPECT_EQ(login_->currentSlider, 100);
}

TEST_F(LoginScreen, EachFurtherLoginAddsOneMoreBarStepPerFrame) {
    type("LoginName", "bob");
    type("LoginPassed", "pw");
    login_->TarnLogin();
    login_->TarnLogin();  // back to 1, and the new routine's first step
    EXPECT_EQ(login_->currentSlider, 2);
    engine_->runFrames(5);
    EXPECT_EQ(login_->currentSlider, 12);
}

TEST_F(LoginScreen, GuestEntrySwitchesAfterAHundredFramesOfTheLoadCounter) {
    login_->LoginEmple();
    engine_->runFrames(99);
    EXPECT_EQ(login_->currentProgress, 100);
    EXPECT_EQ(login_->targetProgress, 100);
    EXPECT_EQ(engine_->scenes().activeName(), "Login");
    engine_->runFrame();
    EXPECT_EQ(engine_->scenes().activeName(), "PlayerTourist");
    // The text table was kept across the load, so later screens still find their texts.
    EXPECT_NE(LanguageMange::Instance(), nullptr);
    EXPECT_EQ(LanguageMange::Text("namenot"), "Please enter your name.");
}

}  // namespace
}  // namespace tarn
