// The home-city screen: the five list fetches against a loopback server and the panels they
// open, the open-panel flag that blocks them, the held enemy list, rules and blood explanation,
// the wait bar of a request that is never answered, and the reload of the city.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "city_fixture.h"
#include "core/RefusalText.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::Received;
using testing::ServerReply;
using testing::text;
using Strings = std::vector<std::string>;

using HomeListsTest = testing::CityTest;

// One row per list button of the home city. The tests loop over these rows, so each check runs
// against all five fetches and a row's null members select the exceptions: a null list means the
// my-boss fields, a null emptyKey means that "2" is treated as an ordinary refusal.
struct ListButton {
    const char* button;
    const char* endpoint;
    const char* panel;
    // A pointer to member, applied to the DataBase singleton with store.*(list.list), lets one
    // loop seed and read a different vector for each row. Check it for null before applying it, as
    // the my-boss row has none.
    std::vector<std::string> DataBase::*list;  // null: the my-boss fields
    const char* emptyKey;                      // the closable message of "2"; null: a refusal
};

// The order of the rows matters: TheFetchesSendTheCredentialsOfTheirEndpoint pairs them by index
// with its expected fields. A row added or moved here needs the same change there.
const ListButton kLists[] = {
    {"/HomeCanvas/RankButton", "GameLoveHanYiSe", "/ListCanvas/PLRankL", &DataBase::arrRank,
     "Inkey005"},
    {"/HomeCanvas/BrotherButton", "GameACMiLan", "/ListCanvas/PLBrotherL", &DataBase::arrBrother,
     "Inkey021"},
    {"/HomeCanvas/EnemyButton", "GameKaiMeiRui", "/ListCanvas/PLEnemyL", &DataBase::arrEnemyList,
     nullptr},
    {"/HomeCanvas/MyBossButton", "GameKaiTaLiYa", "/ListCanvas/PLMyBossL", nullptr, "Inkey022"},
    {"/HomeCanvas/EverBossButton", "GameBasaLong", "/ListCanvas/PLEverFourL",
     &DataBase::arrEverFour, "Inkey033"},
};

// Reads back what a fetch stored, whichever form it has. The optional return type lets the my-boss
// fields and the four record lists be compared through one function.
std::optional<Strings> storedList(const ListButton& list) {
    const DataBase& store = DataBase::GetInstance();
    if (list.list == nullptr) {
        return store.arrMyBoss;
    }
    return store.*(list.list);
}

// Shows the two ways a payload is cut. The four record lists split at ']' and drop the first empty
// piece: "a]]b]" gives "a", "", "b", "" and is stored as "a", "b", "". My boss splits the same
// payload at '[' instead and drops nothing, so a ']' stays inside its field, as in "5000]2".
TEST_F(HomeListsTest, EachFetchStoresItsListAndOpensItsPanel) {
    const Strings before = {"old"};
    const struct {
        std::string payload;
        Strings records;  // the list stored, for the four record lists
        Strings fields;   // arrMyBoss
    } cases[] = {
        {"1[u9[Bob[5000]2[u3[Ann[4000]",
         {"1[u9[Bob[5000", "2[u3[Ann[4000"},
         {"1", "u9", "Bob", "5000]2", "u3", "Ann", "4000]"}},
        {"a]]b]", {"a", "b", ""}, {"a]]b]"}},  // only the first empty piece goes
        {"]", {""}, {"]"}},
        {"", {}, {""}},  // no payload at all is an empty list, not a refusal
        {"u7[Boss[hello", {"u7[Boss[hello"}, {"u7", "Boss", "hello"}},
    };
    for (const ListButton& list : kLists) {
        for (const auto& c : cases) {
            // Run again for each case because the store is a singleton: the open-panel flag and
            // the list left by the case before would otherwise block or skip the next fetch.
            SetUp();
            DataBase& store = DataBase::GetInstance();
            // The enemy list is left unseeded, since a held one is shown without asking the server
            // and no request would be made.
            if (list.list != nullptr && list.list != &DataBase::arrEnemyList) {
                store.*(list.list) = before;  // replaced by the fetch
            }
            server_.answerPayload(c.payload);
            auto h = open(server_.base());
            // The server is shared by all the cases, so the request is counted against what had
            // arrived before the click.
            const std::size_t sent = server_.received().size();
            h->click(list.button);
            // No frame has run since the click, so the press itself must have shown the bar.
            EXPECT_TRUE(h->waitBarShown());
            ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
            const std::string what = std::string(list.endpoint) + " '" + c.payload + "'";
            ASSERT_EQ(server_.received().size(), sent + 1) << what;
            EXPECT_EQ(server_.received().back().endpoint, list.endpoint) << what;
            EXPECT_FALSE(h->waitBarShown()) << what;
            // 100 is the value the bar's counter is left at once the request has ended.
            EXPECT_EQ(h->canvas()->currentSlider, 100) << what;
            EXPECT_TRUE(h->shown(list.panel)) << what;
            EXPECT_TRUE(store.isOpen) << what;
            EXPECT_FALSE(h->popUpShown()) << what;
            EXPECT_EQ(storedList(list), list.list == nullptr ? c.fields : c.records) << what;
        }
    }
}

