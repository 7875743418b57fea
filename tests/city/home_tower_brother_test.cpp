// The tower panel with the layout upload (towers placed through the panel's own button), and
// the collection of money from brothers, against a loopback server.

#include <gtest/gtest.h>

#include <cstdio>

#include "city_fixture.h"
#include "core/RefusalText.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::Received;
using testing::ServerReply;
using testing::text;
using Strings = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kOpenTowers = "/HomeCanvas/TowerButton";
constexpr const char* kBuild = "/HomeCanvas/panelTower/InitTowerButton";
constexpr const char* kDone = "/HomeCanvas/panelTower/ClosePanelTowerButton";
constexpr const char* kCollect = "/HomeCanvas/TributeButton";

std::string oneDecimal(float value) {
    char written[32];
    std::snprintf(written, sizeof written, "%.1f", static_cast<double>(value));
    return written;
}

class HomeTowerBrotherTest : public testing::CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        DataBase::GetInstance().meMoney = 1000;
    }
};

TEST_F(HomeTowerBrotherTest, ClosingThePanelUploadsTheWholeLayoutEachTime) {
    server_.answerPayload("1");
    DataBase& store = DataBase::GetInstance();
    store.meTowerInfo = "-5:Tower01(Clone):1.0:2.0:2.0]";
    auto h = open(server_.base());
    const std::string key = h->engine().settings().clientKey;

    // Nothing placed since login: nothing to send.
    h->click(kOpenTowers);
    EXPECT_TRUE(h->shown("/HomeCanvas/panelTower"));
    EXPECT_TRUE(store.isOpen);
    h->click(kDone);
    EXPECT_FALSE(h->shown("/HomeCanvas/panelTower"));
    EXPECT_FALSE(store.isOpen);
    h->engine().runFrames(5);
    EXPECT_TRUE(server_.received().empty());

    // One tower, six units in front of the player.
    Object& player = *h->engine().findPath("/Player");
    h->click(kOpenTowers);
    h->click(kBuild);
    ASSERT_EQ(store.arrayList.size(), 1u);
    const std::string placed = store.arrayList[0];
    const Vec3 spot = player.position() + player.forward() * 6.0f;
    EXPECT_NE(
        placed.find(":Tower01(Clone):" + oneDecimal(spot.x) + ":2.0:" + oneDecimal(spot.z) + "]"),
        std::string::npos)
        << placed;
    EXPECT_EQ(store.meMoney, 800);
    h->click(kDone);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    ASSERT_EQ(sent("GameHanYiSe").size(), 1u);
    EXPECT_EQ(sent("GameHanYiSe")[0].fields, (Fields{{"Basa", store.meTowerInfo + placed},
                                                     {"zhale", "800"},
                                                     {"hanyise", "alice"},
                                                     {"jintaixi", "pw1"},
                                                     {"hanjiang", key}}));
    // Accepted: a short confirmation, nothing more.
    EXPECT_TRUE(h->popUpShown());
    EXPECT_EQ(h->popUp(), text("UploadDone"));

    // A second tower in a later opening; both go again, the login layout first.
    player.setPosition(player.position() - player.forward() * 10.0f);
    h->click(kOpenTowers);
    h->click(kBuild);
    ASSERT_EQ(store.arrayList.size(), 2u);
    h->click(kDone);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    ASSERT_EQ(sent("GameHanYiSe").size(), 2u);
    EXPECT_EQ(sent("GameHanYiSe")[1].field("Basa"),
              store.meTowerInfo + placed + store.arrayList[1]);
    EXPECT_EQ(sent("GameHanYiSe")[1].field("zhale"), "600");
    // The upload changes neither the login layout nor the placed records.
    EXPECT_EQ(store.meTowerInfo, "-5:Tower01(Clone):1.0:2.0:2.0]");
    EXPECT_EQ(store.arrayList.size(), 2u);

    // With nothing new placed, every closing still sends the whole layout.
    h->click(kOpenTowers);
    h->click(kDone);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    ASSERT_EQ(sent("GameHanYiSe").size(), 3u);
    EXPECT_EQ(sent("GameHanYiSe")[2].field("Basa"), sent("GameHanYiSe")[1].field("Basa"));
}

