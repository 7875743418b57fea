/*
 * Splits a weapon's firing and reloading into steps over fields the caller owns. PullTrigger
 * decides whether a round leaves but does not change the count; the caller follows a true result
 * with SpendRound. A reload runs from BeginReload to EndReload, with isAddBull true in between.
 */
#include "world/Magazine.h"

#include <string>

#include "core/SoundMange.h"
#include "platform/scene/Engine.h"

namespace tarn {

void ShowBulletCount(const Ref<Label>& txtBullet, std::int32_t intBullet) {
    if (txtBullet) {
        txtBullet->text = std::to_string(intBullet);
    }
}

void SetPose(const Ref<Animator>& animator, const char* name, bool on) {
    if (animator) {
        animator->setBool(name, on);
    }
}

bool PullTrigger(Engine& engine, const Ref<Animator>& animator, std::int32_t intBullet,
                 float& invokeTime, float interval) {
    // Tested before the interval, so an empty magazine leaves `invokeTime` alone.
    if (intBullet == 0) {
        SetPose(animator, "Aming", true);
        return false;
    }
    const float now = static_cast<float>(engine.time());
    // Strictly more: with interval 0.5 and a last shot at 10.0, time 10.5 still refuses.
    if (!(now - invokeTime > interval)) {
        return false;
    }
    invokeTime = now;
    SetPose(animator, "Aming", true);
    SoundMange::playAudio("ShotFullAudio");
    return true;
}

void SpendRound(std::int32_t& intBullet, const Ref<Label>& txtBullet) {
    intBullet -= 1;
    ShowBulletCount(txtBullet, intBullet);
}

void BeginReload(const Ref<Animator>& animator, std::int32_t& intBullet, bool& isAddBull) {
    isAddBull = true;
    // The label is not touched here; it shows the old count until EndReload.
    intBullet = kMagazine;
    SetPose(animator, "AddBulleting", true);
}

void EndReload(const Ref<Animator>& animator, const Ref<Label>& txtBullet, std::int32_t intBullet,
               bool& isAddBull) {
    SetPose(animator, "AddBulleting", false);
    ShowBulletCount(txtBullet, intBullet);
    isAddBull = false;
}

// The count is a reference, read after the wait, so the label gets its value at that moment.
Routine FinishReload(const Ref<Animator>& animator, const Ref<Label>& txtBullet,
                     const std::int32_t& intBullet, bool& isAddBull) {
    co_await seconds(kReloadSeconds);
    EndReload(animator, txtBullet, intBullet, isAddBull);
}

void PlayReloadSound() {
    SoundMange::playAudio("ReloadAudio");
}

Routine PlayBoltSound() {
    co_await seconds(kBoltSeconds);
    SoundMange::playAudio("ZatvorAudio");
}

}  // namespace tarn