// Takes each fetch through four outcomes: the refusal "10", the answer "2", an HTTP error and a
// refused connection. In none of them may the panel open or the held list change.
TEST_F(HomeListsTest, RefusalsNothingThereAndTransportFailures) {
    GameServer failing;
    failing.answer([](const Received&) { return ServerReply{500, "oops"}; });
    const std::string refusing = testing::refusingBase();
    for (const ListButton& list : kLists) {
        // The word "server" stands for the fixture's own server. The other two cases carry a real
        // base address and an empty payload, as their answer does not come from server_.
        const struct {
            std::string base;
            std::string payload;
        } cases[] = {
            {"server", "10"},
            {"server", "2"},
            {failing.base(), ""},
            {refusing, ""},
        };
        for (const auto& c : cases) {
            SetUp();
            DataBase& store = DataBase::GetInstance();
            // A recognisable value in each list that can be seeded, so that a failed fetch which
            // overwrote or cleared it would show.
            store.arrMyBoss = Strings{"kept"};
            store.arrRank = store.arrBrother = store.arrEverFour = Strings{"kept"};
            server_.answerPayload(c.payload);
            auto h = open(c.base == "server" ? server_.base() : c.base);
            h->click(list.button);
            ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
            const std::string what = std::string(list.endpoint) + " '" + c.payload + "' " +
                                     (c.base == "server" ? "" : c.base);
            EXPECT_FALSE(h->waitBarShown()) << what;
            EXPECT_FALSE(h->shown(list.panel)) << what;
            if (list.list != &DataBase::arrEnemyList) {
                EXPECT_EQ(storedList(list), Strings{"kept"}) << what;  // the held list stays
            } else {
                // This list had to start empty for the fetch to happen at all, so here the check
                // is that nothing was put into it.
                EXPECT_TRUE(store.arrEnemyList.empty()) << what;
            }
            // The enemy row has no emptyKey, so its "2" skips this branch and is checked below as
            // a refusal with a pop-up.
            if (c.payload == "2" && list.emptyKey != nullptr) {
                // Nothing there: a message the player closes, counted as an open panel.
                EXPECT_TRUE(store.isOpen) << what;
                EXPECT_TRUE(h->closableShown()) << what;
                EXPECT_EQ(h->closable(), text(list.emptyKey)) << what;
                EXPECT_FALSE(h->popUpShown()) << what;
                // The message set the open-panel flag, so closing it has to clear the flag again,
                // or the lists would stay blocked.
                h->click("/HomeCanvas/broMessage/CloseMessageBrButton");
                EXPECT_FALSE(h->closableShown());
                EXPECT_FALSE(store.isOpen);
                continue;
            }
            EXPECT_FALSE(store.isOpen) << what;
            EXPECT_FALSE(h->closableShown()) << what;
            ASSERT_TRUE(h->popUpShown()) << what;
            // The three failures read differently: an HTTP error shows Inkey005, a refused
            // connection InKey004, and a refusal code the text that RefusalText builds for that
            // endpoint.
            if (c.base == failing.base()) {
                EXPECT_EQ(h->popUp(), text("Inkey005")) << what;
            } else if (c.base == refusing) {
                EXPECT_EQ(h->popUp(), text("InKey004")) << what;
            } else {
                EXPECT_EQ(h->popUp(), RefusalText(list.endpoint, c.payload)) << what;
            }
            // Unlike the closable message, the pop-up sets no flag and goes away by itself; 90
            // frames are 1.5 s at 60 frames a second.
            h->engine().runFrames(90);  // 1.5 s
            EXPECT_FALSE(h->popUpShown()) << what;
        }
    }
}

