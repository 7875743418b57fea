#include "city/CSJAdword.h"

#include <functional>

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/Rounding.h"
#include "core/SceneNames.h"
#include "core/ScreenServices.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

// Runs a notification on the main thread: at once when it arrives there (the engine's advert
// layer hands its own over), otherwise through the advert layer's hand-over queue, which the
// frame loop drains. With the network gone there is no frame loop left to run it.
void onMainThread(const std::weak_ptr<AdNetwork>& network, std::function<void()> notification) {
    const auto alive = network.lock();
    if (!alive) {
        return;
    }
    if (alive->handOver().onMainThread()) {
        notification();
    } else {
        alive->handOver().post(std::move(notification));
    }
}

void showNumber(Engine& engine, const char* tag, std::int32_t value) {
    if (Object* object = engine.findWithTag(tag)) {
        if (auto* label = object->getComponent<Label>()) {
            label->text = std::to_string(value);
        }
    }
}

}  // namespace

void CSJAdword::fields(FieldVisitor& v) {
    v("netMessage", netMessage);
}

void CSJAdword::start() {
    strSceneName = engine().scenes().activeName();
    LoadRewardAd();
}

void CSJAdword::destroyed() {
    // The scene may be left while a video plays (a load under way keeps counting at time scale
    // 0); the notices of that video die with the loader, so its close would never come to give
    // game time back to the next scene.
    if (timeStopped_) {
        engine().setTimeScale(1);
    }
}

const std::shared_ptr<AdLoader>& CSJAdword::AdNative() {
    if (!adNative) {
        adNative = Adverts::of(engine()).createLoader();
    }
    return adNative;
}

void CSJAdword::LoadRewardAd() {
    if (rewardAd) {
        return;
    }
    const AdSlot slot = AdSlot()
                            .setCodeId(engine().settings().rewardedSlotId)
                            .setSupportDeepLink(true)
                            .setRewardName(kRewardName)
                            .setRewardAmount(kRewardAmount)
                            .setUserId(DataBase::GetInstance().meName)
                            .setMediaExtra(kMediaExtra)
                            .setOrientation(AdOrientation::Horizontal);
    const std::shared_ptr<AdLoader>& loader = AdNative();
    loader->loadRewardedVideo(slot, std::make_shared<RewardVideoAdListener>(*this));
}

void CSJAdword::ShowRewardAd() {
    if (!rewardAd) {
        startRoutine(ALLMessageShow(LanguageMange::Text("Inkey042")));
        return;
    }
    rewardAd->show();
}

void CSJAdword::DisposeAds() {
    rewardAd = nullptr;
}

Routine CSJAdword::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(netMessage, std::move(strMessage), kMessageSeconds);
}

// ---- Loads.

CSJAdword::RewardVideoAdListener::RewardVideoAdListener(CSJAdword& controller)
    : example(&controller), network_(Adverts::of(controller.engine()).network().weak_from_this()) {}

void CSJAdword::RewardVideoAdListener::onError(int code, const std::string& message) {
    // No retry: the next scene start asks again.
    (void)code, (void)message;
}

void CSJAdword::RewardVideoAdListener::onLoaded(std::shared_ptr<RewardedVideo> video) {
    onMainThread(network_, [self = shared_from_this(), video = std::move(video)] {
        CSJAdword* controller = self->example.get();
        if (controller == nullptr || !video) {
            return;
        }
        video->setInteractionListener(std::make_shared<RewardAdInteractionListener>(*controller));
        controller->rewardAd = video;
    });
}

void CSJAdword::RewardVideoAdListener::onTemplateLoaded(std::shared_ptr<RewardedVideo> video) {
    // The template form is not played by this game.
    (void)video;
}

void CSJAdword::RewardVideoAdListener::onCached() {}

// ---- Playback.

CSJAdword::RewardAdInteractionListener::RewardAdInteractionListener(CSJAdword& controller)
    : example(&controller), network_(Adverts::of(controller.engine()).network().weak_from_this()) {}

void CSJAdword::RewardAdInteractionListener::onShown() {
    onMainThread(network_, [self = shared_from_this()] {
        if (CSJAdword* controller = self->example.get()) {
            controller->engine().setTimeScale(0);
            controller->timeStopped_ = true;
        }
    });
}

void CSJAdword::RewardAdInteractionListener::onBarClicked() {}

void CSJAdword::RewardAdInteractionListener::onVideoComplete() {
    onMainThread(network_, [self = shared_from_this()] {
        CSJAdword* controller = self->example.get();
        if (controller == nullptr) {
            return;
        }
        DataBase& store = DataBase::GetInstance();
        store.meBlood = AddWrapping(store.meBlood, kBloodGranted);
        store.meMoney = AddWrapping(store.meMoney, kGoldGranted);
        // A raider who had run out of blood is brought back by the raid's next death check.
        store.isOneOnly = false;
        self->isReward = true;
        controller->startRoutine(UpdateBloodByWatchTV(controller->engine()));
    });
}

void CSJAdword::RewardAdInteractionListener::onVideoError() {
    onMainThread(network_, [self = shared_from_this()] {
        // The video stays held and may be shown again.
        if (CSJAdword* controller = self->example.get()) {
            controller->engine().setTimeScale(1);
            controller->timeStopped_ = false;
        }
    });
}

void CSJAdword::RewardAdInteractionListener::onRewardVerified(bool verified, int amount,
                                                              const std::string& name) {
    // The grant follows the completion alone.
    (void)verified, (void)amount, (void)name;
}

void CSJAdword::RewardAdInteractionListener::onClosed() {
    onMainThread(network_, [self = shared_from_this()] {
        CSJAdword* controller = self->example.get();
        if (controller == nullptr) {
            return;
        }
        Engine& engine = controller->engine();
        engine.setTimeScale(1);
        controller->timeStopped_ = false;
        controller->rewardAd = nullptr;
        if (self->isReward) {
            controller->startRoutine(controller->ALLMessageShow(LanguageMange::Text("Inkey041")));
            if (controller->strSceneName == kScenePlayerIn) {
                const DataBase& store = DataBase::GetInstance();
                showNumber(engine, "GoldIn", store.meMoney);
                showNumber(engine, "BloodIN", store.meBlood);
            }
            self->isReward = false;
        }
        controller->LoadRewardAd();
    });
}

Routine CSJAdword::RewardAdInteractionListener::UpdateBloodByWatchTV(Engine& engine) {
    // Built now, from the store as the grant left it, so the server hears the client's totals.
    co_await RunExchange(engine, RewardedVideoExchange(DataBase::GetInstance(), engine.settings()));
}

}  // namespace tarn
