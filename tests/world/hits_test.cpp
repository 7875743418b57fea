// The raider's side of a raid: enemy projectiles wear his health down and blood refills it,
// the gold wins the raid and reports it to a loopback game server, the zone around the gold,
// and the full-screen advert that comes before the summary.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "enemy_fixture.h"
#include "platform/adverts/Adverts.h"
#include "world/OnByShoot.h"

namespace tarn {
namespace {

using testing::EnemyCity;
using testing::GameServer;
using testing::payloadReply;
using testing::ServerReply;
using testing::text;

// Runs raids against one loopback server that lives as long as the test, while each raid gets a
// city of its own. A test puts the store in a known state, opens a scene, shoots at the raider or
// walks him into an object, and then reads the store, the panels and the static health. The store
// and the health outlive a city, and SetUp resets them once per test, so a test that loops over
// cases has to reset them for each case itself.
class HitsTest : public ::testing::Test {
  protected:
    void SetUp() override { signIn(); }
    // A fresh store with a raider signed in against player 88, his health full.
    static DataBase& signIn() {
        // The reset comes before the fields are filled, so nothing of an earlier raid stays beside
        // the new sign-in. The health is set separately because it is a static of OnByShoot and
        // not part of the store.
        DataBase::ResetForTests();
        OnByShoot::xtFull = 1.0f;
        DataBase& store = DataBase::GetInstance();
        store.meName = "raider";
        store.mePwd = "secret";
        store.meUID = "77";
        store.eyUID = "88";
        return store;
    }
    // Adverts fail to load unless a test asks for them, so in the plain raid tests the summary is
    // already up when the frame at the gold ends. A scene that does not load is recorded as a
    // failure, but the city is returned all the same.
    std::unique_ptr<EnemyCity> open(const std::string& scene = "PlayerOut",
                                    AdFill fill = AdFill::Fail) {
        auto city = std::make_unique<EnemyCity>(server_.base(), fill);
        EXPECT_TRUE(city->load(scene));
        return city;
    }
    // Walks the raider into the zone of the named object and runs the step that notices it.
    static void enter(EnemyCity& city, const std::string& name) {
        // The name is looked up at the root of the scene and must belong to an object that still
        // stands; the gold, for one, is gone once a raid is won.
        city.player().setPosition(city.engine().findPath("/" + name)->position());
        city.engine().runFrame();
    }

