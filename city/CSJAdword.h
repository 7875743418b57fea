#pragma once

// CSJAdword: the rewarded video. It preloads one video when its scene starts, shows it on
// request, grants 10 blood and 300 gold when a video has been watched to its end (and tells the
// server the new totals), announces the reward and refreshes the home city's labels when that
// video is closed, and preloads the next video after every close. Clearing isOneOnly with the
// grant lets a raid whose raider ran out of blood bring him back.
//
// Advert notifications change game time, the store and labels, so each is run on the main
// thread: one raised on another thread is handed over and runs at the next frame.

#include <memory>
#include <string>

#include "platform/adverts/Adverts.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"

namespace tarn {

class CSJAdword : public Component {
  public:
    std::string strSceneName;  // the active scene when the controller started
    std::shared_ptr<AdLoader> adNative;
    std::shared_ptr<RewardedVideo> rewardAd;  // the video ready to be shown, if any
    Ref<Object> netMessage;

    static constexpr double kMessageSeconds = 1.5;
    static constexpr const char* kRewardName = "血条";
    static constexpr int kRewardAmount = 10;
    static constexpr const char* kMediaExtra = "media_extra";
    static constexpr std::int32_t kBloodGranted = 10;
    static constexpr std::int32_t kGoldGranted = 300;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void destroyed() override;

    // Asks for a rewarded video unless one is held.
    void LoadRewardAd();
    // Control handler: plays the held video, or says that none is ready.
    void ShowRewardAd();
    // Drops the held video.
    void DisposeAds();
    // The advert loader, made on first use.
    const std::shared_ptr<AdLoader>& AdNative();

    // The outcome of one load request.
    class RewardVideoAdListener : public RewardedVideoLoadListener,
                                  public std::enable_shared_from_this<RewardVideoAdListener> {
      public:
        explicit RewardVideoAdListener(CSJAdword& controller);
        void onError(int code, const std::string& message) override;
        void onLoaded(std::shared_ptr<RewardedVideo> video) override;
        void onTemplateLoaded(std::shared_ptr<RewardedVideo> video) override;
        void onCached() override;

        Ref<CSJAdword> example;

      private:
        std::weak_ptr<AdNetwork> network_;
    };

    // The playback of one loaded video.
    class RewardAdInteractionListener
        : public RewardedVideoListener,
          public std::enable_shared_from_this<RewardAdInteractionListener> {
      public:
        explicit RewardAdInteractionListener(CSJAdword& controller);
        void onShown() override;
        void onBarClicked() override;
        void onClosed() override;
        void onVideoComplete() override;
        void onVideoError() override;
        void onRewardVerified(bool verified, int amount, const std::string& name) override;

        Ref<CSJAdword> example;
        bool isReward = false;  // watched to the end, reward not yet announced

      private:
        // The RewardedVideo endpoint with the totals after the grant; its reply is not looked at.
        static Routine UpdateBloodByWatchTV(Engine& engine);

        std::weak_ptr<AdNetwork> network_;
    };

  private:
    Routine ALLMessageShow(std::string strMessage);

    // A video of this controller stopped game time and has not yet given it back.
    bool timeStopped_ = false;
};

}  // namespace tarn
