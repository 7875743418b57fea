// The advertising layer and its local network: notifications handed over to the main thread in
// order, loads that fill, fail or never answer, and videos that play on frame time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "platform/adverts/Adverts.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// The frame counts below follow from this step: 30 frames are half a second and 120 are two
// seconds.
constexpr float kFrame = 1.0f / 60.0f;

// The two lists grow together, so threads[i] is the thread on which events[i] was noted. Load and
// play listeners can share one journal, which then shows their events in a single order.
struct Journal {
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    void note(const std::string& e) {
        events.push_back(e);
        threads.push_back(std::this_thread::get_id());
    }
};

// The journal is borrowed and must outlive the listener. The video is set only by onLoaded, so a
// null pointer after a load means that nothing was filled.
struct LoadLog : RewardedVideoLoadListener {
    Journal* j;
    std::shared_ptr<RewardedVideo> video;
    explicit LoadLog(Journal* journal) : j(journal) {}
    void onError(int code, const std::string& message) override {
        j->note("error " + std::to_string(code) + " " + message);
    }
    void onLoaded(std::shared_ptr<RewardedVideo> v) override {
        j->note("loaded");
        // Keeps the video after the callback has returned, so that a test can show it later.
        video = std::move(v);
    }
    void onTemplateLoaded(std::shared_ptr<RewardedVideo>) override { j->note("template"); }
    void onCached() override { j->note("cached"); }
};

struct PlayLog : RewardedVideoListener {
    Journal* j;
    explicit PlayLog(Journal* journal) : j(journal) {}
    void onShown() override { j->note("shown"); }
    void onBarClicked() override { j->note("click"); }
    void onClosed() override { j->note("closed"); }
    void onVideoComplete() override { j->note("complete"); }
    void onVideoError() override { j->note("video error"); }
    void onRewardVerified(bool verified, int amount, const std::string& name) override {
        // std::to_string turns the bool into 1 or 0, so a verified reward of 10 blood reads
        // "verified 1 10 blood".
        j->note("verified " + std::to_string(verified) + " " + std::to_string(amount) + " " + name);
    }
};

// The reward name and amount set here come back through onRewardVerified, so changing them changes
// the expected event texts.
AdSlot rewardedSlot(std::string id = "945000001") {
    return AdSlot()
        .setCodeId(std::move(id))
        .setSupportDeepLink(true)
        .setRewardName("blood")
        .setRewardAmount(10)
        .setUserId("player")
        .setMediaExtra("media_extra")
        .setOrientation(AdOrientation::Horizontal);
}

void frames(AdNetwork& network, int count) {
    for (int i = 0; i < count; ++i) {
        network.advance(kFrame);
    }
}

// Posting is allowed from another thread, but running the notifications is left to the main
// thread. The order list is filled only by deliver(), so it shows both when and in what order they
// ran.
TEST(AdHandOverTest, NotificationsFromOtherThreadsArriveOnTheMainThreadInOrder) {
    AdHandOver handOver;
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::thread provider([&] {
        for (int i = 0; i < 100; ++i) {
            handOver.post([&, i] {
                order.push_back(i);
                ranOn.push_back(std::this_thread::get_id());
            });
        }
        // The call returns 0 and also leaves the queue as it was: all 100 notifications are still
        // pending after the join.
        EXPECT_EQ(handOver.deliver(), 0u);  // never run off the main thread
    });
    // Joining first means that all posts have been made and that the main thread can read the
    // results without a lock.
    provider.join();
    EXPECT_EQ(handOver.pending(), 100u);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(handOver.deliver(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[std::size_t(i)], i);
        EXPECT_EQ(ranOn[std::size_t(i)], std::this_thread::get_id());
    }
    // What a notification posts waits for the next delivery.
    handOver.post([&] { handOver.post([&] { order.push_back(-1); }); });
    // One delivery takes only what was queued when it began. The outer notification runs and
    // counts as 1, while the inner one waits, so the order list still has 100 entries.
    EXPECT_EQ(handOver.deliver(), 1u);
    EXPECT_EQ(order.size(), 100u);
    EXPECT_EQ(handOver.deliver(), 1u);
    EXPECT_EQ(order.back(), -1);
}