TEST_F(HomeTowerBrotherTest, UploadRepliesAndAnEmptyLoginLayout) {
    GameServer failing;
    failing.answer([](const Received&) { return ServerReply{500, testing::replyXml("")}; });
    const std::string refusing = testing::refusingBase();
    const struct {
        std::string base;  // "" for the answering server
        std::string payload;
        std::string key;  // "" when nothing is shown
        std::string code;
    } cases[] = {
        {"", "10", "Inkey006", "10"},
        {"", "", "UploadDone", ""},   // accepted: a short confirmation
        {"", "2", "UploadDone", ""},  // only "10" is refused
        {failing.base(), "", "Inkey005", ""},
        {refusing, "", "InKey004", ""},
    };
    for (const auto& c : cases) {
        SetUp();
        DataBase& store = DataBase::GetInstance();
        store.arrayList = {"", "-9:Tower01(Clone):3.0:2.0:4.0]", ""};  // empty entries skipped
        server_.answerPayload(c.payload);
        const std::size_t before = sent("GameHanYiSe").size();
        auto h = open(c.base.empty() ? server_.base() : c.base);
        h->click(kOpenTowers);
        h->click(kDone);
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const std::string what = c.base + " '" + c.payload + "'";
        if (c.base.empty()) {
            ASSERT_EQ(sent("GameHanYiSe").size(), before + 1) << what;
            EXPECT_EQ(sent("GameHanYiSe").back().field("Basa"), "-9:Tower01(Clone):3.0:2.0:4.0]");
        }
        EXPECT_EQ(h->popUpShown(), !c.key.empty()) << what;
        if (!c.key.empty()) {
            // A refusal has the code's meaning after it.
            EXPECT_EQ(h->popUp(), c.code.empty() ? text(c.key) : RefusalText("GameHanYiSe", c.code))
                << what;
        }
        EXPECT_EQ(store.meTowerInfo, "") << what;
        EXPECT_EQ(store.arrayList.size(), 3u) << what;
        EXPECT_EQ(store.meMoney, 1000) << what;
    }
}

// Texts and numbers as a message joins them: "#Key" stands for text(Key).
std::string compose(const Strings& pieces) {
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece.starts_with('#') ? text(piece.substr(1)) : piece;
    }
    return joined;
}

