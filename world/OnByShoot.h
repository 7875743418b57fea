#pragma once

// OnByShoot: on the raider's body in the raid scenes. Enemy projectiles wear his health down,
// a unit of blood refills it, and without blood he dies (the raid's life cycle takes over).
// Touching the city's gold wins the raid: the gold is taken, the win is reported (never for the
// guest) and the raid's summary is shown, after a full-screen video advert when one is loaded.
// The zone around the gold tells him the city had no money, or kills him while the raided
// player can still fight.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/adverts/Adverts.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class OnByShoot : public Component {
  public:
    Ref<Slider> playerSlider;    // the raider's health bar, looked up at start
    static float xtFull;         // the raider's health, 0 to 1; full at each raid's start
    Ref<Object> ShowMassage;     // message panel; its first child carries the text
    Ref<Object> AllMessage;      // timed pop-up; its first child carries the text
    Ref<Object> particle;        // template of the pickup effect
    Ref<Object> player;          // the raider (position and forward direction)
    Ref<Label> txtBlood;         // blood counter, looked up at start
    Ref<Object> WriteMessage;    // panel for writing to the raided player
    std::int32_t intTourst = 0;  // 1 when the raider is the guest (set on each trigger entry)
    std::shared_ptr<AdLoader> adNative;
    std::shared_ptr<FullScreenVideo> fullScreenVideoAd;  // the loaded advert, or none

    static constexpr double kMessageSeconds = 1.5;
    static constexpr double kEffectSeconds = 2.5;

    // Load notifications of one full-screen advert request.
    class FullScreenVideoAdListener : public FullScreenVideoLoadListener {
      public:
        explicit FullScreenVideoAdListener(OnByShoot& owner) : owner_(&owner) {}
        void onError(int code, const std::string& message) override;
        void onLoaded(std::shared_ptr<FullScreenVideo> video) override;
        void onCached() override;

      private:
        Ref<OnByShoot> owner_;  // null once the raid scene is gone
    };

    // Display notifications of one loaded full-screen advert.
    class FullScreenAdInteractionListener : public FullScreenVideoListener {
      public:
        explicit FullScreenAdInteractionListener(OnByShoot& owner) : owner_(&owner) {}
        void onShown() override;
        void onBarClicked() override {}
        void onClosed() override;
        void onVideoComplete() override {}
        void onSkipped() override;
        void onVideoError() override {}

      private:
        Ref<OnByShoot> owner_;
    };

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void contactEntered(const Contact& contact) override;
    void triggerEntered(Collider& other) override;

    // The advert when one is loaded, else the summary.
    void GameOver();
    void ShowPanelMassage(std::string strMessgae);
    void ShowWriteInfo();

    void LoadFullScreenVideoAd();
    void ShowFullScreenVideoAd();
    void DisposeAds();
    // The advertising layer's loader, made on first use and then kept.
    std::shared_ptr<AdLoader> AdNative();

    // The timed pop-up on AllMessage.
    Routine ALLMessageShow(std::string strMessage);
    // The raid-won report; never for the guest.
    Routine UpLoadInfoSucess();

    // text(Inkey013):intEarnGold text(Inkey014) intBlood,text(Inkey015)
    static std::string SummaryText();

  private:
    void ShowSummary();
    bool IsGuest() const;
};

}  // namespace tarn
