/*
 * Turns changes in the raid's shared state into flashes, sounds and labels by comparing the static
 * health and the blood count with the values kept from the previous frame. start() takes the first
 * of those values, so that the first frame reports no false change. Timed effects store a game
 * time and are worked out from it each frame, so nothing needs cancelling. A second component
 * sizes and colours a tower's health bar, touching it only when the health has changed.
 */
#include "world/RaidFeedback.h"

#include <algorithm>
#include <string>

#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "platform/ui/MeshRenderer.h"
#include "world/ButtonEvent.h"
#include "world/MangeTower.h"
#include "world/OnByShoot.h"
#include "world/RayCircleOut.h"

namespace tarn {
namespace {

// Null widgets are passed over, so unset references may be handed in; setActive runs only on a
// real change, which suits calls made every frame.
void setShown(Component* widget, bool shown) {
    if (widget != nullptr && widget->object().activeSelf() != shown) {
        widget->object().setActive(shown);
    }
}

}  // namespace

void RaidFeedback::fields(FieldVisitor& v) {
    v("hitFlash", hitFlash);
    v("bloodSpent", bloodSpent);
    v("reloadRing", reloadRing);
    v("rangeLabel", rangeLabel);
}

void RaidFeedback::start() {
    weapon_ = engine().findComponent<RayCircleOut>();
    lastHealth_ = OnByShoot::xtFull;
    lastBloodUsed_ = DataBase::GetInstance().intBlood;
    if (bloodSpent) {
        bloodHome_ = bloodSpent->anchoredPosition;
    }
    setShown(hitFlash.get(), false);
    setShown(bloodSpent.get(), false);
    setShown(reloadRing.get(), false);
    setShown(rangeLabel.get(), false);
}

void RaidFeedback::frame() {
    const double now = engine().time();
    const DataBase& store = DataBase::GetInstance();
    const float health = OnByShoot::xtFull;
    // Counts units used, not units left, so a rise means blood was spent.
    const std::int32_t used = store.intBlood;
    // A hit lowers the health, or empties it and spends a blood unit that fills it again. The
    // won raid's summary empties the bar too: that is no hit.
    const bool spent = used > lastBloodUsed_;
    // The 1e-4 margin keeps tiny float differences from counting as hits.
    if (!store.boolSuccess && (health < lastHealth_ - 1e-4f || spent)) {
        showHit(now);
    }
    if (spent) {
        showBloodSpent(now, used - lastBloodUsed_);
    }
    // Stored even when boolSuccess held the hit back, so that drop is not reported on a later
    // frame.
    lastHealth_ = health;
    lastBloodUsed_ = used;

    setShown(hitFlash.get(), now < flashUntil_);
    if (hitFlash && now < flashUntil_) {
        // Fades in a straight line: with 0.125 s of the 0.25 s left, alpha is 0.35 × 0.5 = 0.175.
        hitFlash->alpha = static_cast<float>(kFlashAlpha * (flashUntil_ - now) / kFlashSeconds);
    }
    if (bloodSpent) {
        const double shownFor = now - bloodShownAt_;
        // -1 means nothing was spent yet. Without the sign test, at time 0.3 the age would come
        // out as 1.3 s, under the 1.5 s limit, and the label would show unasked.
        const bool shown = bloodShownAt_ >= 0 && shownFor < kBloodSeconds;
        setShown(bloodSpent.get(), shown);
        if (shown) {
            // Measured from the home position, not the current one, so the rise does not add up:
            // after 0.75 s the label is 30 points above home.
            bloodSpent->anchoredPosition =
                bloodHome_ + Vec2{0, kBloodRise * static_cast<float>(shownFor / kBloodSeconds)};
        }
    }
    updateReload(now);
    updateEmptyClick(now);
    updateRange();
}

void RaidFeedback::showHit(double now) {
    flashUntil_ = now + kFlashSeconds;
    SoundMange::playAudio("HitAudio");
}

void RaidFeedback::showBloodSpent(double now, std::int32_t units) {
    bloodShownAt_ = now;
    if (bloodSpent) {
        std::string text = LanguageMange::Text("FeedbackBloodSpent");
        if (units > 1) {
            text += " ×" + std::to_string(units);
        }
        bloodSpent->text = "<color=#ff6a5a>" + text + "</color>";
    }
}

void RaidFeedback::updateReload(double now) {
    const bool reloading = weapon_ && weapon_->isAddBull;
    // Only the frame on which the reload begins sets the clock and plays the sound, so reloading_
    // is updated after this test.
    if (reloading && !reloading_) {
        reloadStarted_ = now;
        SoundMange::playAudio("ReloadAudio");
    }
    reloading_ = reloading;
    setShown(reloadRing.get(), reloading);
    if (reloadRing && reloading) {
        reloadRing->value =
            static_cast<float>(std::clamp((now - reloadStarted_) / kReloadSeconds, 0.0, 1.0));
    }
}

void RaidFeedback::updateEmptyClick(double now) {
    const DataBase& store = DataBase::GetInstance();
    const bool dryFire = weapon_ && ButtonEvent::intDown == 1 && weapon_->intBullet == 0 &&
                         !weapon_->isAddBull && !store.isPlayerDeath && store.isAllBtn;
    if (dryFire && (lastClick_ < 0 || now - lastClick_ > kClickInterval)) {
        lastClick_ = now;
        SoundMange::playAudio("EmptyClickAudio");
    } else if (!dryFire) {
        // Letting go, reloading or having rounds again clears the time, so the next dry press
        // clicks at once.
        lastClick_ = -1;
    }
}

void RaidFeedback::updateRange() {
    if (!rangeLabel || !weapon_) {
        return;
    }
    const Object* red = weapon_->crossRedHair.object();
    const Object* white = weapon_->crossHair.object();
    // The weapon hides its crosshairs through their renderers while the objects stay active, so
    // both states are asked. Red wins if both show.
    const bool inRange = red != nullptr && red->activeInHierarchy() && red->rendererEnabled();
    const bool outOfRange =
        !inRange && white != nullptr && white->activeInHierarchy() && white->rendererEnabled();
    setShown(rangeLabel.get(), inRange || outOfRange);
    if (inRange) {
        rangeLabel->text = "<color=#ff5040>" + LanguageMange::Text("FeedbackInRange") + "</color>";
    } else if (outOfRange) {
        rangeLabel->text = LanguageMange::Text("FeedbackOutOfRange");
    }
}

void HealthBar::fields(FieldVisitor& v) {
    v("width", width);
}

void HealthBar::start() {
    // -1 makes the frame() below draw a full or an empty bar at once.
    shown_ = -1;
    frame();
}

void HealthBar::frame() {
    const MangeTower* tower = nullptr;
    for (const Object* above = object().parent(); above != nullptr && tower == nullptr;
         above = above->parent()) {
        tower = above->getComponent<MangeTower>();
    }
    auto* fill = object().getComponent<MeshRenderer>();
    if (tower == nullptr || fill == nullptr || tower->xtFull == shown_) {
        return;
    }
    shown_ = tower->xtFull;
    const float part = std::clamp(shown_, 0.0f, 1.0f);
    fill->size.x = width * part;
    // Moving the centre keeps the left end fixed: at width 2.4 and half health the size is 1.2 and
    // the centre -0.6, so the fill spans -1.2 to 0.
    fill->center.x = -width * (1 - part) * 0.5f;
    // Green when whole, amber when hurt.
    fill->color = part > 0.75f ? Vec3{0.35f, 0.85f, 0.4f} : Vec3{0.95f, 0.7f, 0.2f};
}

}  // namespace tarn
