// The raid's life cycle on the raider: tanks bought with the raided player's money and then his
// blood, three at a time; the respawn for one unit of blood; the defeat, shown once and
// reported to a game server on loopback, with every kind of reply.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/RefusalText.h"
#include "player_fixture.h"
#include "tests/core/login_fixture.h"
#include "world/MovePlayerOut.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::payloadReply;
using testing::PlayerWorld;
using testing::Received;
using testing::ServerReply;
using testing::text;

constexpr Vec3 kSupplyPoint{58.9f, 0.6f, 15.6f};
constexpr Vec3 kRespawnPoint{58.84f, 1.0f, 118.79f};

// The raid scene reduced to the raider, his counters, the two message panels and the tank
// template. He starts deep in the city, facing the way the raid's model faces.
class Raid {
  public:
    explicit Raid(const std::string& serverBase = "http://127.0.0.1:9") : w_(serverBase) {
        stick_ = &w_.joystick();
        blood_ = &w_.label("BloodCounter", "BloodShow");
        bar_ = &w_.slider("HealthBar", "playerSlider");
        showMassage_ = &w_.panel("ShowMassage");
        allMessage_ = &w_.panel("AllMessage");
        Object& tank = w_.engine.createObjectAs("Tank", nullptr, true);
        tank.setTag("tower02");
        raider_ = &w_.engine.createObject("Player");
        raider_->setPosition(kStart);
        raider_->setRotation(Quat::angleAxis(180, Vec3::up()));
        move_ = &raider_->addComponent<MovePlayerOut>();
        move_->tarnstick = stick_;
        move_->spawnPosition = raider_;
        move_->towertwo = &tank;
        move_->ShowMassage = showMassage_;
        move_->AllMessage = allMessage_;
    }

    std::size_t tanks() { return w_.engine.findAllWithTag("tower02").size(); }
    // A tank shot down, as the tower damage does it.
    void destroyTank() {
        w_.engine.destroy(*w_.engine.findWithTag("tower02"));
        DataBase::GetInstance().intNum -= 1;
    }
    std::string shownMessage(Object* panel) {
        return panel->activeInHierarchy() ? PlayerWorld::panelText(*panel) : std::string();
    }

    static constexpr Vec3 kStart{60, 1, 100};
    PlayerWorld w_;
    TarnJoystick* stick_ = nullptr;
    Label* blood_ = nullptr;
    Slider* bar_ = nullptr;
    Object* showMassage_ = nullptr;
    Object* allMessage_ = nullptr;
    Object* raider_ = nullptr;
    MovePlayerOut* move_ = nullptr;
};

TEST(RaidLife, TanksArePaidWithMoneyThenBloodThreeAtATime) {
    const struct {
        std::int32_t eyMoney;
        std::int32_t eyBlood;
        std::size_t tanks;  // in play once supply has had its steps
        std::int32_t moneyLeft;
        std::int32_t bloodLeft;
    } cases[] = {
        {0, 0, 0, 0, 0},    {100, 0, 1, 0, 0}, {350, 0, 1, 0, 0},       {351, 0, 2, 0, 0},
        {0, 1, 1, 0, 0},    {0, 5, 1, 0, 0},   {0, 6, 2, 0, 0},         {0, 12, 3, 0, 0},
        {700, 12, 3, 0, 7}, {100, 4, 2, 0, 0}, {3000, 30, 3, 1950, 30}, {-50, -5, 0, -50, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.eyMoney) + "/" + std::to_string(c.eyBlood));
        Raid raid;
        DataBase& store = DataBase::GetInstance();
        store.eyMoney = c.eyMoney;
        store.eyBlood = c.eyBlood;
        for (int frame = 1; frame <= 10; ++frame) {
            raid.w_.engine.runFrame();
            // One a physics step, at the start of the raid.
            EXPECT_EQ(raid.tanks(), std::min<std::size_t>(c.tanks, frame)) << frame;
        }
        EXPECT_EQ(store.intNum, static_cast<std::int32_t>(c.tanks));
        EXPECT_EQ(store.eyMoney, c.moneyLeft);
        EXPECT_EQ(store.eyBlood, c.bloodLeft);
        for (const Object* tank : raid.w_.engine.findAllWithTag("tower02")) {
            EXPECT_EQ(tank->name(), "Tank(Clone)");
            EXPECT_TRUE(testing::near(tank->position(), kSupplyPoint));
            EXPECT_EQ(tank->rotation(), Quat::identity());
        }
    }
}

