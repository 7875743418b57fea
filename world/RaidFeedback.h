#pragma once

// RaidFeedback: what the raider sees and hears of his state beyond the game's own counters. It
// watches the raid each frame and changes nothing of it:
// - a hit: a short red flash over the screen and the hit sound ("HitAudio");
// - a blood unit spent (a refill or a respawn): "−1 blood" rising from the screen's centre;
// - a reload: a ring that fills over the reload's 2.5 s, and the reload sound ("ReloadAudio");
// - fire held on an empty magazine: a click ("EmptyClickAudio") at the firing interval;
// - the sight: in range (red crosshair, shots do damage) or out of range (white: beyond 48
//   units a shot does nothing), said under the screen's centre.
// Its widgets sit in an overlay of their own; texts come from the text table by key.

#include <cstdint>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class RayCircleOut;

class RaidFeedback : public Component {
  public:
    Ref<Tint> hitFlash;
    Ref<Label> bloodSpent;
    Ref<RingGauge> reloadRing;
    Ref<Label> rangeLabel;

    static constexpr double kFlashSeconds = 0.25;
    static constexpr double kFlashAlpha = 0.35;  // at the hit, fading to nothing
    static constexpr double kBloodSeconds = 1.5;
    static constexpr float kBloodRise = 60;  // canvas points over its time
    static constexpr double kReloadSeconds = 2.5;
    static constexpr double kClickInterval = 0.4;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void frame() override;

  private:
    void showHit(double now);
    void showBloodSpent(double now, std::int32_t units);
    void updateReload(double now);
    void updateEmptyClick(double now);
    void updateRange();

    Ref<RayCircleOut> weapon_;
    float lastHealth_ = 1.0f;
    std::int32_t lastBloodUsed_ = 0;
    double flashUntil_ = -1;
    double bloodShownAt_ = -1;
    Vec2 bloodHome_;
    bool reloading_ = false;
    double reloadStarted_ = 0;
    double lastClick_ = -1;
};

// HealthBar: a bar over a tower or tank that shows its health (MangeTower.xtFull of the nearest
// object above it): the object carrying it is the bar's fill, a MeshRenderer box that shrinks from
// its right end as the health falls.
class HealthBar : public Component {
  public:
    float width = 2.4f;  // the fill at full health, in the object's frame

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void frame() override;

  private:
    float shown_ = -1;
};

}  // namespace tarn
