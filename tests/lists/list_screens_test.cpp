// The five list screens in the real home city: the records a fetch stores become entries when
// the panel first shows, and a click on an entry finds the record it names and acts on it.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/RefusalText.h"
#include "lists_fixture.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::HomeHarness;
using testing::payloadReply;
using testing::Received;
using testing::TempDir;
using testing::text;

enum class List { Rank, Enemy, Brother, EverFour, MyBoss };

const char* panelOf(List list) {
    switch (list) {
        case List::Rank:
            return "PLRankL";
        case List::Enemy:
            return "PLEnemyL";
        case List::Brother:
            return "PLBrotherL";
        case List::EverFour:
            return "PLEverFourL";
        case List::MyBoss:
            return "PLMyBossL";
    }
    return "";
}

class ListScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        DataBase& store = DataBase::GetInstance();
        store.meName = "alice";
        store.mePwd = "pw1";
        store.meUID = "7";
        // Every raid asked for is refused, so that no test leaves for the raid.
        server_.answer([](const Received& r) {
            return payloadReply(r.endpoint == "GameEarnMoney" ? "2" : "");
        });
    }

    std::unique_ptr<HomeHarness> open() {
        auto harness = std::make_unique<HomeHarness>(dir_, server_.base());
        EXPECT_TRUE(harness->ready());
        return harness;
    }

    // Fetches the list from the loopback server, which answers with `payload`, and stores it as
    // the home-city screen does; returns the outcome.
    ExchangeOutcome fetch(HomeHarness& h, List list, const std::string& payload) {
        const auto previous = server_.received().size();
        server_.answer([payload](const Received& r) {
            return payloadReply(r.endpoint == "GameEarnMoney" ? "2" : payload);
        });
        DataBase& store = DataBase::GetInstance();
        const Settings& settings = h.engine().settings();
        ExchangeOutcome outcome = ExchangeOutcome::Ignored;
        const auto apply = [&](auto function) {
            return [&, function](const std::string& p) { outcome = function(store, p); };
        };
        switch (list) {
            case List::Rank:
                h.fetch(RankListExchange(store, settings), apply(ApplyRankList));
                break;
            case List::Enemy:
                h.fetch(EnemyListExchange(store, settings), apply(ApplyEnemyList));
                break;
            case List::Brother:
                h.fetch(BrotherListExchange(store, settings), apply(ApplyBrotherList));
                break;
            case List::EverFour:
                h.fetch(EverBossListExchange(store, settings), apply(ApplyEverBossList));
                break;
            case List::MyBoss:
                h.fetch(MyBossExchange(store, settings), apply(ApplyMyBoss));
                break;
        }
        server_.answer([](const Received& r) {
            return payloadReply(r.endpoint == "GameEarnMoney" ? "2" : "");
        });
        EXPECT_EQ(server_.received().size(), previous + 1);
        return outcome;
    }

    // The uids of the raids asked for since `from`.
    std::vector<std::string> raidsAskedFor(std::size_t from) {
        std::vector<std::string> uids;
        const auto received = server_.received();
        for (std::size_t i = from; i < received.size(); ++i) {
            if (received[i].endpoint == "GameEarnMoney") {
                uids.push_back(received[i].field("TaiXi"));
            }
        }
        return uids;
    }

    GameServer server_;
    TempDir dir_;
};

std::string everBossText(const std::string& name, const std::string& key, const std::string& gold,
                         const std::string& blood) {
    return name + " " + text(key) + ":" + gold + text("InKey002") + ":" + blood;
}