TEST(RaidLife, EachTankShotDownIsReplacedWhileThereIsBloodToPay) {
    Raid raid;
    DataBase& store = DataBase::GetInstance();
    store.eyMoney = 700;
    store.eyBlood = 12;
    raid.w_.engine.runFrames(5);
    ASSERT_EQ(raid.tanks(), 3u);
    const std::int32_t bloodAfter[] = {2, 0};
    for (const std::int32_t blood : bloodAfter) {
        raid.destroyTank();
        raid.w_.engine.runFrame();  // replaced on the next physics step
        EXPECT_EQ(raid.tanks(), 3u);
        EXPECT_EQ(store.eyBlood, blood);
    }
    raid.destroyTank();
    raid.w_.engine.runFrames(5);
    EXPECT_EQ(raid.tanks(), 2u) << "five tanks in all";
    EXPECT_EQ(store.intNum, 2);
}

TEST(RaidLife, SupplyRunsEveryStepUnlessControlsAreOffOrTheRaiderIsDead) {
    Raid raid;
    DataBase& store = DataBase::GetInstance();
    // Pushing into a wall: he stands still, and the supply still runs.
    raid.w_.solid("Wall", "LeftWall", Raid::kStart + Vec3{0, 0, -2.5f}, {10, 4, 1});
    raid.stick_->setInput({0, 1});
    raid.w_.engine.runFrame();
    store.eyMoney = 5000;
    store.isAllBtn = false;
    raid.w_.engine.runFrames(5);
    EXPECT_EQ(raid.tanks(), 0u);
    store.isAllBtn = true;
    store.isPlayerDeath = true;
    store.meBlood = 0;
    store.isOneOnly = true;  // a defeat already handled: nothing else happens
    raid.w_.engine.runFrames(5);
    EXPECT_EQ(raid.tanks(), 0u);
    store.isPlayerDeath = false;
    raid.w_.engine.runFrames(5);
    EXPECT_EQ(raid.tanks(), 3u);
    EXPECT_TRUE(testing::near(raid.raider_->position(), Raid::kStart));
}

TEST(RaidLife, RespawnCostsOneBlood) {
    Raid raid;
    DataBase& store = DataBase::GetInstance();
    store.meBlood = 3;
    raid.w_.engine.runFrame();
    raid.raider_->setPosition({20, 1, 40});
    OnByShoot::xtFull = 0.005f;
    raid.bar_->setValue(0);
    raid.w_.sounds();
    store.isPlayerDeath = true;
    raid.w_.engine.runFrame();
    EXPECT_FALSE(store.isPlayerDeath);
    EXPECT_TRUE(testing::near(raid.raider_->position(), kRespawnPoint));
    EXPECT_FLOAT_EQ(OnByShoot::xtFull, 1.0f);
    EXPECT_FLOAT_EQ(raid.bar_->value, 1.0f);
    EXPECT_EQ(store.meBlood, 2);
    EXPECT_EQ(store.intBlood, 1);
    EXPECT_EQ(raid.blood_->text, "2");
    EXPECT_EQ(raid.w_.sounds(), std::vector<std::string>{"AddBlood"});
    EXPECT_FALSE(raid.showMassage_->activeSelf());
    // He walks on from there.
    raid.stick_->setInput({0, 1});
    raid.w_.engine.runFrame();
    EXPECT_LT(raid.raider_->position().z, kRespawnPoint.z);
}

// A raider who has run out of blood, against a game server on loopback.
class Defeat : public ::testing::Test {
  protected:
    void SetUp() override { raid_ = std::make_unique<Raid>(server_.base()); }
    void dieWithoutBlood(std::int32_t money, std::int32_t earned) {
        raid_->w_.engine.runFrame();
        DataBase& store = DataBase::GetInstance();
        store.meName = "raider";
        store.mePwd = "pw";
        store.meUID = "12";
        store.eyUID = "77";
        store.meMoney = money;
        store.meBlood = 0;
        store.intEarnGold = earned;
        store.isPlayerDeath = true;
        raid_->w_.engine.runFrame();
    }
    bool answered() { return testing::runUntilAnswered(raid_->w_.engine); }
    std::vector<Received> reports() {
        std::vector<Received> found;
        for (const Received& r : server_.received()) {
            if (r.endpoint == "GameLiYanxi") {
                found.push_back(r);
            }
        }
        return found;
    }

    GameServer server_;
    std::unique_ptr<Raid> raid_;
};