// An answer time of 0.5 s is 30 frames. After 29 frames nothing may have arrived; after 32, about
// 0.53 s, both events must be there. The spare frames allow for rounding and for the hand-over
// between threads.
TEST(AdNetworkTest, LoadAnswersFromTheProviderThreadReachListenersOnTheMainThread) {
    auto network = AdNetwork::create();
    network->config().answerSeconds = 0.5f;
    auto loader = network->createLoader();
    Journal journal;
    auto listener = std::make_shared<LoadLog>(&journal);
    loader->loadRewardedVideo(rewardedSlot(), listener);
    frames(*network, 29);
    EXPECT_TRUE(journal.events.empty());
    frames(*network, 3);
    ASSERT_EQ(journal.events, (std::vector<std::string>{"loaded", "cached"}));
    for (const auto id : journal.threads) {
        // The answers start on the provider's thread, so this fails if a listener is called there
        // directly.
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    ASSERT_TRUE(listener->video);
    EXPECT_EQ(listener->video->slot().rewardAmount, 10);
}

// In the last case the network is set to fill, yet the unknown slot still gets an error, so the
// fill setting does not override the slot check. A load without an answer stays counted as
// unanswered, whereas an error counts as an answer.
TEST(AdNetworkTest, LoadOutcomesByFill) {
    struct Case {
        AdFill fill;
        std::string slot;
        std::vector<std::string> events;
        std::size_t unanswered;
    };
    const Case cases[] = {
        {AdFill::Fill, "945000001", {"loaded", "cached"}, 0},
        {AdFill::Fail, "945000001", {"error 20001 no advert to show"}, 0},
        {AdFill::NoAnswer, "945000001", {}, 1},
        {AdFill::Fill, "123", {"error 40006 unknown advert slot '123'"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot + " fill " + std::to_string(int(c.fill)));
        LocalAdConfig config;
        config.rewardedFill = c.fill;
        // Restricts the known slots to one id, which is what makes "123" unknown.
        config.rewardedSlots = {"945000001"};
        auto network = AdNetwork::create(config);
        auto loader = network->createLoader();
        Journal journal;
        auto listener = std::make_shared<LoadLog>(&journal);
        loader->loadRewardedVideo(rewardedSlot(c.slot), listener);
        frames(*network, 600);  // ten seconds
        EXPECT_EQ(journal.events, c.events);
        EXPECT_EQ(network->unansweredLoads(), c.unanswered);
        // Only a fill leaves a video loaded; a silent load leaves nothing, for ever.
        EXPECT_EQ(listener->video != nullptr, c.events.size() == 2);
    }
}

// Three settings drive the frame counts: the answer comes at once, the video lasts 2 s and it
// closes by itself 0.5 s after its end.
TEST(AdNetworkTest, VideoPlaysOnFrameTimeAndClosingEarlyGivesNoCompletion) {
    LocalAdConfig config;
    config.answerSeconds = 0;
    config.videoSeconds = 2;
    config.closeSeconds = 0.5f;
    auto network = AdNetwork::create(config);
    auto loader = network->createLoader();
    Journal journal;
    auto load = std::make_shared<LoadLog>(&journal);
    loader->loadRewardedVideo(rewardedSlot(), load);
    frames(*network, 2);
    ASSERT_TRUE(load->video);
    load->video->setInteractionListener(std::make_shared<PlayLog>(&journal));
    // Drops "loaded" and "cached", so that the comparisons below see play events only.
    journal.events.clear();

    ASSERT_TRUE(load->video->show());
    EXPECT_FALSE(load->video->show());  // one video at a time
    frames(*network, 1);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"shown"}));
    // 120 frames since show() make two seconds, and the end must not have been reported yet. Two
    // more frames bring completion and then the reward.
    frames(*network, 119);
    EXPECT_EQ(journal.events.size(), 1u);
    frames(*network, 2);
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"shown", "complete", "verified 1 10 blood"}));
    // The half second before closing is 30 frames, and one more covers rounding.
    frames(*network, 31);
    EXPECT_EQ(journal.events.back(), "closed");
    EXPECT_FALSE(network->playingVideo());

    // Shown again and closed by the player before the end: no completion.
    journal.events.clear();
    ASSERT_TRUE(load->video->show());
    frames(*network, 30);
    EXPECT_EQ(network->raise("close"), "");
    // Runs well past the two seconds the video would have lasted, so a completion that still came
    // late would be caught.
    frames(*network, 200);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"shown", "closed"}));
    EXPECT_NE(network->raise("close"), "");  // nothing plays now
}

// The loader is dropped while its load is still open. The two seconds of frames that follow would
// bring any answer still on its way to the journal.
TEST(AdNetworkTest, DroppedLoaderHearsNothingMore) {
    auto network = AdNetwork::create();
    auto loader = network->createLoader();
    Journal journal;
    loader->loadRewardedVideo(rewardedSlot(), std::make_shared<LoadLog>(&journal));
    loader.reset();  // its owner went with its scene
    frames(*network, 120);
    EXPECT_TRUE(journal.events.empty());
}

// The engine is what advances the advert network here, not the test. With the time scale at 0 game
// time stands still, yet the video must still run to its end, or a paused game would wait for it
// for ever.
TEST(AdvertsTest, EngineDeliversOnFrameTimeWhileTheGameIsPaused) {
    Engine engine(tarn::testing::testOptions());
    tarn::testing::installWorldModules(engine);
    // A fixed frame length makes the frame counts independent of the machine: 40 frames are about
    // 0.67 s.
    engine.setFrameSeconds(kFrame);
    AdNetwork& network = Adverts::of(engine).network();
    // One second of video and no wait before closing take about 60 frames, so the 70 run below are
    // enough.
    network.config().videoSeconds = 1;
    network.config().closeSeconds = 0;
    auto loader = Adverts::of(engine).createLoader();
    Journal journal;
    auto load = std::make_shared<LoadLog>(&journal);
    loader->loadRewardedVideo(rewardedSlot(engine.settings().rewardedSlotId), load);
    engine.runFrames(40);
    ASSERT_TRUE(load->video);
    load->video->setInteractionListener(std::make_shared<PlayLog>(&journal));
    load->video->show();
    engine.setTimeScale(0);  // as the game does when the video shows
    const double gameTime = engine.time();
    engine.runFrames(70);
    EXPECT_EQ(engine.time(), gameTime);
    EXPECT_EQ(journal.events.back(), "closed");

    // A slot id that is not the settings' is refused.
    struct Refused : FullScreenVideoLoadListener {
        int code = 0;
        void onError(int c, const std::string&) override { code = c; }
    };
    auto refused = std::make_shared<Refused>();
    // The id is known as a rewarded slot but is used for a full-screen video here, and it gets the
    // same code as the unknown slot "123" above.
    loader->loadFullScreenVideo(AdSlot().setCodeId(engine.settings().rewardedSlotId), refused);
    engine.runFrames(2);
    EXPECT_EQ(refused->code, 40006);
    EXPECT_EQ(network.unansweredLoads(), 0u);
}

}  // namespace
}  // namespace tarn
