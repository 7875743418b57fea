// The rewarded video: preload at scene start, show on request, the grant of 10 blood and 300
// gold at the end of a video with its report to a loopback server, the announcement and label
// refresh at its close, the next preload, and notifications that arrive from other threads.

#include <gtest/gtest.h>

#include <thread>

#include "city_fixture.h"

namespace tarn {
namespace {

using testing::CityAssets;
using testing::CityHarness;
using testing::payloadReply;
using testing::Received;
using testing::ServerReply;
using testing::text;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kWatch = "/HomeCanvas/VideoButton";

class AdwordTest : public testing::CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        DataBase& store = DataBase::GetInstance();
        store.meBlood = 3;
        store.meMoney = 500;
        store.isOneOnly = true;
    }
    // The game's home city, or else a stand-in scene of tests/city/assets.
    std::unique_ptr<CityHarness> open(const std::string& scene = "PlayerIn") {
        if (scene == "PlayerIn") {
            return CityTest::open(server_.base());
        }
        auto harness = std::make_unique<CityHarness>(assets_.path(), server_.base(), scene);
        EXPECT_TRUE(harness->ready());
        return harness;
    }
    // Runs frames until the controller holds a video (the local network answers after 0.5 s).
    static bool loaded(CityHarness& h) {
        return testing::runUntil(h.engine(), [&] { return h.adword()->rewardAd != nullptr; });
    }
    std::vector<Received> reports() { return sent("GameSufeiMasuo"); }

    CityAssets assets_;
};

TEST_F(AdwordTest, AskingBeforeTheFirstVideoHasLoaded) {
    auto h = open();
    EXPECT_EQ(h->adverts().loadsRequested(), 1);  // asked for when the scene started
    h->click(kWatch);
    EXPECT_TRUE(h->popUpShown());
    EXPECT_EQ(h->popUp(), text("Inkey042"));
    EXPECT_EQ(h->adverts().videosShown(), 0);
    EXPECT_EQ(h->adverts().loadsRequested(), 1);  // asking asks the network for nothing

    ASSERT_TRUE(loaded(*h));
    const AdSlot& slot = h->adword()->rewardAd->slot();
    EXPECT_EQ(slot.codeId, h->engine().settings().rewardedSlotId);
    EXPECT_TRUE(slot.supportDeepLink);
    EXPECT_EQ(slot.rewardName, "血条");
    EXPECT_EQ(slot.rewardAmount, 10);
    EXPECT_EQ(slot.userId, "alice");
    EXPECT_EQ(slot.mediaExtra, "media_extra");
    EXPECT_EQ(slot.orientation, AdOrientation::Horizontal);
}

