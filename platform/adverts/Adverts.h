#pragma once

// The advertising layer: what a client asks of a video-advert provider (create a loader,
// describe a slot, load a rewarded or a full-screen video, attach a playback listener, show),
// and a local network that stands in for the provider: it fills, fails or never answers a load,
// and plays a video for a set time of frame time (a time scale of 0 does not stop it).
//
// Every notification reaches its listener on the main thread, through a hand-over queue that
// any thread may post to; the queue is drained once per frame, in posting order. Notifications
// raised during a frame arrive at the next one. Destroying a loader drops what is still owed
// to its listeners.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/scene/System.h"

namespace tarn {

class Engine;

// The adverts module: the Adverts system and its local network.
void installAdverts(Engine& engine);

enum class AdOrientation { Vertical, Horizontal };

// The description of one request for an advert slot.
struct AdSlot {
    std::string codeId;  // the slot id, from the settings
    bool supportDeepLink = false;
    int imageWidth = 0;
    int imageHeight = 0;
    std::string rewardName;
    int rewardAmount = 0;
    std::string userId;
    std::string mediaExtra;
    AdOrientation orientation = AdOrientation::Vertical;

    AdSlot& setCodeId(std::string id) {
        codeId = std::move(id);
        return *this;
    }
    AdSlot& setSupportDeepLink(bool allowed) {
        supportDeepLink = allowed;
        return *this;
    }
    AdSlot& setImageAcceptedSize(int width, int height) {
        imageWidth = width;
        imageHeight = height;
        return *this;
    }
    AdSlot& setRewardName(std::string name) {
        rewardName = std::move(name);
        return *this;
    }
    AdSlot& setRewardAmount(int amount) {
        rewardAmount = amount;
        return *this;
    }
    AdSlot& setUserId(std::string id) {
        userId = std::move(id);
        return *this;
    }
    AdSlot& setMediaExtra(std::string extra) {
        mediaExtra = std::move(extra);
        return *this;
    }
    AdSlot& setOrientation(AdOrientation o) {
        orientation = o;
        return *this;
    }
};

class RewardedVideo;
class FullScreenVideo;

// Outcome of one rewarded-video load: exactly one of error, loaded or template-loaded; possibly a
// cached notice after a load.
class RewardedVideoLoadListener {
  public:
    virtual ~RewardedVideoLoadListener() = default;
    virtual void onError(int code, const std::string& message) { (void)code, (void)message; }
    virtual void onLoaded(std::shared_ptr<RewardedVideo> video) { (void)video; }
    virtual void onTemplateLoaded(std::shared_ptr<RewardedVideo> video) { (void)video; }
    virtual void onCached() {}
};

// Playback of one rewarded video.
class RewardedVideoListener {
  public:
    virtual ~RewardedVideoListener() = default;
    virtual void onShown() {}
    virtual void onBarClicked() {}
    virtual void onClosed() {}
    virtual void onVideoComplete() {}
    virtual void onVideoError() {}
    virtual void onRewardVerified(bool verified, int amount, const std::string& name) {
        (void)verified, (void)amount, (void)name;
    }
};

class FullScreenVideoLoadListener {
  public:
    virtual ~FullScreenVideoLoadListener() = default;
    virtual void onError(int code, const std::string& message) { (void)code, (void)message; }
    virtual void onLoaded(std::shared_ptr<FullScreenVideo> video) { (void)video; }
    virtual void onCached() {}
};

class FullScreenVideoListener {
  public:
    virtual ~FullScreenVideoListener() = default;
    virtual void onShown() {}
    virtual void onBarClicked() {}
    virtual void onClosed() {}
    virtual void onVideoComplete() {}
    virtual void onSkipped() {}
    virtual void onVideoError() {}
};

// The queue that hands notifications over to the main thread.
class AdHandOver {
  public:
    // The thread that constructs it is the main thread.
    AdHandOver() : main_(std::this_thread::get_id()) {}
    void post(std::function<void()> notification);
    // Runs what was posted so far, in order; notifications posted while it runs wait for the next
    // call. Does nothing off the main thread. Returns how many ran.
    std::size_t deliver();
    std::size_t pending() const;
    bool onMainThread() const { return std::this_thread::get_id() == main_; }

  private:
    std::thread::id main_;
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
};

enum class AdFill {
    Fill,      // the load succeeds
    Fail,      // the load fails with an error
    NoAnswer,  // the load is never answered
};

struct LocalAdConfig {
    AdFill rewardedFill = AdFill::Fill;
    AdFill fullScreenFill = AdFill::Fill;
    float answerSeconds = 0.5f;        // frame time from a load to its answer
    float videoSeconds = 15.0f;        // playing time to the video-complete notice
    float closeSeconds = 1.0f;         // then to the closed notice; below 0: only `close` closes
    float skipAfterSeconds = 5.0f;     // a full-screen video may be skipped after this long
    bool answerOnWorkerThread = true;  // answers come from another thread, as a provider's do
    bool templateForm = false;         // rewarded loads answer in the template form
    bool cachedNotice = true;
    int failCode = 20001;
    std::string failMessage = "no advert to show";
    // Slot ids this account has; a load for another slot fails. Empty: any id.
    std::vector<std::string> rewardedSlots;
    std::vector<std::string> fullScreenSlots;
};

class AdNetwork;

// The playing video as a player sees it, for a stand-in player to draw.
struct AdPlayback {
    bool playing = false;
    bool rewarded = false;   // else full-screen
    std::string slotId;      // the slot's code
    std::string rewardName;  // rewarded videos: what the slot grants
    float secondsLeft = 0;   // to the end of the video; 0 once it has ended
    bool completed = false;
    // What the player may do now: a full-screen video may be skipped after a few seconds; a
    // rewarded one closed at any time (before its end without the reward); a full-screen one
    // closed once it has ended.
    bool canSkip = false;
    bool canClose = false;
};

class AdVideo : public std::enable_shared_from_this<AdVideo> {
  public:
    enum class Kind { Rewarded, FullScreen };
    virtual ~AdVideo() = default;
    Kind kind() const { return kind_; }
    const AdSlot& slot() const { return slot_; }
    // Plays the video over the scene; false when another video is playing or its loader is gone.
    bool show();
    bool playing() const;

