#pragma once

// Driver commands about what the screen shows: `visible REF` (whether the camera sees an
// object, and where) and `widgets` (the shown widgets and their rectangles). Both answer
// headless as a window would; a windowed run adds each widget's rectangle in window points and
// whether the window's input reaches it (docs/driver.md).

#include <functional>

#include <nlohmann/json.hpp>

namespace tarn {

class Driver;
struct PlacedWidget;

// Adds to each listed widget what only a window knows.
using WidgetWindowInfo = std::function<void(const PlacedWidget& widget, nlohmann::json& entry)>;

void addViewCommands(Driver& driver, WidgetWindowInfo windowInfo = {});

}  // namespace tarn