TEST_F(ListScreensTest, RecordsBecomeEntries) {
    auto texts = open();  // the text table, for the expected texts
    const std::string tap = text("Inkey007");
    const auto brother = [](const std::string& name, const std::string& amount) {
        return name + ":" + text("Inkey008") + ": " + amount + text("Inkey009");
    };
    const struct {
        List list;
        std::string payload;
        ExchangeOutcome outcome;
        std::vector<std::string> entries;
        std::string label;  // the brother count or the boss's message; "-" when not looked at
    } cases[] = {
        // The rank list shows the player himself; a record of three fields is skipped.
        {List::Rank,
         "1[u9[Bob[5000]2[7[alice[4000]3[u3[Ann]4[u4[Cy[300]",
         ExchangeOutcome::Accepted,
         {"1,  Bob:  5000", "2,  alice:  4000", "4,  Cy:  300"},
         "-"},
        {List::Rank, "2", ExchangeOutcome::NoRecords, {}, "-"},
        {List::Rank, "", ExchangeOutcome::Accepted, {}, "-"},
        // A lone ']' leaves one empty entry, and two in a row one more: both are passed over.
        {List::Rank, "]", ExchangeOutcome::Accepted, {}, "-"},
        {List::Rank,
         "1[u9[Bob[5]]2[u3[Ann[4]",
         ExchangeOutcome::Accepted,
         {"1,  Bob:  5", "2,  Ann:  4"},
         "-"},
        // The player's own uid gets no entry in the enemy list; a record of one field neither.
        {List::Enemy,
         "u3[Coren]7[alice]u5]u4[Bramak]",
         ExchangeOutcome::Accepted,
         {"Coren" + tap, "Bramak" + tap},
         "-"},
        {List::Enemy, "", ExchangeOutcome::Accepted, {}, "-"},
        // The count is field 0 of the last brother record read, not the number of records; a
        // record that does not open with a decimal count is no brother record.
        {List::Brother,
         "1[Dan[30[hi]5[Eve[0[]x[Bad[1[m]6[Fay[2]",
         ExchangeOutcome::Accepted,
         {brother("Dan", "30"), brother("Eve", "0")},
         text("Inkey010") + ":5" + text("Inkey011")},
        {List::Brother,
         "2",
         ExchangeOutcome::NoRecords,
         {},
         text("Inkey010") + ":0" + text("Inkey011")},
        {List::Brother,
         "",
         ExchangeOutcome::Accepted,
         {},
         text("Inkey010") + ":0" + text("Inkey011")},
        // The first empty field goes, wherever it stands; one sign, the first amount's, goes
        // from both amounts.
        {List::EverFour,
         "[u7[Ann[+120[+3]u8[Bob[-120[+3]u9[[Cy[-5[-1]7[alice[+1[+1]u2[Short]",
         ExchangeOutcome::Accepted,
         {everBossText("Ann", "InKey003", "120", "3"), everBossText("Bob", "InKey001", "120", "+3"),
          everBossText("Cy", "InKey001", "5", "1")},
         "-"},
        {List::EverFour, "2", ExchangeOutcome::NoRecords, {}, "-"},
        {List::MyBoss,
         "u5[Zed[Pay your dues",
         ExchangeOutcome::Accepted,
         {"Zed" + tap},
         "Pay your dues"},
        {List::MyBoss, "u5[Zed[", ExchangeOutcome::Accepted, {"Zed" + tap}, text("Inkey040")},
        // No boss, or a record that is not uid, name and message: no entry, no message.
        {List::MyBoss, "2", ExchangeOutcome::NoRecords, {}, ""},
        {List::MyBoss, "", ExchangeOutcome::Accepted, {}, ""},
        {List::MyBoss, "u5[Zed", ExchangeOutcome::Accepted, {}, ""},
    };
    texts.reset();
    for (const auto& c : cases) {
        SetUp();
        auto h = open();
        ASSERT_TRUE(h->ready());
        const std::string panel = panelOf(c.list);
        EXPECT_EQ(fetch(*h, c.list, c.payload), c.outcome) << c.payload;
        h->show(panel);
        EXPECT_EQ(h->entryTexts(panel), c.entries) << panel << " " << c.payload;
        if (c.label != "-") {
            Object* label =
                h->engine().findWithTag(c.list == List::Brother ? "BrotherCount" : "BossToSay");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getComponent<Label>()->text, c.label) << c.payload;
        }
    }
}

