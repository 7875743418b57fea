// Leaving the client: outside a raid, or in one that is over, at once; in a raid under way
// through the raid screen's leave confirmation, leaving only once the confirmed leave has been
// accepted (a real report to a loopback server). Log out forgets the remembered credentials when
// asked and starts the next account from a fresh player data store.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ExitGuard.h"
#include "app/Game.h"
#include "core/DataBase.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "raid/MangeCanvasOut.h"
#include "tests/core/login_fixture.h"
#include "tests/support/MemorySecrets.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::payloadReply;
using testing::Received;
using testing::TempDir;

// An engine wired like the game, with an ExitGuard whose callback records each exit. A quit goes
// no further than that record, so the test keeps running and can look at the engine afterwards; a
// log out is carried out for real.
class ExitHarness {
  public:
    ExitHarness(const TempDir& dir, const std::string& base, const std::string& scene)
        : engine_([&] {
              // Runs while the members are being initialized. The options take ownership of the
              // secrets, so a plain pointer is kept first for the tests to look into them.
              EngineOptions options = testing::coreOptions(dir, base, "unused");
              auto secrets = std::make_unique<testing::MemorySecrets>();
              secrets_ = secrets.get();
              options.secrets = std::move(secrets);
              return options;
          }()) {
        registerGame(engine_);
        Object& table = engine_.createObject("TextTable");
        table.attach(engine_.registry().create("LanguageMange"));
        // The table is made by hand and outside any scene file, so it has to be kept, or the scene
        // load below would remove it.
        engine_.keepAcrossLoads(table);
        // The callback holds this, so a harness must stay where it was built.
        guard_ = &ExitGuard::attach(engine_, [this](ExitGuard::Exit exit) {
            exits_.push_back(exit);
            if (exit == ExitGuard::Exit::LogOut) {
                ExitGuard::LogOut(engine_, forget_);
            }
        });
        loaded_ = engine_.scenes().loadNow(scene);
        engine_.runFrame();
    }

    Engine& engine() { return engine_; }
    ExitGuard& guard() { return *guard_; }
    testing::MemorySecrets& secrets() { return *secrets_; }
    const std::vector<ExitGuard::Exit>& exits() const { return exits_; }
    bool loaded() const { return loaded_; }
    void forgetOnLogOut(bool forget) { forget_ = forget; }
    // A missing object counts as not shown, so a path can be asked for in scenes that do not have
    // it.
    bool shown(const std::string& path) {
        Object* object = engine_.findPath(path);
        return object != nullptr && object->activeInHierarchy();
    }
    // False when the path, its Button or the click itself fails, so a test that asserts it knows
    // the press took effect.
    bool click(const std::string& path) {
        Object* object = engine_.findPath(path);
        Button* button = object != nullptr ? object->getComponent<Button>() : nullptr;
        return button != nullptr && button->click();
    }
    std::string scene() { return engine_.scenes().activeName(); }

  private:
    // Must stay above the engine: the engine's initializer sets it, and if it were declared below,
    // its own nullptr would overwrite that afterwards.
    testing::MemorySecrets* secrets_ = nullptr;
    Engine engine_;
    ExitGuard* guard_ = nullptr;
    std::vector<ExitGuard::Exit> exits_;
    bool loaded_ = false;
    bool forget_ = false;
};

// A raid is under way when both flags are false; either one set means it is over, won or lost.
void setUpRaider(bool success, bool dead, const std::string& name = "raider") {
    DataBase& store = DataBase::GetInstance();
    store.meName = name;
    store.mePwd = "pw1";
    store.meUID = "7";
    store.eyUID = "42";
    store.meMoney = 1000;
    store.meBlood = 9;
    store.eyTowerInfo = "";
    store.eyMoney = 0;
    store.eyBlood = 0;
    store.boolSuccess = success;
    store.isPlayerDeath = dead;
    store.isAllBtn = true;
}

TEST(ExitGuard, LeavesAtOnceWhenNothingIsAtStake) {
    const struct {
        const char* scene;
        bool success, dead;
        const char* name;
    } cases[] = {
        {"Login", false, false, "raider"},          {"PlayerIn", false, false, "raider"},
        {"PlayerOut", true, false, "raider"},        // won: reported already
        {"PlayerOut", false, true, "raider"},        // lost: reported already
        {"PlayerTourist", false, false, "Tourist"},  // a guest pays nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.name);
        DataBase::ResetForTests();
        // Set before the load, so that the screen starts from these values, and once more after
        // it, so that nothing the load or the first frame wrote decides the case.
        setUpRaider(c.success, c.dead, c.name);
        GameServer server;
        TempDir dir;
        ExitHarness h(dir, server.base(), c.scene);
        ASSERT_TRUE(h.loaded());
        setUpRaider(c.success, c.dead, c.name);
        // True means that the exit took place within the call, so no frame has to run before the
        // record is read.
        EXPECT_TRUE(h.guard().request(ExitGuard::Exit::Quit));
        EXPECT_EQ(h.exits(), std::vector{ExitGuard::Exit::Quit});
        EXPECT_FALSE(h.shown("/RaidCanvas/PanelYesNO"));
        EXPECT_TRUE(server.received().empty());
    }
}

