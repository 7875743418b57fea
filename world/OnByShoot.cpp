/*
 * Tracks the raider's health on contacts and decides the raid's outcome on triggers. Lost health
 * costs a unit of blood or raises isPlayerDeath, which MovePlayerOut acts on in its frame. Taking
 * the gold reports the win, then leads through GameOver to the summary, directly or after a
 * full-screen advert. The advert's listeners carry that second path: onLoaded fills the slot,
 * GameOver empties it, and onClosed shows the summary and loads the next one.
 */
#include "world/OnByShoot.h"

#include <utility>

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"
#include "world/RaidMessages.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {

// One value for the class, so MovePlayerOut can refill it at a respawn without a reference to this
// component.
float OnByShoot::xtFull = 1.0f;

namespace {

// A player with this name is a guest: his win is not reported and he is not offered the
// WriteMessage panel.
constexpr const char* kGuestName = "Tourist";

}  // namespace

void OnByShoot::fields(FieldVisitor& v) {
    v("playerSlider", playerSlider);
    v("ShowMassage", ShowMassage);
    v("AllMessage", AllMessage);
    v("particle", particle);
    v("player", player);
    v("txtBlood", txtBlood);
    v("WriteMessage", WriteMessage);
    v("intTourst", intTourst);
}

void OnByShoot::start() {
    playerSlider = TaggedComponent<Slider>(engine(), "playerSlider");
    txtBlood = TaggedComponent<Label>(engine(), "BloodShow");
    // Requested at the start, so that the advert has the length of the raid to arrive.
    LoadFullScreenVideoAd();
}

void OnByShoot::contactEntered(const Contact& contact) {
    const std::string& tag = contact.tag();
    if (tag == kTagEnemyBullet) {
        // Four such hits use up full health: 0.7, 0.4, 0.1, then below zero. The 0.5 of the other
        // bullet takes two.
        xtFull -= 0.3f;
        if (playerSlider) {
            playerSlider->setValue(xtFull);
        }
    }
    if (tag == kTagEnemyBullet02) {
        xtFull -= 0.5f;
        if (playerSlider) {
            playerSlider->setValue(xtFull);
        }
    }
    // The small margin counts a rounding remainder near zero as empty. The test follows every
    // contact, not just bullets.
    if (xtFull >= 0.01f) {
        return;
    }
    DataBase& store = DataBase::GetInstance();
    // With blood left he recovers on the spot; only the death flag leads to MovePlayerOut's
    // respawn point.
    if (store.meBlood >= 1) {
        store.meBlood -= 1;
        store.intBlood += 1;
        xtFull = 1.0f;
        if (playerSlider) {
            playerSlider->setValue(1.0f);
        }
        if (txtBlood) {
            txtBlood->text = std::to_string(store.meBlood);
        }
        SoundMange::playAudio("AddBloodAudio");
    } else {
        store.isPlayerDeath = true;
    }
}

void OnByShoot::triggerEntered(Collider& other) {
    DataBase& store = DataBase::GetInstance();
    const bool guest = IsGuest();
    // Kept in a field because ShowSummary may need it much later, when an advert closes.
    intTourst = guest ? 1 : 0;
    const std::string& tag = other.tag();
    if (tag == kTagGold) {
        if (other.object().isDestroyed()) {
            return;  // already taken this step: the win is reported once
        }
        engine().destroy(other.object());
        SoundMange::playAudio("CoinBrotherAudio");
        if (particle && player) {
            const Vec3 at = player->position();
            const Vec3 forward = player->forward();
            // The effect appears three units in front of the player at a fixed height of 1.5,
            // whatever his own height is.
            Object& effect = engine().instantiate(
                *particle, {at.x + 3 * forward.x, 1.5f, at.z + 3 * forward.z}, Quat::identity());
            engine().destroy(effect, kEffectSeconds);
        }
        // Set before GameOver, so the win is already recorded when the panel or the advert comes
        // up.
        store.boolSuccess = true;
        if (!guest) {
            startRoutine(UpLoadInfoSucess());
        }
        GameOver();
        return;
    }
    if (tag != kTagGoldExplane) {
        return;
    }
    if (store.eyMoneyTemp == 0) {
        if (!guest) {
            store.boolSuccess = true;
        }
        ShowPanelMassage(LanguageMange::Text("Inkey016"));
    }
    // For a guest the towers and tanks still standing decide; for a named player it is the money
    // or blood the raided player has left. One tank and no towers is enough for a guest, 1 blood
    // and no money for the other.
    const bool canStillFight =
        guest ? store.intNumOne > 0 || store.intNum > 0 : store.eyMoney > 0 || store.eyBlood > 0;
    if (canStillFight) {
        store.isPlayerDeath = true;
        ShowPanelMassage(LanguageMange::Text("Inkey017"));
    }
}

void OnByShoot::GameOver() {
    if (fullScreenVideoAd) {
        // Taken out of the slot as it is shown, so that one load is never shown twice; the
        // summary follows when it closes.
        const std::shared_ptr<FullScreenVideo> advert = std::move(fullScreenVideoAd);
        fullScreenVideoAd.reset();
        // True leaves the summary to onClosed; showing it here as well would bring it up twice.
        if (advert->show()) {
            return;
        }
        // An advert that cannot play must not keep the summary from the raider.
    }
    ShowSummary();
}