TEST_F(ListScreensTest, EntriesAreBuiltOnceAVisitInTheirOwnPanel) {
    auto h = open();
    ASSERT_TRUE(h->ready());
    fetch(*h, List::Rank, "1[u9[Bob[5000]");
    h->show("PLRankL");
    ASSERT_EQ(h->entryTexts("PLRankL"), std::vector<std::string>{"1,  Bob:  5000"});
    // A click clears isOpen and leaves the rank panel shown; the brothers' entries must still
    // go into their own panel.
    EXPECT_TRUE(h->click("PLRankL", 0));
    EXPECT_FALSE(DataBase::GetInstance().isOpen);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    fetch(*h, List::Brother, "1[Dan[30[]");
    h->show("PLBrotherL");
    EXPECT_EQ(h->entries("PLBrotherL").size(), 1u);
    EXPECT_EQ(h->entries("PLRankL").size(), 1u);
    // Closed and opened again after another fetch: the same entries.
    h->hide("PLRankL");
    fetch(*h, List::Rank, "1[u3[Ann[9000]2[u9[Bob[5000]");
    h->show("PLRankL");
    EXPECT_EQ(h->entryTexts("PLRankL"), std::vector<std::string>{"1,  Bob:  5000"});
}

TEST_F(ListScreensTest, FiftyEntriesScroll) {
    auto h = open();
    ASSERT_TRUE(h->ready());
    std::string payload;
    for (int i = 1; i <= 50; ++i) {
        payload += std::to_string(i) + "[u" + std::to_string(i) + "[P" + std::to_string(i) + "[" +
                   std::to_string(10000 - i) + "]";
    }
    fetch(*h, List::Rank, payload);
    h->show("PLRankL");
    h->engine().runFrame();  // the container arranges its children each frame
    const auto entries = h->entries("PLRankL");
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(HomeHarness::entryText(entries[49]), "50,  P50:  9950");
    auto* view = h->engine().findPath("/ListCanvas/PLRankL/Scroll")->getComponent<ScrollView>();
    auto* layout = view->content->getComponent<VerticalLayout>();
    ASSERT_NE(layout, nullptr);
    EXPECT_GT(layout->size.y, 4 * view->size.y);
    // Top to bottom in list order, each below the one before.
    const auto y = [](Object* entry) { return entry->getComponent<Widget>()->anchoredPosition.y; };
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(y(entries[i]), y(entries[i - 1]));
    }
}

TEST_F(ListScreensTest, AClickActsOnTheRecordItNames) {
    const struct {
        List list;
        std::string payload;
        std::size_t entry;
        std::vector<std::string> raids;  // the uids asked for
        std::string message;             // the pop-up; "" when none
        std::vector<std::string> left;   // the stored list afterwards (enemy and ever-boss lists)
    } cases[] = {
        {List::Rank, "1[u9[Bob[5000]2[u3[Ann[4000]", 1, {"u3"}, "", {}},
        // A name that repeats: the first record of that name, whichever entry was clicked.
        {List::Rank, "1[u9[Bob[5000]2[u3[Bob[4000]", 1, {"u9"}, "", {}},
        {List::Rank, "1[u9[<b>Bo</b>[5]2[u3[<size=40>Big</size>[4]", 1, {"u3"}, "", {}},
        {List::Rank, "1[7[alice[10]", 0, {}, "NotAttackMe", {}},
        // Blanks at the ends of a name: the name read back is trimmed, the record's is not.
        {List::Rank, "1[u9[ Bob [5]", 0, {}, "", {}},
        {List::Enemy, "u1[Coren]u2[Coren]u3[Bramak]", 1, {"u1"}, "", {"u2[Coren", "u3[Bramak"}},
        {List::Enemy, "u1[<i>Zed</i>]", 0, {"u1"}, "", {}},
        // A name that holds the mark of the ever-boss texts.
        {List::EverFour, "u7[Decamero[+5[+1]u8[Ann[-120[+3]", 0, {"u7"}, "", {"u8[Ann[-120[+3"}},
        {List::EverFour, "[u7[Ann[-120[+3]u8[Bob[+1[+1]", 0, {"u7"}, "", {"u8[Bob[+1[+1"}},
        {List::Brother, "1[Dan[30[see you]2[Eve[0[]", 0, {}, "see you", {}},
        {List::Brother, "1[Dan[30[see you]2[Eve[0[]", 1, {}, "Inkey039", {}},
        {List::MyBoss, "u5[Zed[hi", 0, {"u5"}, "", {}},
    };
    for (const auto& c : cases) {
        SetUp();
        auto h = open();
        ASSERT_TRUE(h->ready());
        const std::string panel = panelOf(c.list);
        fetch(*h, c.list, c.payload);
        h->show(panel);
        const auto before = server_.received().size();
        ASSERT_TRUE(h->click(panel, c.entry)) << c.payload;
        EXPECT_FALSE(DataBase::GetInstance().isOpen);
        h->engine().runFrame();
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        EXPECT_EQ(raidsAskedFor(before), c.raids) << c.payload;
        if (c.message.empty()) {
            // A refused raid shows its code; nothing else may show a message.
            EXPECT_EQ(h->messageShown(panel) ? h->message(panel) : "",
                      c.raids.empty() ? "" : RefusalText("GameEarnMoney", "2"))
                << c.payload;
        } else {
            EXPECT_TRUE(h->messageShown(panel)) << c.payload;
            EXPECT_EQ(h->message(panel),
                      c.message.starts_with("Inkey") || c.message == "NotAttackMe" ? text(c.message)
                                                                                   : c.message)
                << c.payload;
        }
        if (c.list == List::Enemy) {
            EXPECT_EQ(DataBase::GetInstance().arrEnemyList, c.left) << c.payload;
        }
        if (c.list == List::EverFour) {
            EXPECT_EQ(DataBase::GetInstance().arrEverFour, c.left) << c.payload;
        }
    }
}