TEST(ExitGuard, ARaidUnderWayIsLeftThroughTheLeaveConfirmation) {
    DataBase::ResetForTests();
    GameServer server;
    // The reply "1" accepts the leave.
    server.answer([](const Received&) { return payloadReply("1"); });
    TempDir dir;
    setUpRaider(false, false);
    ExitHarness h(dir, server.base(), "PlayerOut");
    ASSERT_TRUE(h.loaded());
    setUpRaider(false, false);

    // Asked, then declined: the raid goes on and nothing is left.
    EXPECT_FALSE(h.guard().request(ExitGuard::Exit::Quit));
    EXPECT_TRUE(h.shown("/RaidCanvas/PanelYesNO"));
    EXPECT_TRUE(h.guard().waiting());
    ASSERT_TRUE(h.click("/RaidCanvas/PanelYesNO/CancelButton"));
    // The guard learns of the choice while frames run, so it needs a few before it stops waiting.
    h.engine().runFrames(3);
    EXPECT_FALSE(h.guard().waiting());
    EXPECT_TRUE(h.exits().empty());
    EXPECT_EQ(h.scene(), "PlayerOut");
    EXPECT_TRUE(server.received().empty());

    // Asked again and confirmed: the leave is reported and paid, then the client leaves.
    EXPECT_FALSE(h.guard().request(ExitGuard::Exit::Quit));
    ASSERT_TRUE(h.click("/RaidCanvas/PanelYesNO/ConfirmButton"));
    // The report travels over a real connection, so frames run until the exit is recorded, not for
    // a fixed number.
    EXPECT_TRUE(testing::runUntil(h.engine(), [&] { return !h.exits().empty(); }));
    EXPECT_EQ(h.exits(), std::vector{ExitGuard::Exit::Quit});
    // The raid screen had already returned to PlayerIn when the exit was recorded, so the exit
    // comes last.
    EXPECT_EQ(h.scene(), "PlayerIn");
    // The declined attempt sent nothing; the one request belongs to the confirmed leave.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].endpoint, "GameLiYanxi");
    EXPECT_EQ(DataBase::GetInstance().meMoney, 700);  // 1000 less the charge of 300
}

TEST(ExitGuard, ARefusedLeaveKeepsTheRaidAndAskingTwiceLeaves) {
    DataBase::ResetForTests();
    GameServer server;
    // The reply "6" refuses the leave.
    server.answer([](const Received&) { return payloadReply("6"); });
    TempDir dir;
    setUpRaider(false, false);
    ExitHarness h(dir, server.base(), "PlayerOut");
    ASSERT_TRUE(h.loaded());
    setUpRaider(false, false);

    EXPECT_FALSE(h.guard().request(ExitGuard::Exit::Quit));
    ASSERT_TRUE(h.click("/RaidCanvas/PanelYesNO/ConfirmButton"));
    // Waits for the guard to give up, since a refused leave records no exit that could be waited
    // for.
    EXPECT_TRUE(testing::runUntil(h.engine(), [&] { return !h.guard().waiting(); }));
    EXPECT_TRUE(h.exits().empty());
    EXPECT_EQ(h.scene(), "PlayerOut");

    // With the confirmation open, a second request is the player insisting.
    EXPECT_FALSE(h.guard().request(ExitGuard::Exit::Quit));
    EXPECT_TRUE(h.shown("/RaidCanvas/PanelYesNO"));
    // Leaves within the call, without a click or a reply from the server.
    EXPECT_TRUE(h.guard().request(ExitGuard::Exit::Quit));
    EXPECT_EQ(h.exits(), std::vector{ExitGuard::Exit::Quit});
}

TEST(ExitGuard, LogOutReturnsToTheLoginScreenWithAFreshStore) {
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgetting" : "remembering");
        DataBase::ResetForTests();
        GameServer server;
        TempDir dir;
        ExitHarness h(dir, server.base(), "PlayerIn");
        ASSERT_TRUE(h.loaded());
        // The remembered entry holds the name and the password, joined by '['.
        h.secrets().store("UserInfo", "alice[secret1");
        DataBase& store = DataBase::GetInstance();
        store.meName = "alice";
        store.mePwd = "secret1";
        store.meMoney = 900;
        store.arrayList = {"5:Tower01(Clone):10.0:2.0:20.0]"};
        h.forgetOnLogOut(forget);

        EXPECT_TRUE(h.guard().request(ExitGuard::Exit::LogOut));
        // The change of scene needs frames to happen, so the request alone does not yet show the
        // login screen.
        ASSERT_TRUE(testing::runUntil(h.engine(), [&] { return h.scene() == "Login"; }));
        // Lets the login screen start and fill its fields before they are read.
        h.engine().runFrames(2);
        // Fetched again after the log out, because the store from before it has been replaced.
        const DataBase& fresh = DataBase::GetInstance();
        EXPECT_EQ(fresh.meName, "");
        EXPECT_EQ(fresh.mePwd, "");
        EXPECT_EQ(fresh.meMoney, 0);
        // The next account uploads none of this one's towers.
        EXPECT_TRUE(fresh.arrayList.empty());
        // The entry survives exactly when forgetting was not asked for.
        EXPECT_EQ(h.secrets().lookup("UserInfo").has_value(), !forget);
        auto* name = h.engine().findWithTag("LoginName")->getComponent<TextInput>();
        // The login screen fills in the name from the remembered entry. The store is already empty
        // here, so "alice" cannot have come from it.
        EXPECT_EQ(name->text, forget ? "" : "alice");
    }
}

}  // namespace
}  // namespace tarn