TEST_F(HomeListsTest, TheFetchesSendTheCredentialsOfTheirEndpoint) {
    server_.answerPayload("");
    auto h = open(server_.base());
    const std::string key = h->engine().settings().clientKey;
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // In the order of kLists. The same credentials travel under different field names at each
    // endpoint, and one name can change its meaning: "TaiXi" carries the uid for the first two, is
    // empty for the third and carries the player's name for the fourth. The comparison covers the
    // order of the fields too.
    const Fields expected[] = {
        {{"tawani", "alice"}, {"yibu", "pw1"}, {"TaiXi", "17"}, {"NiuDun", key}},
        {{"tawani", "alice"}, {"yibu", "pw1"}, {"TaiXi", "17"}, {"NiuDun", key}},
        {{"hanyise", "alice"}, {"JinTai", "pw1"}, {"TaiXi", ""}, {"NiuDun", key}},
        {{"TaiXi", "alice"}, {"NiuDun", "pw1"}, {"Xinxilan", key}},
        {{"hantaqi", "alice"}, {"lanpa", "pw1"}, {"liyanxi", key}},
    };
    for (std::size_t i = 0; i < std::size(kLists); ++i) {
        // Even an empty payload opens the panel and sets the flag, which would block the next
        // button of the loop.
        DataBase::GetInstance().isOpen = false;
        h->click(kLists[i].button);
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        EXPECT_EQ(server_.received().back().endpoint, kLists[i].endpoint);
        EXPECT_EQ(server_.received().back().fields, expected[i]) << kLists[i].endpoint;
    }
}

// Opens a panel in three ways, then presses all five list buttons and the rules button against it.
// The flag is shared, so it makes no difference which panel set it.
TEST_F(HomeListsTest, AnOpenPanelBlocksTheListsAndTheRules) {
    server_.answerPayload("1[u9[Bob[5000]");
    auto h = open(server_.base());
    DataBase& store = DataBase::GetInstance();
    const std::string opens[] = {"/HomeCanvas/RuleButton", "/HomeCanvas/TowerButton",
                                 "/HomeCanvas/RankButton"};
    const std::string closes[] = {"/HomeCanvas/RuleMessage/RuleCloseButton",
                                  "/HomeCanvas/panelTower/ClosePanelTowerButton",
                                  "/ListCanvas/PLRankL/CloseButton"};
    for (std::size_t i = 0; i < std::size(opens); ++i) {
        h->click(opens[i]);
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        ASSERT_TRUE(store.isOpen) << opens[i];
        // Counted after the panel is open, because the rank list needs a request of its own to
        // open.
        const std::size_t sent = server_.received().size();
        for (const ListButton& list : kLists) {
            h->click(list.button);
            EXPECT_FALSE(h->waitBarShown()) << list.button;
        }
        h->click("/HomeCanvas/RuleButton");
        // A few frames, so that a request started by mistake would have time to reach the server.
        h->engine().runFrames(3);
        EXPECT_EQ(server_.received().size(), sent) << opens[i];
        // The rules are visible just in the first round, where they are the open panel; in the
        // other two the press on their button must have done nothing.
        EXPECT_EQ(h->shown("/HomeCanvas/RuleMessage"), i == 0) << opens[i];
        h->click(closes[i]);
        EXPECT_FALSE(store.isOpen) << closes[i];
    }
}