TEST_F(HomeTowerBrotherTest, BrotherMoneyReplies) {
    GameServer failing;
    failing.answer([](const Received&) { return ServerReply{503, "busy"}; });
    const struct {
        std::string base;  // "" for the answering server
        std::string payload;
        Strings closable;   // the summary, none when empty
        Strings popUp;      // the pop-up, none when empty
        std::int32_t gold;  // after the reply
    } cases[] = {
        {"", "0:120", {"#Inkey025", "120", "#Inkey026"}, {}, 620},
        {"",
         "30:120",
         {"#Inkey025", ":150", "#Inkey027", "120", "#Inkey028", ":30", "#Inkey029"},
         {},
         620},
        // The total wraps as the game's 32-bit sums do; the amounts are written as received.
        {"",
         "2147483647:1",
         {"#Inkey025", ":-2147483648", "#Inkey027", "1", "#Inkey028", ":2147483647", "#Inkey029"},
         {},
         501},
        {"", "3", {}, {"#Inkey024"}, 500},
        {"", "10", {}, {"#Inkey006", "10", "#CodeGameBaiRen10"}, 500},
        {"", "2", {}, {"#Inkey006", "2", "#CodeGameBaiRen2"}, 500},
        // Not two amounts: nothing is credited and the collection may be asked again.
        {"", "", {}, {"#Inkey005"}, 500},
        {"", "12", {}, {"#Inkey005"}, 500},
        {"", "x:120", {}, {"#Inkey005"}, 500},
        {failing.base(), "", {}, {"#Inkey005"}, 500},
        {testing::refusingBase(), "", {}, {"#InKey004"}, 500},
    };
    for (const auto& c : cases) {
        SetUp();
        DataBase& store = DataBase::GetInstance();
        store.meMoney = 500;
        server_.answerPayload(c.payload);
        const std::size_t before = sent("GameBaiRen").size();
        auto h = open(c.base.empty() ? server_.base() : c.base);
        h->click(kCollect);
        EXPECT_TRUE(h->waitBarShown());
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const std::string what = c.base + " '" + c.payload + "'";
        if (c.base.empty()) {
            ASSERT_EQ(sent("GameBaiRen").size(), before + 1) << what;
        }
        EXPECT_FALSE(h->waitBarShown()) << what;
        EXPECT_EQ(h->canvas()->currentSlider, 100) << what;
        EXPECT_EQ(h->closableShown(), !c.closable.empty()) << what;
        EXPECT_EQ(h->popUpShown(), !c.popUp.empty()) << what;
        if (!c.closable.empty()) {
            EXPECT_EQ(h->closable(), compose(c.closable)) << what;
        }
        if (!c.popUp.empty()) {
            EXPECT_EQ(h->popUp(), compose(c.popUp)) << what;
        }
        EXPECT_EQ(store.meMoney, c.gold) << what;
        const bool collected = !c.closable.empty();
        EXPECT_EQ(store.isGetBrother, collected) << what;
        EXPECT_EQ(h->counter("GoldIn"), std::to_string(c.gold)) << what;
        EXPECT_EQ(h->engine().audio().takePlayed(), collected ? Strings{"coinBrother"} : Strings{})
            << what;
        EXPECT_FALSE(store.isOpen) << what;  // the summary sets no open-panel flag
    }
}

TEST_F(HomeTowerBrotherTest, OneCollectionPerStay) {
    server_.answerPayload("0:120");
    DataBase& store = DataBase::GetInstance();
    store.meUID = "u1";
    store.meMoney = 500;
    auto h = open(server_.base());
    h->click(kCollect);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    // A player without a boss sends an empty id between the separators.
    ASSERT_EQ(sent("GameBaiRen").size(), 1u);
    EXPECT_EQ(sent("GameBaiRen")[0].fields, (Fields{{"tawani", "alice"},
                                                    {"yibu", "pw1"},
                                                    {"TaiXi", "u1[[500"},
                                                    {"NiuDun", h->engine().settings().clientKey}}));
    EXPECT_EQ(store.meMoney, 620);
    h->click("/HomeCanvas/broMessage/CloseMessageBrButton");
    EXPECT_FALSE(h->closableShown());

    h->click(kCollect);
    EXPECT_FALSE(h->waitBarShown());
    EXPECT_EQ(h->popUp(), text("Inkey023"));
    h->engine().runFrames(5);
    EXPECT_EQ(sent("GameBaiRen").size(), 1u);
    EXPECT_EQ(store.meMoney, 620);

    // The next stay in the city, here after a reload, may collect again; with a boss the id
    // goes in the middle.
    store.meBossID = "b9";
    const std::uint32_t generation = h->engine().scenes().generation();
    h->click("/HomeCanvas/HomeButton");
    ASSERT_TRUE(testing::runUntil(h->engine(),
                                  [&] { return h->engine().scenes().generation() != generation; }));
    h->engine().runFrame();  // the new scene starts
    EXPECT_FALSE(store.isGetBrother);
    h->click(kCollect);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    ASSERT_EQ(sent("GameBaiRen").size(), 2u);
    EXPECT_EQ(sent("GameBaiRen")[1].field("TaiXi"), "u1[b9[620");
    EXPECT_EQ(store.meMoney, 740);
}

}  // namespace
}  // namespace tarn