TEST_F(Defeat, ShownOnceReportedOnceAndHeStaysDead) {
    server_.answerPayload("1");
    dieWithoutBlood(300, 550);
    DataBase& store = DataBase::GetInstance();
    EXPECT_EQ(raid_->shownMessage(raid_->showMassage_), text("Inkey012"));
    EXPECT_FLOAT_EQ(raid_->bar_->value, 0.0f);
    EXPECT_TRUE(testing::near(raid_->raider_->position(), kRespawnPoint));
    EXPECT_TRUE(store.isPlayerDeath);
    EXPECT_TRUE(store.isOneOnly);
    ASSERT_TRUE(answered());
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("messi"), "raider[pw[300[0[77[0[550[12");
    EXPECT_EQ(store.meMoney, 0) << "300 less 550, not below 0";

    // Later frames do nothing more: no second report, no walking, no tanks.
    store.eyMoney = 1000;
    raid_->stick_->setInput({0, 1});
    raid_->w_.engine.runFrames(60);
    ASSERT_TRUE(answered());
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(testing::near(raid_->raider_->position(), kRespawnPoint));
    EXPECT_EQ(raid_->tanks(), 0u);
    EXPECT_EQ(store.meBlood, 0);

    // Blood granted (the rewarded video clears isOneOnly): he is back the next frame...
    store.meBlood = 10;
    store.isOneOnly = false;
    raid_->stick_->setInput({0, 0});
    raid_->w_.engine.runFrame();
    EXPECT_FALSE(store.isPlayerDeath);
    EXPECT_EQ(store.meBlood, 9);
    EXPECT_EQ(store.intBlood, 1);
    EXPECT_FLOAT_EQ(OnByShoot::xtFull, 1.0f);
    // ...and a later defeat is shown and reported again.
    store.meBlood = 0;
    store.meMoney = 1000;
    store.isPlayerDeath = true;
    raid_->w_.engine.runFrame();
    ASSERT_TRUE(answered());
    const auto again = reports();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].field("messi"), "raider[pw[1000[0[77[1[550[12");
    EXPECT_EQ(store.meMoney, 450);
}

TEST_F(Defeat, ReportReplies) {
    const struct {
        const char* what;
        ServerReply reply;
        bool networkDown;
        const char* key;  // the pop-up's message key, "" for none
        const char* code;
        std::int32_t moneyAfter;
    } cases[] = {
        {"accepted", payloadReply("1"), false, "", "", 250},
        {"accepted, empty payload", payloadReply(""), false, "", "", 250},
        {"refused 10", payloadReply("10"), false, "Inkey006", "10", 800},
        {"refused 6", payloadReply("6"), false, "Inkey006", "6", 800},
        {"refused 7", payloadReply("7"), false, "Inkey006", "7", 800},
        {"refused 9", payloadReply("9"), false, "Inkey006", "9", 800},
        {"HTTP error", {500, "oops"}, false, "Inkey005", "", 800},
        {"HTTP error with a refusal body",
         {503, testing::replyXml("7")},
         false,
         "Inkey005",
         "",
         800},
        {"network down", payloadReply("1"), true, "InKey004", "", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GameServer> gone;
        std::string base = server_.base();
        if (c.networkDown) {
            gone = std::make_unique<GameServer>();
            base = gone->base();
            gone.reset();  // nothing listens there any more
        }
        const ServerReply reply = c.reply;
        server_.answer([reply](const Received&) { return reply; });
        raid_.reset();  // one engine at a time: the sound player is process-wide
        raid_ = std::make_unique<Raid>(base);
        const std::size_t before = reports().size();
        dieWithoutBlood(800, 550);
        ASSERT_TRUE(answered());
        EXPECT_EQ(reports().size(), before + (c.networkDown ? 0 : 1));
        const std::string expected = c.key[0] == '\0'    ? std::string()
                                     : c.code[0] == '\0' ? text(c.key)
                                                         : RefusalText("GameLiYanxi", c.code);
        EXPECT_EQ(raid_->shownMessage(raid_->allMessage_), expected);
        EXPECT_EQ(DataBase::GetInstance().meMoney, c.moneyAfter);
        EXPECT_EQ(raid_->shownMessage(raid_->showMassage_), text("Inkey012"));
        // The pop-up's one and a half seconds; the report is not sent again.
        raid_->w_.engine.runFrames(74);
        EXPECT_EQ(raid_->allMessage_->activeSelf(), !expected.empty());
        raid_->w_.engine.runFrames(2);
        EXPECT_FALSE(raid_->allMessage_->activeSelf());
        raid_->w_.engine.runFrames(100);
        EXPECT_EQ(reports().size(), before + (c.networkDown ? 0 : 1));
    }
}

}  // namespace
}  // namespace tarn