// The held record differs from the payload, so the two sources can be told apart. An empty
// arrEnemyList is what makes the button ask the server.
TEST_F(HomeListsTest, TheEnemyListIsFetchedOnlyWhenNoneIsHeld) {
    server_.answerPayload("3[Coren]4[Bramak]");
    auto h = open(server_.base());
    DataBase& store = DataBase::GetInstance();
    store.arrEnemyList = {"9[Held]"};
    h->click("/HomeCanvas/EnemyButton");
    EXPECT_TRUE(h->shown("/ListCanvas/PLEnemyL"));
    EXPECT_TRUE(store.isOpen);
    EXPECT_FALSE(h->waitBarShown());
    // The counter stands at 100 as after an answered request, although nothing was fetched.
    EXPECT_EQ(h->canvas()->currentSlider, 100);
    h->engine().runFrames(5);
    EXPECT_TRUE(server_.received().empty());

    // Not while a raid is being asked for from it.
    store.isGoing = true;
    // While isGoing is set, CloseEnemyL leaves both the panel and the open-panel flag as they are;
    // once it is cleared, the same call closes the panel.
    h->canvas()->CloseEnemyL();
    EXPECT_TRUE(h->shown("/ListCanvas/PLEnemyL"));
    EXPECT_TRUE(store.isOpen);
    store.isGoing = false;
    h->canvas()->CloseEnemyL();
    EXPECT_FALSE(h->shown("/ListCanvas/PLEnemyL"));
    EXPECT_FALSE(store.isOpen);

    // A raid took the last one: the next press asks the server.
    store.arrEnemyList.clear();
    h->click("/HomeCanvas/EnemyButton");
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    // Exactly one request in the whole test, which confirms that the first press sent none.
    ASSERT_EQ(server_.received().size(), 1u);
    EXPECT_EQ(store.arrEnemyList, (Strings{"3[Coren", "4[Bramak"}));
    EXPECT_TRUE(h->shown("/ListCanvas/PLEnemyL"));
}

TEST_F(HomeListsTest, RulesAndBloodExplanation) {
    auto h = open(server_.base());
    DataBase& store = DataBase::GetInstance();
    h->click("/HomeCanvas/RuleButton");
    EXPECT_TRUE(h->shown("/HomeCanvas/RuleMessage"));
    EXPECT_TRUE(store.isOpen);
    const std::string rules = h->textAt("/HomeCanvas/RuleMessage/RuleText");
    // The heading and the body are separate texts, joined with a colon inside the size tag.
    EXPECT_EQ(rules, "<size=20>" + text("Inkey030") + ":</size>" + text("Inkey031"));
    EXPECT_NE(rules.find('\n'), std::string::npos);  // '[' is a line break

    // The blood explanation opens over the rules and leaves the flag as it is.
    h->click("/HomeCanvas/BloodButton");
    EXPECT_TRUE(h->shown("/HomeCanvas/BloodExplane"));
    EXPECT_EQ(h->textAt("/HomeCanvas/BloodExplane"), text("Inkey032"));
    EXPECT_TRUE(store.isOpen);
    h->click("/HomeCanvas/BloodExplane/CloseExplaneButton");
    EXPECT_FALSE(h->shown("/HomeCanvas/BloodExplane"));
    EXPECT_FALSE(store.isOpen);  // cleared even though it opened nothing
    h->click("/HomeCanvas/RuleMessage/RuleCloseButton");
    EXPECT_FALSE(h->shown("/HomeCanvas/RuleMessage"));

    // Opened on its own, the explanation still does not set the flag, so it does not block the
    // lists.
    h->click("/HomeCanvas/BloodButton");
    EXPECT_FALSE(store.isOpen);
}