    GameServer server_;
};

// EnemyBullet takes 0.3 and EnemyBullet02 takes 0.5, so one of each leaves 1 - 0.3 - 0.5 = 0.2. A
// hit that brings the bar to zero or below costs one unit of blood and fills it to 1 again: after
// three weak hits 0.1 is left, and the fourth uses it up. Two strong hits reach exactly zero,
// which counts as empty too. With no blood in stock the same hit means death, and the bar stays at
// 0.
TEST_F(HitsTest, EnemyProjectilesWearHealthDownAndBloodRefillsIt) {
    const struct {
        const char* what;
        std::vector<std::string> shots;
        std::int32_t blood;
        float health;  // left afterwards
        std::int32_t bloodAfter;
        bool dead;
    } cases[] = {
        {"three hits", {"EnemyBullet", "EnemyBullet", "EnemyBullet"}, 2, 0.1f, 2, false},
        {"the fourth hit refills",
         {"EnemyBullet", "EnemyBullet", "EnemyBullet", "EnemyBullet"},
         2,
         1.0f,
         1,
         false},
        {"one of each", {"EnemyBullet", "EnemyBullet02"}, 2, 0.2f, 2, false},
        {"the second strong hit refills", {"EnemyBullet02", "EnemyBullet02"}, 1, 1.0f, 0, false},
        {"no blood left: death", {"EnemyBullet02", "EnemyBullet02"}, 0, 0.0f, 0, true},
        {"other bodies do no harm", {"Stone", "Bullet", "BulletNot"}, 2, 1.0f, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::ResetForTests();
        OnByShoot::xtFull = 1.0f;
        DataBase::GetInstance().meBlood = c.blood;
        auto city = open();
        for (const std::string& shot : c.shots) {
            ASSERT_TRUE(city->shoot(shot, city->player())) << shot;
        }
        const DataBase& store = DataBase::GetInstance();
        // A tolerance is needed because 1 less three times 0.3 is not exactly 0.1 in float. The
        // slider is read as well, since it has to follow the static value.
        EXPECT_NEAR(OnByShoot::xtFull, c.health, 1e-5f);
        EXPECT_NEAR(city->tagged<Slider>("playerSlider")->value, c.health, 1e-5f);
        EXPECT_EQ(store.meBlood, c.bloodAfter);
        // Blood spent on refills is counted in intBlood, so stock and counter together give the
        // starting stock: 2 = 1 + 1 after the fourth weak hit.
        EXPECT_EQ(store.intBlood, c.blood - c.bloodAfter);
        EXPECT_EQ(store.isPlayerDeath, c.dead);
        const bool refilled = c.bloodAfter < c.blood;
        // A refill is what writes this label. With 2 units in stock and no refill it still reads
        // 0, not 2.
        EXPECT_EQ(city->tagged<Label>("BloodShow")->text,
                  refilled ? std::to_string(c.bloodAfter) : std::string("0"));
        const auto sounds = city->played();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "AddBlood"), refilled ? 1 : 0);
    }
}

// Showing a message through ShowPanelMassage also empties the bar, and the empty bar is settled at
// the next contact, even with a Stone that does no harm by itself. The first contact spends the
// last unit of blood, 1 to 0, and fills the bar; after the second message there is nothing left to
// spend, so the same contact kills.
TEST_F(HitsTest, AnEmptiedBarCostsBloodAtTheNextContactWhateverTheBody) {
    DataBase::GetInstance().meBlood = 1;
    auto city = open();
    city->hits().ShowPanelMassage("message");
    EXPECT_TRUE(city->shown("ShowMassage"));
    EXPECT_EQ(city->panelText("ShowMassage"), "message");
    EXPECT_EQ(OnByShoot::xtFull, 0.0f);
    ASSERT_TRUE(city->shoot("Stone", city->player()));
    EXPECT_EQ(DataBase::GetInstance().meBlood, 0);
    EXPECT_EQ(OnByShoot::xtFull, 1.0f);
    city->hits().ShowPanelMassage("again");
    ASSERT_TRUE(city->shoot("Stone", city->player()));
    EXPECT_TRUE(DataBase::GetInstance().isPlayerDeath);
}

// The health is a process-wide value: what one raid left (hits, or the 0 of its summary panel)
// must not carry into the next, whose bar shows full.
TEST_F(HitsTest, EachRaidStartsAtFullHealthWhateverTheLastOneLeft) {
    // 0.7 stands for a raid left after one weak hit, 0 for one that ended in a message. Had they
    // been carried over, the single hit below would leave 0.4 in the first case and spend the one
    // unit of blood in the second; a fresh bar gives 0.7 in both.
    for (const float left : {0.7f, 0.0f}) {
        SCOPED_TRACE(left);
        signIn().meBlood = 1;
        OnByShoot::xtFull = left;
        auto city = open();
        EXPECT_EQ(OnByShoot::xtFull, 1.0f);
        EXPECT_EQ(city->tagged<Slider>("playerSlider")->value, 1.0f);
        ASSERT_TRUE(city->shoot("EnemyBullet", city->player()));
        EXPECT_NEAR(OnByShoot::xtFull, 0.7f, 1e-5f);
        EXPECT_EQ(DataBase::GetInstance().meBlood, 1) << "no blood spent on a stale bar";
    }
}

// A won raid: the gold is taken and the summary shown; the report goes to the server and its
// reply decides what the raider keeps.
TEST_F(HitsTest, TheGoldWinsTheRaidAndTheReportsReplyDecidesTheReward) {
    // On success the raider gets the gold earned, less 30% if he has a boss (550 gives 385, 750
    // gives 525), and twice the blood he used, so 2 used brings 4. An empty payload counts as
    // success just like "1". The four refusals change neither money nor blood and show no timed
    // message; an HTTP error and a dead connection change nothing either, but each shows its own.
    const struct {
        const char* what;
        std::string boss;
        std::int32_t earned;
        std::int32_t bloodUsed;
        ServerReply reply;
        bool networkDown;
        std::int32_t moneyGain;
        std::int32_t bloodGain;
        std::string popUp;  // key of the timed message, "" for none
    } cases[] = {
        {"no boss", "", 550, 2, payloadReply("1"), false, 550, 4, ""},
        {"a boss takes 30%", "5", 550, 2, payloadReply("1"), false, 385, 4, ""},
        {"a boss, 525 kept", "5", 750, 0, payloadReply(""), false, 525, 0, ""},
        {"refused 10", "", 550, 2, payloadReply("10"), false, 0, 0, ""},
        {"refused 6", "", 550, 2, payloadReply("6"), false, 0, 0, ""},
        {"refused 7", "5", 550, 2, payloadReply("7"), false, 0, 0, ""},
        {"refused 9", "", 550, 2, payloadReply("9"), false, 0, 0, ""},
        {"HTTP error", "", 550, 2, {500, "oops"}, false, 0, 0, "Inkey005"},
        {"network down", "", 550, 2, payloadReply("1"), true, 0, 0, "InKey004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase& store = signIn();
        store.meBossID = c.boss;
        store.meMoney = 1000;
        store.meBlood = 3;
        server_.answer([&c](const testing::Received&) { return c.reply; });
        std::unique_ptr<GameServer> closed;
        std::string base = server_.base();
        if (c.networkDown) {
            // This second server is started just to get an address that was valid a moment ago and
            // is now closed. The fixture's server keeps running, so the test can also check that
            // the report did not reach it.
            closed = std::make_unique<GameServer>();
            base = closed->base();
            closed.reset();  // nothing listens there any more
        }
        // The fixture's server collects requests over all the cases, so a case can only be judged
        // by how many were added since this point.
        const std::size_t before = server_.received().size();
        EnemyCity city(base);
        ASSERT_TRUE(city.load("PlayerOut"));
        // Both counters are set once the scene stands, so that nothing its loading may write to
        // them can replace the sums expected below.
        store.intEarnGold = c.earned;
        store.intBlood = c.bloodUsed;
        // The expected report is built before the gold is touched, because the win and the reply
        // change the store it is built from.
        const std::string record = WonRecord(store);
        // The pickup effect appears three units ahead of the player, so a known heading is needed:
        // facing +x, it must be found at x + 3 with z unchanged. Its height is checked as a plain
        // 1.5.
        city.player().setRotation(Quat::euler(0, 90, 0));  // facing +x
        enter(city, "Gold");

        EXPECT_EQ(city.engine().findPath("/Gold"), nullptr);
        EXPECT_TRUE(store.boolSuccess);
        EXPECT_EQ(city.hits().intTourst, 0);
        Object* effect = city.engine().find("PickupEffect(Clone)");
        ASSERT_NE(effect, nullptr);
        const Vec3 at = city.player().position();
        EXPECT_NEAR(effect->position().x, at.x + 3, 1e-4f);
        EXPECT_NEAR(effect->position().y, 1.5f, 1e-6f);
        EXPECT_NEAR(effect->position().z, at.z, 1e-4f);
        const auto sounds = city.played();
        EXPECT_NE(std::find(sounds.begin(), sounds.end(), "coinBrother"), sounds.end());
        EXPECT_TRUE(city.shown("ShowMassage"));
        // The summary is up before the server has answered, so it names the full sum earned: with
        // a boss it still says 550 although 385 will be credited.
        EXPECT_EQ(city.panelText("ShowMassage"),
                  text("Inkey013") + ":" + std::to_string(c.earned) + text("Inkey014") +
                      std::to_string(c.bloodUsed) + "," + text("Inkey015"));
        EXPECT_TRUE(city.shown("WriteMessage"));

        ASSERT_TRUE(testing::runUntilAnswered(city.engine()));
        // The server having answered does not yet mean that the store has changed, so two more
        // frames run before money and blood are read.
        city.engine().runFrames(2);
        EXPECT_EQ(store.meMoney, 1000 + c.moneyGain);
        EXPECT_EQ(store.meBlood, 3 + c.bloodGain);
        if (c.popUp.empty()) {
            EXPECT_FALSE(city.shown("AllMessage"));
        } else {
            EXPECT_TRUE(city.shown("AllMessage"));
            EXPECT_EQ(city.panelText("AllMessage"), text(c.popUp));
            // Frames here last a sixtieth of a second: 90 of them make the 1.5 s the message
            // stays, and one more lets it go.
            city.engine().runFrames(91);  // 1.5 s and a frame
            EXPECT_FALSE(city.shown("AllMessage"));
        }
        const auto received = server_.received();
        if (c.networkDown) {
            EXPECT_EQ(received.size(), before);
        } else {
            ASSERT_EQ(received.size(), before + 1);
            EXPECT_EQ(received.back().endpoint, "GameHanTaiLunTai");
            EXPECT_EQ(received.back().field("messi"), record);
        }
        // The pickup effect goes 2.5 s after it came.
        city.engine().runFrames(150);
        EXPECT_EQ(city.engine().find("PickupEffect(Clone)"), nullptr);
    }
}

// A guest is told by his name, and intTourst becomes 1 for him at the gold. He wins and reads the
// same summary text as a signed-in raider, but no request is sent and his money stays at 2000.
TEST_F(HitsTest, TheGuestAtTheGoldSeesTheSummaryWithoutReportOrWritingPanel) {
    DataBase& store = DataBase::GetInstance();
    store.meName = "Tourist";
    store.intEarnGold = 400;
    store.intBlood = 1;
    store.meMoney = 2000;
    auto city = open("PlayerTourist");
    enter(*city, "Gold");
    // Half a second of frames gives a report the time to go out, if one had been started; without
    // it the empty list below would prove little.
    city->engine().runFrames(30);
    EXPECT_EQ(city->hits().intTourst, 1);
    EXPECT_TRUE(store.boolSuccess);
    EXPECT_TRUE(city->shown("ShowMassage"));
    EXPECT_EQ(city->panelText("ShowMassage"), OnByShoot::SummaryText());
    EXPECT_NE(OnByShoot::SummaryText().find(":400"), std::string::npos);
    EXPECT_FALSE(city->shown("WriteMessage"));
    EXPECT_TRUE(server_.received().empty());
    EXPECT_EQ(store.meMoney, 2000);
}

// For the signed-in raider, no money at the grant means success, and money or blood still in the
// city means death. The third row meets both conditions: success and death are both set, and the
// death message is the one left showing. Towers and tanks do not count for him, as the fourth row
// shows with 5 and 3. For a guest it is the reverse: a tower or a tank alone decides, 3000 money
// and 30 blood change nothing, and success is not set.
TEST_F(HitsTest, TheZoneAroundTheGold) {
    const struct {
        const char* what;
        bool guest;
        std::int32_t moneyAtGrant;
        std::int32_t money;
        std::int32_t blood;
        std::int32_t towers;
        std::int32_t tanks;
        const char* key;  // the message left shown, "" for none
        bool dead;
        bool success;
    } cases[] = {
        {"no money in the city", false, 0, 0, 0, 3, 2, "Inkey016", false, true},
        {"money spent, blood left", false, 500, 0, 3, 0, 0, "Inkey017", true, false},
        {"no money at the grant, tanks to buy", false, 0, 100, 0, 0, 0, "Inkey017", true, true},
        {"nothing left to fight with", false, 500, 0, 0, 5, 3, "", false, false},
        {"guest, a tower stands", true, 0, 0, 0, 1, 0, "Inkey017", true, false},
        {"guest, a tank in play", true, 500, 3000, 30, 0, 1, "Inkey017", true, false},
        {"guest, nothing stands", true, 0, 3000, 30, 0, 0, "Inkey016", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::ResetForTests();
        OnByShoot::xtFull = 1.0f;
        DataBase& store = DataBase::GetInstance();
        store.meName = c.guest ? "Tourist" : "raider";
        auto city = open(c.guest ? "PlayerTourist" : "PlayerOut");
        store.eyMoneyTemp = c.moneyAtGrant;
        store.eyMoney = c.money;
        store.eyBlood = c.blood;
        store.intNumOne = c.towers;
        store.intNum = c.tanks;
        enter(*city, "GoldZone");
        EXPECT_EQ(city->hits().intTourst, c.guest ? 1 : 0);
        EXPECT_EQ(store.isPlayerDeath, c.dead);
        EXPECT_EQ(store.boolSuccess, c.success);
        EXPECT_EQ(city->shown("ShowMassage"), *c.key != '\0');
        if (*c.key != '\0') {
            EXPECT_EQ(city->panelText("ShowMassage"), text(c.key));
            // Each of these messages empties the bar, static value and slider alike, while the row
            // without a message leaves it full. The Inkey016 rows therefore end with an empty bar
            // too, although nobody has died yet.
            EXPECT_EQ(OnByShoot::xtFull, 0.0f);
            EXPECT_EQ(city->tagged<Slider>("playerSlider")->value, 0.0f);
        } else {
            EXPECT_EQ(OnByShoot::xtFull, 1.0f);
        }
        EXPECT_NE(city->engine().findPath("/Gold"), nullptr);  // the zone takes nothing
        EXPECT_TRUE(server_.received().empty());
    }
}

// ---- The full-screen advert.

class AdvertTest : public HitsTest {
  protected:
    std::unique_ptr<EnemyCity> openWithAdvert() {
        DataBase& store = DataBase::GetInstance();
        store.meName = "Tourist";  // no report in the way
        store.intEarnGold = 200;
        auto city = open("PlayerTourist", AdFill::Fill);
        return city;
    }
    // The scene asks for its advert by itself, and the answer takes some frames. A test that wants
    // the advert to play has to wait here first, since without a loaded one the summary comes at
    // once.
    static bool loaded(EnemyCity& city) {
        return testing::runUntil(city.engine(),
                                 [&] { return city.hits().fullScreenVideoAd != nullptr; });
    }
    static AdNetwork& network(EnemyCity& city) { return Adverts::of(city.engine()).network(); }
};

TEST_F(AdvertTest, TheAdvertPausesTheRaidAndTheSummaryFollowsItsClose) {
    auto city = openWithAdvert();
    ASSERT_TRUE(loaded(*city));
    EXPECT_EQ(network(*city).loadsRequested(), 1);
    enter(*city, "Gold");
    ASSERT_NE(network(*city).playingVideo(), nullptr);
    const AdSlot& slot = network(*city).playingVideo()->slot();
    EXPECT_EQ(slot.codeId, testing::kFullScreenSlot);
    EXPECT_TRUE(slot.supportDeepLink);
    EXPECT_EQ(slot.imageWidth, 1080);
    EXPECT_EQ(slot.imageHeight, 1920);
    EXPECT_EQ(slot.orientation, AdOrientation::Horizontal);
    EXPECT_FALSE(city->shown("ShowMassage"));

    // The video is already playing when the gold has been touched, but the time scale drops some
    // frames later, so the pause is waited for and not checked at once.
    ASSERT_TRUE(
        testing::runUntil(city->engine(), [&] { return city->engine().timeScale() == 0.0f; }));
    const double pausedAt = city->engine().time();
    city->engine().runFrames(60);
    EXPECT_EQ(city->engine().time(), pausedAt);  // the raid stands still while it plays
    EXPECT_FALSE(city->shown("ShowMassage"));

    EXPECT_EQ(network(*city).raise("close"), "");
    // The close takes effect over the following frames as well: the panel is waited for, and by
    // then the time scale must be back at 1.
    ASSERT_TRUE(testing::runUntil(city->engine(), [&] { return city->shown("ShowMassage"); }));
    EXPECT_EQ(city->engine().timeScale(), 1.0f);
    EXPECT_EQ(city->panelText("ShowMassage"), OnByShoot::SummaryText());
    EXPECT_FALSE(city->shown("WriteMessage"));      // a guest
    EXPECT_EQ(network(*city).loadsRequested(), 2);  // the next one is on its way
    city->engine().runFrame();
    EXPECT_GT(city->engine().time(), pausedAt);
}

// GameOver is called directly, so the raid can be ended several times in one city without new
// gold. A loaded video is good for one showing: the count stays at 1 for the second call, which
// finds no advert, and reaches 2 only after another load has arrived.
TEST_F(AdvertTest, OneLoadIsShownOnceAndANewLoadAgain) {
    auto city = openWithAdvert();
    ASSERT_TRUE(loaded(*city));
    city->hits().GameOver();
    ASSERT_TRUE(
        testing::runUntil(city->engine(), [&] { return city->engine().timeScale() == 0.0f; }));
    // Played through to its own close, on frame time.
    ASSERT_TRUE(testing::runUntil(city->engine(), [&] { return city->shown("ShowMassage"); }));
    EXPECT_EQ(network(*city).videosShown(), 1);

    // Before the next advert has come, the summary comes at once.
    city->panel("ShowMassage")->setActive(false);
    // The panel was hidden just before, so finding it shown now can only come from this call. No
    // frame runs in between, which makes "at once" exact.
    city->hits().GameOver();
    EXPECT_TRUE(city->shown("ShowMassage"));
    EXPECT_EQ(network(*city).videosShown(), 1);

    ASSERT_TRUE(loaded(*city));
    city->panel("ShowMassage")->setActive(false);
    city->hits().GameOver();
    EXPECT_FALSE(city->shown("ShowMassage"));
    EXPECT_EQ(network(*city).videosShown(), 2);
    // A skip lets the raid go on at once.
    ASSERT_TRUE(
        testing::runUntil(city->engine(), [&] { return city->engine().timeScale() == 0.0f; }));
    EXPECT_EQ(network(*city).raise("skip"), "");
    ASSERT_TRUE(
        testing::runUntil(city->engine(), [&] { return city->engine().timeScale() == 1.0f; }));
}

// The raider must never be left without his summary because the advert cannot play.
TEST_F(AdvertTest, AnAdvertThatCannotPlayGivesWayToTheSummary) {
    // Keeps the loaded video alive in the test's hands, so that the test can decide when it is
    // shown.
    struct Keep : FullScreenVideoLoadListener {
        std::shared_ptr<FullScreenVideo> video;
        void onLoaded(std::shared_ptr<FullScreenVideo> v) override { video = std::move(v); }
    };
    auto city = openWithAdvert();
    // The raid's own advert must have arrived before the screen is taken. Otherwise the summary
    // would come because nothing was loaded, and the case of a loaded advert that is refused the
    // screen would go untested.
    ASSERT_TRUE(loaded(*city));
    const auto other = Adverts::of(city->engine()).createLoader();
    const auto keep = std::make_shared<Keep>();
    other->loadFullScreenVideo(AdSlot().setCodeId(testing::kFullScreenSlot), keep);
    ASSERT_TRUE(testing::runUntil(city->engine(), [&] { return keep->video != nullptr; }));
    ASSERT_TRUE(keep->video->show());  // someone else's video holds the screen
    enter(*city, "Gold");
    EXPECT_TRUE(city->shown("ShowMassage"));
    EXPECT_EQ(city->panelText("ShowMassage"), OnByShoot::SummaryText());
    // The one video counted is the test's own; the raid's attempt to show its advert adds none.
    EXPECT_EQ(network(*city).videosShown(), 1);
}

TEST_F(AdvertTest, AFailedLoadLeavesTheSummaryToComeAtOnce) {
    DataBase::GetInstance().meName = "Tourist";
    auto city = open("PlayerTourist", AdFill::Fail);
    city->engine().runFrames(60);
    // A failed load is answered and leaves the pointer null, and no second request follows within
    // these 60 frames.
    EXPECT_EQ(network(*city).loadsRequested(), 1);
    EXPECT_EQ(network(*city).unansweredLoads(), 0u);
    EXPECT_EQ(city->hits().fullScreenVideoAd, nullptr);
    enter(*city, "Gold");
    EXPECT_TRUE(city->shown("ShowMassage"));
    EXPECT_EQ(network(*city).videosShown(), 0);
}

}  // namespace
}  // namespace tarn