TEST_F(AdwordTest, WatchedToTheEndGrantsReportsAndAnnouncesOnClose) {
    const ServerReply replies[] = {payloadReply("1"), payloadReply("10"), {500, "down"}};
    for (const ServerReply& reply : replies) {
        SetUp();
        server_.answer([reply](const Received&) { return reply; });
        const std::size_t before = reports().size();
        auto h = open();
        DataBase& store = DataBase::GetInstance();
        // The player closes the video himself, once the report has had its answer: frames are
        // cheap, and the loopback reply takes longer than the network's own second.
        h->adverts().config().closeSeconds = -1;
        ASSERT_TRUE(loaded(*h));
        h->click(kWatch);
        h->engine().runFrame();  // the shown notice arrives
        EXPECT_EQ(h->engine().timeScale(), 0.0f);
        EXPECT_EQ(store.meBlood, 3);

        ASSERT_TRUE(testing::runUntil(h->engine(), [&] { return store.meBlood != 3; }));
        EXPECT_EQ(store.meBlood, 13);
        EXPECT_EQ(store.meMoney, 800);
        EXPECT_FALSE(store.isOneOnly);
        EXPECT_EQ(h->engine().timeScale(), 0.0f);  // still playing
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        ASSERT_EQ(reports().size(), before + 1);
        EXPECT_EQ(reports().back().fields, (Fields{{"lanpade", "alice"},
                                                   {"fabu", "pw1"},
                                                   {"TaiXi", "13[800"},
                                                   {"NiuDun", h->engine().settings().clientKey}}));
        // Whatever the server said: nothing shown, nothing changed, the labels wait for the close.
        EXPECT_FALSE(h->popUpShown()) << reply.body;
        EXPECT_EQ(store.meBlood, 13);
        EXPECT_EQ(store.meMoney, 800);
        EXPECT_EQ(h->counter("GoldIn"), "500");
        EXPECT_EQ(h->counter("BloodIN"), "3");

        EXPECT_EQ(h->adverts().raise("close"), "");
        h->engine().runFrame();
        ASSERT_TRUE(h->popUpShown());
        EXPECT_EQ(h->popUp(), text("Inkey041"));
        EXPECT_EQ(h->engine().timeScale(), 1.0f);
        EXPECT_EQ(h->counter("GoldIn"), "800");
        EXPECT_EQ(h->counter("BloodIN"), "13");
        EXPECT_EQ(h->adword()->rewardAd, nullptr);
        EXPECT_EQ(h->adverts().loadsRequested(), 2);  // the next one, at once
        h->engine().runFrames(90);
        EXPECT_FALSE(h->popUpShown());
        ASSERT_TRUE(loaded(*h));
        EXPECT_EQ(store.meBlood, 13);  // one grant per video
        EXPECT_EQ(reports().size(), before + 1);
    }
}

TEST_F(AdwordTest, ClosedBeforeTheEndGrantsNothing) {
    auto h = open();
    DataBase& store = DataBase::GetInstance();
    ASSERT_TRUE(loaded(*h));
    h->click(kWatch);
    h->engine().runFrames(60);
    EXPECT_EQ(h->adverts().raise("close"), "");
    h->engine().runFrame();
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
    EXPECT_EQ(h->adword()->rewardAd, nullptr);
    EXPECT_EQ(h->adverts().loadsRequested(), 2);
    h->engine().runFrames(60);
    EXPECT_EQ(store.meBlood, 3);
    EXPECT_EQ(store.meMoney, 500);
    EXPECT_TRUE(store.isOneOnly);
    EXPECT_FALSE(h->popUpShown());
    EXPECT_EQ(h->counter("GoldIn"), "500");
    EXPECT_EQ(h->counter("BloodIN"), "3");
    EXPECT_TRUE(reports().empty());
}

TEST_F(AdwordTest, AVideoErrorResumesTimeAndKeepsTheVideo) {
    auto h = open();
    ASSERT_TRUE(loaded(*h));
    const std::shared_ptr<RewardedVideo> video = h->adword()->rewardAd;
    h->click(kWatch);
    h->engine().runFrame();
    ASSERT_EQ(h->engine().timeScale(), 0.0f);
    EXPECT_EQ(h->adverts().raise("error"), "");
    h->engine().runFrame();
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
    EXPECT_EQ(h->adword()->rewardAd, video);
    EXPECT_EQ(h->adverts().loadsRequested(), 1);
    h->click(kWatch);  // the same video again
    EXPECT_EQ(h->adverts().videosShown(), 2);
    EXPECT_EQ(h->adverts().playingVideo(), video);
}

TEST_F(AdwordTest, LoadsThatGiveNoPlayableVideo) {
    const struct {
        AdFill fill;
        bool templateForm;
    } cases[] = {{AdFill::Fail, false}, {AdFill::Fill, true}};
    for (const auto& c : cases) {
        SetUp();
        auto h = open();
        h->adverts().config().rewardedFill = c.fill;
        h->adverts().config().templateForm = c.templateForm;
        h->engine().runFrames(120);  // answered after 0.5 s; nothing retries
        EXPECT_EQ(h->adword()->rewardAd, nullptr);
        EXPECT_EQ(h->adverts().unansweredLoads(), 0u);
        EXPECT_EQ(h->adverts().loadsRequested(), 1);
        h->click(kWatch);
        EXPECT_EQ(h->popUp(), text("Inkey042"));
        EXPECT_EQ(h->adverts().videosShown(), 0);
    }
}