TEST_F(ListScreensTest, TheEverBossNameMarkFollowsTheDeviceLanguage) {
    for (const std::string language : {"ChineseSimplified", "Chinese", "English", "French"}) {
        SetUp();
        HomeHarness h(dir_, server_.base(), language);
        ASSERT_TRUE(h.ready());
        const bool chinese = language != "English" && language != "French";
        DataBase::GetInstance().arrEverFour = {"u7[来过者[+5[+1", "u8[Ann[-5[-1"};
        h.show("PLEverFourL");
        const auto texts = h.entryTexts("PLEverFourL");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(texts[1].starts_with(std::string("Ann ") + (chinese ? "来过" : "came")))
            << texts[1];
        const auto before = server_.received().size();
        ASSERT_TRUE(h.click("PLEverFourL", 0));
        ASSERT_TRUE(h.click("PLEverFourL", 1));
        ASSERT_TRUE(testing::runUntilAnswered(h.engine()));
        auto raids =
            raidsAskedFor(before);  // two requests under way at once: either may land first
        std::sort(raids.begin(), raids.end());
        EXPECT_EQ(raids, (std::vector<std::string>{"u7", "u8"})) << language;
    }
}

TEST_F(ListScreensTest, AChosenEnemyIsNotOfferedTwice) {
    auto h = open();
    ASSERT_TRUE(h->ready());
    fetch(*h, List::Enemy, "u1[Coren]u2[Bramak]");
    h->show("PLEnemyL");
    const auto before = server_.received().size();
    ASSERT_TRUE(h->click("PLEnemyL", 0));
    EXPECT_TRUE(DataBase::GetInstance().isGoing);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    EXPECT_FALSE(DataBase::GetInstance().isGoing);  // the refusal clears it
    // The entry stays on screen; its record is gone, so a second click asks nothing.
    DataBase::GetInstance().isOpen = true;
    ASSERT_TRUE(h->click("PLEnemyL", 0));
    EXPECT_FALSE(DataBase::GetInstance().isOpen);
    EXPECT_FALSE(DataBase::GetInstance().isGoing);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    EXPECT_EQ(raidsAskedFor(before), std::vector<std::string>{"u1"});
    EXPECT_EQ(h->entries("PLEnemyL").size(), 2u);
}

}  // namespace
}  // namespace tarn