void OnByShoot::ShowSummary() {
    ShowPanelMassage(SummaryText());
    if (intTourst != 1) {
        ShowWriteInfo();
    }
}

// The gold follows the first text after a colon and the blood follows the second directly. One
// tower and one tank destroyed for 2 blood print 550 and 2.
std::string OnByShoot::SummaryText() {
    const DataBase& store = DataBase::GetInstance();
    return LanguageMange::Text("Inkey013") + ":" + std::to_string(store.intEarnGold) +
           LanguageMange::Text("Inkey014") + std::to_string(store.intBlood) + "," +
           LanguageMange::Text("Inkey015");
}

void OnByShoot::ShowPanelMassage(std::string strMessgae) {
    // With the health at 0 the raider's next contact with anything costs blood, or his life.
    xtFull = 0.0f;
    ShowRaidPanel(engine(), ShowMassage, std::move(strMessgae));
}

void OnByShoot::ShowWriteInfo() {
    if (WriteMessage) {
        WriteMessage->setActive(true);
    }
}

Routine OnByShoot::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(AllMessage, std::move(strMessage), kMessageSeconds);
}

// Started only for players who are not guests. The routine runs beside GameOver, so the summary
// does not wait for the server, and text from RunRaidReport appears in the timed pop-up.
Routine OnByShoot::UpLoadInfoSucess() {
    DataBase& store = DataBase::GetInstance();
    Exchange exchange = WonReportExchange(store, engine().settings());
    exchange.accepted = [&store](const std::string& payload) { ApplyWonReport(store, payload); };
    co_await RunRaidReport(engine(), std::move(exchange), [this](std::string text) {
        startRoutine(ALLMessageShow(std::move(text)));
    });
}

bool OnByShoot::IsGuest() const {
    return DataBase::GetInstance().meName == kGuestName;
}

// ---- Full-screen video advert.

std::shared_ptr<AdLoader> OnByShoot::AdNative() {
    // Created at the first load and kept, so later loads reuse the same loader.
    if (!adNative) {
        adNative = Adverts::of(engine()).createLoader();
    }
    return adNative;
}

void OnByShoot::LoadFullScreenVideoAd() {
    const AdSlot slot = AdSlot()
                            .setCodeId(engine().settings().fullScreenSlotId)
                            .setSupportDeepLink(true)
                            .setImageAcceptedSize(1080, 1920)
                            .setOrientation(AdOrientation::Horizontal);
    // The result comes through the listener: until onLoaded runs, this call adds nothing to the
    // slot, and GameOver goes straight to the summary if it is empty.
    AdNative()->loadFullScreenVideo(slot, std::make_shared<FullScreenVideoAdListener>(*this));
}

void OnByShoot::ShowFullScreenVideoAd() {
    if (fullScreenVideoAd) {
        fullScreenVideoAd->show();
    }
}

void OnByShoot::DisposeAds() {
    fullScreenVideoAd.reset();
}

// A failed load leaves the slot as it was, and no retry starts here.
void OnByShoot::FullScreenVideoAdListener::onError(int code, const std::string& message) {
    (void)code, (void)message;
}

void OnByShoot::FullScreenVideoAdListener::onLoaded(std::shared_ptr<FullScreenVideo> video) {
    OnByShoot* owner = owner_.get();
    // The component may be gone by the time the video arrives; it is then dropped.
    if (owner == nullptr || !video) {
        return;
    }
    // Attached before the video enters the slot: without this listener, closing it would neither
    // restart time nor show the summary.
    video->setInteractionListener(std::make_shared<FullScreenAdInteractionListener>(*owner));
    owner->fullScreenVideoAd = std::move(video);
}

void OnByShoot::FullScreenVideoAdListener::onCached() {
    if (OnByShoot* owner = owner_.get()) {
        owner->engine().log().debug("OnFullScreenVideoCached");
    }
}

void OnByShoot::FullScreenAdInteractionListener::onShown() {
    if (OnByShoot* owner = owner_.get()) {
        // Game time stands still behind the advert; onClosed and onSkipped set it running again.
        owner->engine().setTimeScale(0);
    }
}

void OnByShoot::FullScreenAdInteractionListener::onClosed() {
    OnByShoot* owner = owner_.get();
    if (owner == nullptr) {
        return;
    }
    owner->engine().setTimeScale(1);
    // GameOver has already emptied the slot, but ShowFullScreenVideoAd leaves its video there.
    // Emptying it before the new load means this reset cannot drop the video that load brings.
    owner->fullScreenVideoAd.reset();
    owner->ShowSummary();
    owner->LoadFullScreenVideoAd();
}

// Only time restarts here; the summary and the next load depend on onClosed.
void OnByShoot::FullScreenAdInteractionListener::onSkipped() {
    if (OnByShoot* owner = owner_.get()) {
        owner->engine().setTimeScale(1);
    }
}

}  // namespace tarn
