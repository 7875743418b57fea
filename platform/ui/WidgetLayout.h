#pragma once

// WidgetLayout: where the shown widgets lie on the 1280 x 720 canvas, as a window draws them:
// scroll views move and clip what lies inside them. It is what the driver's `widgets` command
// lists and what layout tests judge; a headless run answers as a window would.
// Each widget also tells the modal panel (Widget::modal) it lies in; how the window stacks
// modal panels and gives them the input is the desktop painter's (WidgetPainter.h).

#include <string>
#include <vector>

#include "platform/ui/Widgets.h"

namespace tarn {

class Engine;
class Object;

enum class WidgetKind {
    Canvas,  // a plain widget that fills the screen or has no parent
    Panel,   // a plain widget with children
    Part,    // a plain widget without children, or the base and handle of a joystick
    Label,
    Button,
    TextInput,
    Slider,
    Joystick,
    Trigger,  // a hold-to-act pointer control
    ScrollView,
};
const char* kindName(WidgetKind kind);
// Controls take input; sliders show a value only.
bool isControl(WidgetKind kind);

struct PlacedWidget {
    Object* object = nullptr;
    Widget* widget = nullptr;
    WidgetKind kind = WidgetKind::Part;
    Rect rect;                // canvas points, origin at the lower left, scrolling applied
    Rect clip;                // what of it can be seen
    Object* modal = nullptr;  // the innermost modal panel it lies in (itself for the panel)
};

// The shown widgets in tree order (modal panels where they stand in the tree).
void placeWidgets(const Engine& engine, std::vector<PlacedWidget>& out);
WidgetKind kindOf(const Object& object, const Widget& widget);
// Whether `object` lies inside `ancestor` (or is it).
bool isWithin(const Object& object, const Object& ancestor);

}  // namespace tarn
