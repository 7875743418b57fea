#pragma once

// Two widgets for feedback over the game: a Tint (a rectangle of one colour, drawn see-through
// by its alpha: a hit flash, a dimmed backdrop) and a RingGauge (a ring that fills clockwise from
// the top with its value: a reload under way). Like every widget, they are drawn only by a
// front-end; headless runs keep their values for scripts and tests to read.

#include "platform/ui/Widgets.h"

namespace tarn {

class Tint : public Widget {
  public:
    Vec3 color{1, 0, 0};  // sRGB, 0 to 1
    float alpha = 0.5f;

    void fields(FieldVisitor& visitor) override;
};

class RingGauge : public Widget {
  public:
    float value = 0;  // 0 to 1: the part of the ring that is filled
    Vec3 color{1, 1, 1};
    float thickness = 8;  // canvas points

    void fields(FieldVisitor& visitor) override;
};

}  // namespace tarn