// The server takes the connection and stays silent, so the requests remain pending until the scene
// is left.
TEST_F(HomeListsTest, AReplyThatNeverComesLeavesTheBarRunningAndTheScreenUsable) {
    testing::SilentServer silent;
    auto h = open(silent.base());
    DataBase& store = DataBase::GetInstance();
    h->click("/HomeCanvas/RankButton");
    EXPECT_TRUE(h->waitBarShown());
    // The click leaves the counter at 2 and each frame adds one, so 78 frames bring it to 80,
    // shown as 0.80.
    h->engine().runFrames(78);
    EXPECT_FLOAT_EQ(h->waitBarValue(), 0.80f);
    h->engine().runFrame();
    EXPECT_FLOAT_EQ(h->waitBarValue(), 0.50f);  // and round again while the request lasts
    // One lap takes 31 frames: 30 steps from 50 up to 80 and one that drops back to 50.
    h->engine().runFrames(31);
    EXPECT_FLOAT_EQ(h->waitBarValue(), 0.50f);
    // The flag is set when a list arrives, not when it is asked for, which is why the presses
    // below are still accepted.
    EXPECT_FALSE(store.isOpen);

    // The player may go on: a second list, the rules, the tower panel.
    h->click("/HomeCanvas/BrotherButton");
    EXPECT_EQ(h->canvas()->currentSlider, 2);  // restarted, one step taken
    // The second fetch restarts the bar but does not cancel the first request.
    EXPECT_EQ(h->engine().http().inFlight(), 2u);
    h->click("/HomeCanvas/RuleButton");
    EXPECT_TRUE(h->shown("/HomeCanvas/RuleMessage"));
    h->click("/HomeCanvas/RuleMessage/RuleCloseButton");
    h->click("/HomeCanvas/TowerButton");
    EXPECT_TRUE(h->shown("/HomeCanvas/panelTower"));
    h->click("/HomeCanvas/panelTower/ClosePanelTowerButton");
    EXPECT_TRUE(h->waitBarShown());
    EXPECT_FALSE(h->shown("/ListCanvas/PLRankL"));

    // And leave: the reload takes the pending requests and the bar with the old scene.
    h->click("/HomeCanvas/HomeButton");
    // The canvas can be missing while the scenes change. The old one is counting and never at 0
    // here, so a counter of 0 identifies the new canvas.
    ASSERT_TRUE(testing::runUntil(
        h->engine(), [&] { return h->canvas() != nullptr && h->canvas()->currentSlider == 0; }));
    EXPECT_FALSE(h->waitBarShown());
}

TEST_F(HomeListsTest, GoCityReloadsOnceWithTheDepartureEffect) {
    auto h = open(server_.base());
    DataBase& store = DataBase::GetInstance();
    const Object& player = *h->engine().findPath("/Player");
    // Position and direction are copied now because the player object belongs to the scene that
    // the reload discards.
    const Vec3 at = player.position();
    const Vec3 facing = player.forward();
    // The city reloads under the same name, so the generation, not the scene name, tells that it
    // happened.
    const std::uint32_t generation = h->engine().scenes().generation();
    h->click("/HomeCanvas/HomeButton");
    h->click("/HomeCanvas/HomeButton");  // the buttons are off until the city is back
    EXPECT_FALSE(store.isAllBtn);
    // Searches the roots afresh at each call, so it serves both before and after the reload.
    // Objects already destroyed but still listed are left out.
    const auto effects = [&] {
        std::vector<Object*> found;
        for (const auto& root : h->engine().roots()) {
            if (root->name() == "tarnMagic(Clone)" && !root->isDestroyed()) {
                found.push_back(root.get());
            }
        }
        return found;
    };
    // Two presses but one effect: the second press was ignored.
    ASSERT_EQ(effects().size(), 1u);
    const Object& effect = *effects()[0];
    // Three units ahead of the player, at height 1.5.
    EXPECT_NEAR(effect.position().x, at.x + 3 * facing.x, 1e-4);
    // The height is absolute, not added to the player's own.
    EXPECT_NEAR(effect.position().y, 1.5f, 1e-4);
    EXPECT_NEAR(effect.position().z, at.z + 3 * facing.z, 1e-4);
    const Quat turned = Quat::euler(90, 0, 0);
    // For unit quaternions the dot product is 1 or -1 when both describe the same rotation, as q
    // and -q do; hence the absolute value.
    EXPECT_NEAR(std::fabs(effect.rotation().x * turned.x + effect.rotation().y * turned.y +
                          effect.rotation().z * turned.z + effect.rotation().w * turned.w),
                1.0f, 1e-4);
    // The harness emptied the list of played sounds when it started, so this one comes from the
    // presses, and it was played once.
    EXPECT_EQ(h->engine().audio().takePlayed(), Strings{"GoCityFight"});

    ASSERT_TRUE(testing::runUntil(h->engine(),
                                  [&] { return h->engine().scenes().generation() != generation; }));
    EXPECT_EQ(h->scene(), "PlayerIn");
    h->engine().runFrame();          // the new scene starts
    EXPECT_TRUE(effects().empty());  // it went with the old scene
    EXPECT_TRUE(store.isAllBtn);     // the city enables the buttons again when it starts
    // Runs well past the reload to see that the city stays loaded and keeps its canvas.
    h->engine().runFrames(200);
    EXPECT_NE(h->canvas(), nullptr);
    EXPECT_EQ(h->scene(), "PlayerIn");
}

}  // namespace
}  // namespace tarn
