/*
 * Passes each widget's own fields to the visitor after the Widget base's, so both sets are
 * covered.
 */
#include "platform/ui/Gauges.h"

namespace tarn {

void Tint::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("color", color);
    visitor("alpha", alpha);
}

void RingGauge::fields(FieldVisitor& visitor) {
    Widget::fields(visitor);
    visitor("value", value);
    visitor("color", color);
    visitor("thickness", thickness);
}

}  // namespace tarn
