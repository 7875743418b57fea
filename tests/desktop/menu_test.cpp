// The Esc menu in a real window: its settings are applied at once and kept in the preferences
// (a new run starts with them: the volume, the language, the rebound fire key); the window's
// close in a raid under way opens the leave confirmation first; Enter sends the login and Tab
// moves between its fields; the stand-in video player shows a playing video and its Skip and
// Close raise the notifications the game listens to.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Windowed.h"
#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "platform/adverts/Adverts.h"
#include "platform/desktop/MixerAudio.h"
#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

class MenuTest : public DesktopTest {
  protected:
    void openWithMenu(const std::string& scene, const std::filesystem::path& assets,
                      const std::string& language = "English") {
        open(scene, assets, language);
        connectGameMenu(*engine, *desktop, {});
    }
    std::string keptPreferences() const {
        std::ifstream in(engine->preferences().file());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void closeWindow() {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(desktop->window().sdl());
        push(e);
        settle();
    }
};

TEST_F(MenuTest, SettingsAreAppliedAtOnceAndKeptForTheNextRun) {
    openWithMenu("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    desktop::EscMenu& menu = desktop->menu();
    // The rule panel is open: the first Escape closes it, the second opens the menu.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    ASSERT_TRUE(menu.isOpen());
    menu.showSettings();
    desktop::MenuSettings changed = menu.settings();
    changed.volume = 0.25f;
    menu.changeSettings(changed);
    // Fire moves from Space to F: the next key pressed is taken.
    menu.captureKey(desktop::EscMenu::KeySlot::Fire);
    key(SDL_SCANCODE_F, true);
    key(SDL_SCANCODE_F, false);
    settle();
    EXPECT_FALSE(menu.capturingKey());
    EXPECT_EQ(menu.settings().fireKey, SDL_SCANCODE_F);
    // While the menu is open no key reaches the game.
    key(SDL_SCANCODE_F, true);
    settle();
    key(SDL_SCANCODE_F, false);
    settle();
    EXPECT_EQ(probe->downs, 0);
    // Escape: back from the settings, then back to the game.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    EXPECT_EQ(menu.page(), desktop::EscMenu::Page::Main);
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    EXPECT_FALSE(menu.isOpen());
    key(SDL_SCANCODE_F, true);
    settle();
    key(SDL_SCANCODE_F, false);
    settle();
    EXPECT_EQ(probe->downs, 1);
    key(SDL_SCANCODE_SPACE, true);
    settle();
    key(SDL_SCANCODE_SPACE, false);
    settle();
    EXPECT_EQ(probe->downs, 1) << "Space no longer fires";
    // Fire held as the menu opens is let go when the key is: nothing stays held beneath it.
    key(SDL_SCANCODE_F, true);
    settle();
    EXPECT_EQ(probe->downs, 2);
    const int ups = probe->ups;
    menu.open();
    key(SDL_SCANCODE_F, false);
    settle();
    EXPECT_EQ(probe->ups, ups + 1);
    menu.close();
    const std::string kept = keptPreferences();
    EXPECT_NE(kept.find("\"keyFire\": \"F\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"menuVolume\": 0.25"), std::string::npos) << kept;

    // The next run starts with them.
    engine.reset();
    openWithMenu("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    EXPECT_FLOAT_EQ(desktop->menu().settings().volume, 0.25f);
    EXPECT_EQ(desktop->menu().settings().fireKey, SDL_SCANCODE_F);
    key(SDL_SCANCODE_F, true);
    settle();
    key(SDL_SCANCODE_F, false);
    settle();
    EXPECT_EQ(probe->downs, 1);
}

TEST_F(MenuTest, TheLanguageChangesAtOnceAndStays) {
    openWithMenu("Login", TARN_SOURCE_ASSETS);
    auto* caption = widget<Label>("/Canvas/LoginButton/TarnLogin");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "Log in");
    desktop::MenuSettings changed = desktop->menu().settings();
    changed.language = "ChineseSimplified";
    desktop->menu().changeSettings(changed);
    const std::string chinese = LanguageMange::Text("TarnLogin");
    EXPECT_NE(chinese, "Log in");
    EXPECT_FALSE(chinese.empty());
    EXPECT_EQ(caption->text, chinese);
    EXPECT_EQ(LanguageMange::Text("Inkey006").find("Request"), std::string::npos);

    engine.reset();
    openWithMenu("Login", TARN_SOURCE_ASSETS);
    EXPECT_EQ(widget<Label>("/Canvas/LoginButton/TarnLogin")->text, chinese);
}

TEST_F(MenuTest, EnterSendsTheLoginAndTabMovesToThePassword) {
    openWithMenu("Login", TARN_SOURCE_ASSETS);
    engine->settings().serverBase = "http://127.0.0.1:1";  // nothing listens there
    auto* name = widget<TextInput>("/Canvas/NameInput");
    auto* password = widget<TextInput>("/Canvas/PasswordInput");
    const Vec2 field = centre(name->screenRect({1280, 720}));
    mouseMove(field);
    mouseButton(field, true);
    mouseButton(field, false);
    engine->runFrames(3);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "alice");
    push(text);
    settle();
    key(SDL_SCANCODE_TAB, true);
    key(SDL_SCANCODE_TAB, false);
    engine->runFrames(3);
    push(text);
    settle();
    EXPECT_EQ(name->text, "alice");
    EXPECT_EQ(password->text, "alice");
    // Enter presses "Log in": the request goes out, and with no server here the pop-up says so.
    Object* popUp = engine->findPath("/Canvas/netMessage");
    ASSERT_NE(popUp, nullptr);
    EXPECT_FALSE(popUp->activeSelf());
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_RETURN, false);
    engine->runFrames(10);
    EXPECT_TRUE(popUp->activeSelf());
    EXPECT_EQ(popUp->child(0)->getComponent<Label>()->text, LanguageMange::Text("netfailt"));
}

