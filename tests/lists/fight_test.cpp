// Going to fight from a list: the raid request that a click starts, the grant that fills the
// enemy fields and leaves for "PlayerOut" with the departure effect and its sound, and the
// refusals, which leave the player in the home city with the wait bar cycling.

#include <gtest/gtest.h>

#include <cmath>

#include "core/RefusalText.h"
#include "lists_fixture.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::HomeHarness;
using testing::payloadReply;
using testing::Received;
using testing::ServerReply;
using testing::TempDir;
using testing::text;

class FightTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        DataBase& store = DataBase::GetInstance();
        store.meName = "alice";
        store.mePwd = "pw1";
        store.meUID = "7";
    }

    // The enemy list (which also marks the raid as being started) with one enemy, Zed.
    std::unique_ptr<HomeHarness> enemyPanel(const std::string& serverBase) {
        auto h = std::make_unique<HomeHarness>(dir_, serverBase);
        EXPECT_TRUE(h->ready());
        DataBase::GetInstance().arrEnemyList = {"u42[Zed"};
        h->show("PLEnemyL");
        return h;
    }

    GameServer server_;
    TempDir dir_;
};

bool near(Vec3 a, Vec3 b) {
    return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f &&
           std::abs(a.z - b.z) < 1e-4f;
}

TEST_F(FightTest, AGrantFillsTheEnemyFieldsAndLeavesForTheRaid) {
    const std::string layout = "5:Tower01(Clone):56.8:2.0:95.2]6:Tower01(Clone):67.8:2.0:100.5]";
    server_.answer([&](const Received&) { return payloadReply("Zed[" + layout + "[350[80"); });
    auto h = enemyPanel(server_.base());
    ASSERT_TRUE(h->ready());
    Object* player = h->engine().findPath("/Player");
    ASSERT_NE(player, nullptr);

    ASSERT_TRUE(h->click("PLEnemyL", 0));
    EXPECT_TRUE(h->barShown("PLEnemyL"));
    EXPECT_TRUE(DataBase::GetInstance().isGoing);
    // Where the player stands when the grant arrives: at (10, 0, 4), facing along +z.
    player->setPosition({10, 0, 4});
    player->setRotation(Quat::identity());
    ASSERT_TRUE(testing::runUntil(h->engine(), [&] { return h->engine().http().inFlight() == 0; }));

    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(received[0].endpoint, "GameEarnMoney");
    EXPECT_EQ(received[0].fields, (Fields{{"Horse", "alice"},
                                          {"AoMeng", "pw1"},
                                          {"TaiXi", "u42"},
                                          {"NiuDun", h->engine().settings().clientKey}}));
    const DataBase& store = DataBase::GetInstance();
    EXPECT_EQ(store.eyUID, "u42");
    EXPECT_EQ(store.eyName, "Zed");
    EXPECT_EQ(store.eyTowerInfo, layout);
    EXPECT_EQ(store.eyMoney, 350);
    EXPECT_EQ(store.eyMoneyTemp, 350);
    EXPECT_EQ(store.eyBlood, 80);
    EXPECT_FALSE(h->barShown("PLEnemyL"));
    EXPECT_FALSE(h->messageShown("PLEnemyL"));
    const auto played = h->engine().audio().takePlayed();
    EXPECT_NE(std::find(played.begin(), played.end(), "GoCityFight"), played.end());

    Object* effect = h->engine().find("tarnMagic(Clone)");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(near(effect->position(), {10, 1.5f, 7}));
    // Turned 90 degrees about its own x axis: its forward points down.
    EXPECT_TRUE(near(effect->forward(), {0, -1, 0}));

    // The raid scene takes over once the loader has counted to 100.
    EXPECT_EQ(h->engine().scenes().activeName(), "PlayerIn");
    ASSERT_TRUE(testing::runUntil(
        h->engine(), [&] { return h->engine().scenes().activeName() == "PlayerOut"; }));
    EXPECT_EQ(store.eyName, "Zed");
}