TEST_F(AdwordTest, NotificationsFromAnotherThreadRunAtTheNextFrame) {
    auto h = open();
    DataBase& store = DataBase::GetInstance();
    ASSERT_TRUE(loaded(*h));
    const std::shared_ptr<RewardedVideoListener> listener = h->adword()->rewardAd->listener();
    ASSERT_NE(listener, nullptr);
    std::thread([&] {
        listener->onShown();
        listener->onVideoComplete();
        listener->onRewardVerified(true, 10, "血条");
    }).join();
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
    EXPECT_EQ(store.meBlood, 3);
    EXPECT_EQ(store.meMoney, 500);
    EXPECT_TRUE(store.isOneOnly);
    h->engine().runFrame();
    EXPECT_EQ(h->engine().timeScale(), 0.0f);
    EXPECT_EQ(store.meBlood, 13);
    EXPECT_EQ(store.meMoney, 800);
    EXPECT_FALSE(store.isOneOnly);

    std::thread([&] { listener->onClosed(); }).join();
    EXPECT_FALSE(h->popUpShown());
    EXPECT_NE(h->adword()->rewardAd, nullptr);
    h->engine().runFrame();
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
    EXPECT_EQ(h->popUp(), text("Inkey041"));
    EXPECT_EQ(h->counter("BloodIN"), "13");
    EXPECT_EQ(h->adword()->rewardAd, nullptr);
    EXPECT_EQ(h->adverts().loadsRequested(), 2);
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].field("TaiXi"), "13[800");
}

// A scene load under way keeps counting while a video plays, so the player may be gone from the
// city before the video ends; the next scene must not stay frozen.
TEST_F(AdwordTest, LeavingTheCityWhileAVideoPlaysGivesGameTimeBack) {
    auto h = open();
    h->adverts().config().closeSeconds = -1;
    ASSERT_TRUE(loaded(*h));
    const std::uint32_t generation = h->engine().scenes().generation();
    h->click("/HomeCanvas/HomeButton");
    h->click(kWatch);
    h->engine().runFrame();
    ASSERT_EQ(h->engine().timeScale(), 0.0f);
    ASSERT_TRUE(testing::runUntil(h->engine(),
                                  [&] { return h->engine().scenes().generation() != generation; }));
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
    h->engine().runFrames(2);
    EXPECT_EQ(h->scene(), "PlayerIn");
    EXPECT_EQ(h->engine().timeScale(), 1.0f);
}

TEST_F(AdwordTest, InARaidTheGrantRevivesAndNoHomeLabelIsTouched) {
    DataBase& store = DataBase::GetInstance();
    store.meBlood = 0;  // out of blood, the defeat already handled
    auto h = open("PlayerOut");
    ASSERT_TRUE(loaded(*h));
    h->click("/RaidStandIn/VideoButton");
    h->engine().runFrame();
    EXPECT_EQ(h->adverts().raise("complete"), "");
    h->engine().runFrame();
    EXPECT_EQ(store.meBlood, 10);
    EXPECT_EQ(store.meMoney, 800);
    EXPECT_FALSE(store.isOneOnly);  // the raid's death check brings the raider back
    EXPECT_EQ(h->adverts().raise("close"), "");
    h->engine().runFrame();
    EXPECT_TRUE(h->shown("/RaidStandIn/netMessage"));
    EXPECT_EQ(h->textAt("/RaidStandIn/netMessage"), text("Inkey041"));
    EXPECT_EQ(h->counter("GoldIn"), "-");
    EXPECT_EQ(h->counter("BloodIN"), "-");
    EXPECT_EQ(h->adverts().loadsRequested(), 2);
}

}  // namespace
}  // namespace tarn