TEST_F(MenuTest, ClosingTheWindowInARaidUnderWayAsksToLeaveFirst) {
    DataBase::ResetForTests();
    DataBase& store = DataBase::GetInstance();
    store.meName = "raider";
    store.eyTowerInfo = "";
    openWithMenu("PlayerOut", TARN_SOURCE_ASSETS);
    store.meMoney = 1000;
    store.meBlood = 9;
    closeWindow();
    EXPECT_FALSE(desktop->quitRequested());
    EXPECT_TRUE(engine->findPath("/RaidCanvas/PanelYesNO")->activeSelf());
    // The menu's Quit is the same path; asked again while the question is open, it quits.
    desktop->menu().open();
    desktop->menu().quit();
    EXPECT_TRUE(desktop->quitRequested());
}

TEST_F(MenuTest, ClosingTheWindowAtHomeQuitsAtOnce) {
    openWithMenu("Login", TARN_SOURCE_ASSETS);
    closeWindow();
    EXPECT_TRUE(desktop->quitRequested());
}

// What a game listener hears of one video.
class Heard : public RewardedVideoLoadListener,
              public RewardedVideoListener,
              public FullScreenVideoLoadListener,
              public FullScreenVideoListener {
  public:
    std::vector<std::string> events;
    std::shared_ptr<RewardedVideo> rewarded;
    std::shared_ptr<FullScreenVideo> fullScreen;
    void onLoaded(std::shared_ptr<RewardedVideo> video) override { rewarded = std::move(video); }
    void onLoaded(std::shared_ptr<FullScreenVideo> video) override {
        fullScreen = std::move(video);
    }
    void onShown() override { events.push_back("shown"); }
    void onClosed() override { events.push_back("closed"); }
    void onVideoComplete() override { events.push_back("complete"); }
    void onSkipped() override { events.push_back("skipped"); }
    void onError(int, const std::string&) override {}
    void onCached() override {}
};

TEST_F(MenuTest, TheVideoStandInShowsThePlayingVideoAndDrivesItsNotifications) {
    openWithMenu("Login", TARN_SOURCE_ASSETS);
    Adverts& adverts = Adverts::of(*engine);
    auto loader = adverts.createLoader();
    desktop::VideoStandIn& standIn = desktop->video();
    EXPECT_FALSE(standIn.playback().playing);

    // A rewarded video: closable at any time (before its end, without the reward), never skipped.
    auto heard = std::make_shared<Heard>();
    loader->loadRewardedVideo(
        AdSlot().setCodeId(engine->settings().rewardedSlotId).setRewardName("血条"), heard);
    engine->runFrames(45);
    ASSERT_NE(heard->rewarded, nullptr);
    heard->rewarded->setInteractionListener(heard);
    ASSERT_TRUE(heard->rewarded->show());
    engine->runFrames(60);
    const AdPlayback playing = standIn.playback();
    EXPECT_TRUE(playing.playing);
    EXPECT_TRUE(playing.rewarded);
    EXPECT_EQ(playing.slotId, engine->settings().rewardedSlotId);
    EXPECT_NEAR(playing.secondsLeft, 14.0f, 0.1f);
    EXPECT_TRUE(playing.canClose);
    EXPECT_FALSE(standIn.skip());
    // Drawn over the game: most of the screen is the stand-in's dark backdrop.
    const desktop::Image shot = desktop->capture();
    EXPECT_GT(countNear(shot, whole(shot), {8, 8, 13, 255}, 6), shot.width * shot.height / 2);
    EXPECT_TRUE(standIn.close());
    engine->runFrames(2);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"shown", "closed"}));
    EXPECT_FALSE(standIn.playback().playing);

    // A full-screen video: skipped once its first seconds have played; closed only at its end.
    auto full = std::make_shared<Heard>();
    loader->loadFullScreenVideo(AdSlot().setCodeId(engine->settings().fullScreenSlotId), full);
    engine->runFrames(45);
    ASSERT_NE(full->fullScreen, nullptr);
    full->fullScreen->setInteractionListener(full);
    ASSERT_TRUE(full->fullScreen->show());
    engine->runFrames(60);
    EXPECT_FALSE(standIn.playback().canSkip);
    EXPECT_FALSE(standIn.close());
    EXPECT_FALSE(standIn.skip());
    engine->runFrames(4 * 60 + 5);
    EXPECT_TRUE(standIn.playback().canSkip);
    EXPECT_TRUE(standIn.skip());
    engine->runFrames(2);
    EXPECT_EQ(full->events, (std::vector<std::string>{"shown", "skipped", "closed"}));
    // Each video holds its listener, which holds the video: let go of both.
    heard->rewarded.reset();
    full->fullScreen.reset();
}

}  // namespace
}  // namespace tarn::testing