TEST_F(FightTest, RefusalsAndRepliesOfAnotherShape) {
    auto texts = std::make_unique<HomeHarness>(dir_, server_.base());  // for the expected texts
    const struct {
        ServerReply reply;
        std::string message;  // "" when none
        bool going;           // isGoing afterwards
    } cases[] = {
        {payloadReply("2"), RefusalText("GameEarnMoney", "2"), false},
        {payloadReply("10"), RefusalText("GameEarnMoney", "10"), false},
        {{500, testing::replyXml("Zed[[350[80")}, text("Inkey005"), false},
        // Not four fields, or amounts that are no decimal integers: nothing happens at all.
        {payloadReply("Zed[[350"), "", true},
        {payloadReply("Zed[[350[80[1"), "", true},
        {payloadReply("Zed[[3x0[80"), "", true},
        {payloadReply(""), "", true},
    };
    texts.reset();
    for (const auto& c : cases) {
        SetUp();
        server_.answer([&c](const Received&) { return c.reply; });
        auto h = enemyPanel(server_.base());
        ASSERT_TRUE(h->ready());
        ASSERT_TRUE(h->click("PLEnemyL", 0));
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const std::string what = c.reply.body;
        EXPECT_EQ(h->messageShown("PLEnemyL") ? h->message("PLEnemyL") : "", c.message) << what;
        EXPECT_EQ(DataBase::GetInstance().isGoing, c.going) << what;
        EXPECT_EQ(DataBase::GetInstance().eyUID, "") << what;
        EXPECT_EQ(DataBase::GetInstance().eyName, "") << what;
        // The bar stays and keeps cycling between 0.50 and 0.80; the player stays home.
        auto* bar = h->engine().findPath("/ListCanvas/PLEnemyL/gbSlider")->getComponent<Slider>();
        h->engine().runFrames(200);
        EXPECT_TRUE(h->barShown("PLEnemyL")) << what;
        EXPECT_GE(bar->value, 0.5f) << what;
        EXPECT_LE(bar->value, 0.8f) << what;
        EXPECT_EQ(h->engine().scenes().activeName(), "PlayerIn") << what;
        EXPECT_EQ(h->engine().find("tarnMagic(Clone)"), nullptr) << what;
    }
}

TEST_F(FightTest, OnlyTheEnemyListClearsTheRaidMarkOnFailure) {
    server_.answerPayload("2");
    auto h = std::make_unique<HomeHarness>(dir_, server_.base());
    ASSERT_TRUE(h->ready());
    DataBase& store = DataBase::GetInstance();
    store.arrRank = {"1[u9[Bob[5000"};
    h->show("PLRankL");
    store.isGoing = true;  // as a raid being started from the enemy list left it
    ASSERT_TRUE(h->click("PLRankL", 0));
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    EXPECT_EQ(h->message("PLRankL"), RefusalText("GameEarnMoney", "2"));
    EXPECT_TRUE(store.isGoing);
}

TEST_F(FightTest, ANetworkFailureShowsItsMessage) {
    std::string closedBase;
    {
        GameServer gone;
        closedBase = gone.base();
    }
    auto h = enemyPanel(closedBase);
    ASSERT_TRUE(h->ready());
    ASSERT_TRUE(h->click("PLEnemyL", 0));
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    EXPECT_EQ(h->message("PLEnemyL"), text("InKey004"));
    EXPECT_FALSE(DataBase::GetInstance().isGoing);
    EXPECT_TRUE(h->barShown("PLEnemyL"));
}

TEST_F(FightTest, EveryClickStartsOneMoreBarFromWhereItStands) {
    server_.answerPayload("2");
    auto h = std::make_unique<HomeHarness>(dir_, server_.base());
    ASSERT_TRUE(h->ready());
    DataBase::GetInstance().arrRank = {"1[u9[Bob[5000", "2[u3[Ann[4000"};
    h->show("PLRankL");
    auto* screen = h->engine().findComponent<GetRankListMe>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentSlider, 0);
    ASSERT_TRUE(h->click("PLRankL", 0));
    h->engine().runFrames(9);
    EXPECT_EQ(screen->currentSlider, 10);  // one step at the click, one at each frame's end
    ASSERT_TRUE(h->click("PLRankL", 1));
    EXPECT_EQ(screen->currentSlider, 11);  // not reset: the new bar goes on from there
    h->engine().runFrame();
    EXPECT_EQ(screen->currentSlider, 13);  // two bars now step the one value
}

}  // namespace
}  // namespace tarn