  protected:
    AdVideo(Kind kind, AdSlot slot, std::weak_ptr<AdNetwork> network, std::weak_ptr<void> loader)
        : kind_(kind),
          slot_(std::move(slot)),
          network_(std::move(network)),
          loader_(std::move(loader)) {}

  private:
    friend class AdNetwork;
    Kind kind_;
    AdSlot slot_;
    std::weak_ptr<AdNetwork> network_;
    std::weak_ptr<void> loader_;
};

class RewardedVideo : public AdVideo {
  public:
    RewardedVideo(AdSlot slot, std::weak_ptr<AdNetwork> network, std::weak_ptr<void> loader)
        : AdVideo(Kind::Rewarded, std::move(slot), std::move(network), std::move(loader)) {}
    void setInteractionListener(std::shared_ptr<RewardedVideoListener> listener) {
        listener_ = std::move(listener);
    }
    const std::shared_ptr<RewardedVideoListener>& listener() const { return listener_; }

  private:
    std::shared_ptr<RewardedVideoListener> listener_;
};

class FullScreenVideo : public AdVideo {
  public:
    FullScreenVideo(AdSlot slot, std::weak_ptr<AdNetwork> network, std::weak_ptr<void> loader)
        : AdVideo(Kind::FullScreen, std::move(slot), std::move(network), std::move(loader)) {}
    void setInteractionListener(std::shared_ptr<FullScreenVideoListener> listener) {
        listener_ = std::move(listener);
    }
    const std::shared_ptr<FullScreenVideoListener>& listener() const { return listener_; }

  private:
    std::shared_ptr<FullScreenVideoListener> listener_;
};

// What a script holds to request adverts.
class AdLoader {
  public:
    void loadRewardedVideo(const AdSlot& slot, std::shared_ptr<RewardedVideoLoadListener> listener);
    void loadFullScreenVideo(const AdSlot& slot,
                             std::shared_ptr<FullScreenVideoLoadListener> listener);

  private:
    friend class AdNetwork;
    explicit AdLoader(std::weak_ptr<AdNetwork> network)
        : network_(std::move(network)), token_(std::make_shared<int>(0)) {}
    std::weak_ptr<AdNetwork> network_;
    std::shared_ptr<void> token_;  // listeners are owed notifications while it lives
};

// The local stand-in for an advert provider.
class AdNetwork : public std::enable_shared_from_this<AdNetwork> {
  public:
    static std::shared_ptr<AdNetwork> create(LocalAdConfig config = {});
    ~AdNetwork();
    AdNetwork(const AdNetwork&) = delete;
    AdNetwork& operator=(const AdNetwork&) = delete;

    std::shared_ptr<AdLoader> createLoader();
    LocalAdConfig& config() { return config_; }
    AdHandOver& handOver() { return handOver_; }

    // One frame, on the main thread: delivers what was raised before, then lets `seconds` of
    // frame time pass for pending loads and the playing video.
    void advance(float seconds);

    // Events as a person or a network would cause them (the driver's `ad` command):
    //   close, complete, skip, error, click: on the playing video;
    //   loaded, failed [CODE [MESSAGE]]: answer the oldest unanswered load now.
    // Returns an error text, or "" when the event was raised.
    std::string raise(const std::string& event, const std::vector<std::string>& args = {});

    AdPlayback playback() const;

    std::size_t unansweredLoads() const { return loads_.size(); }
    std::shared_ptr<AdVideo> playingVideo() const { return playing_; }
    int loadsRequested() const { return loadsRequested_; }
    int videosShown() const { return videosShown_; }

  private:
    friend class AdLoader;
    friend class AdVideo;
    explicit AdNetwork(LocalAdConfig config) : config_(std::move(config)) {}

    struct Load {
        AdVideo::Kind kind;
        AdSlot slot;
        std::shared_ptr<RewardedVideoLoadListener> rewarded;
        std::shared_ptr<FullScreenVideoLoadListener> fullScreen;
        std::weak_ptr<void> loader;
        float due;
        bool silent;
    };
    void requestLoad(Load load);
    void answer(const Load& load, bool fill, int code, const std::string& message);
    bool startShow(AdVideo& video);
    void post(std::weak_ptr<void> owner, std::function<void()> notification);
    void shown(AdVideo& video);
    void completed(AdVideo& video);
    void closed(AdVideo& video);
    void joinWorkers();

    LocalAdConfig config_;
    AdHandOver handOver_;
    std::vector<Load> loads_;
    float now_ = 0;
    std::shared_ptr<AdVideo> playing_;
    float playStarted_ = 0;
    bool playCompleted_ = false;
    int loadsRequested_ = 0;
    int videosShown_ = 0;
    std::vector<std::thread> workers_;
};

// The engine's advertising service: one local network, advanced every frame by frame time.
class Adverts : public System {
  public:
    explicit Adverts(Engine& engine);
    // The engine's service (added on first use when the engine has none). Slot ids the
    // network knows come from the settings.
    static Adverts& of(Engine& engine);

    std::shared_ptr<AdLoader> createLoader() { return network_->createLoader(); }
    AdNetwork& network() { return *network_; }
    void frame(float deltaTime) override;

  private:
    Engine& engine_;
    std::shared_ptr<AdNetwork> network_;
};

}  // namespace tarn
