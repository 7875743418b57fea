/*
 * Two driver commands report what is on the screen. One resolves a reference to an object and asks
 * the scene camera about it; the other places the widgets and lists them one by one. Both write
 * into the reply and return nothing on success or an error text on failure. A window can pass in a
 * callback that adds to each listed entry before it is stored.
 */
#include "app/ViewCommands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "platform/scene/Object.h"
#include "platform/ui/Sightline.h"
#include "platform/ui/WidgetLayout.h"

namespace tarn {

namespace {

using nlohmann::json;

// Height of the canvas in the units of widget rectangles; screenRect needs it to turn the vertical
// axis over.
constexpr float kCanvasHeight = 720;

// x, y from the upper left corner, as screenshots read.
json screenRect(Rect r) {
    // Widget rectangles have y growing upwards, so the top edge is max.y. A rectangle from y 600
    // to y 700 gives an upper edge of 720 - 700 = 20 and a height of 100.
    return json::array({r.min.x, kCanvasHeight - r.max.y, r.max.x - r.min.x, r.max.y - r.min.y});
}

}  // namespace

void addViewCommands(Driver& driver, WidgetWindowInfo windowInfo) {
    driver.addCommand(
        "visible",
        [&driver](std::string_view args, json& reply) -> std::optional<std::string> {
            if (args.empty()) {
                return "usage: visible REF";
            }
            std::string error;
            Object* object = driver.resolve(args, error);
            if (!object) {
                return error;
            }
            // Checked after the reference, so a bad reference is reported first, and before the
            // visibility query, so that a missing camera is an error and not an answer of "not
            // visible".
            if (!sceneCamera(driver.engine())) {
                return "the scene has no active camera";
            }
            const Visibility seen = visibility(driver.engine(), *object);
            reply["visible"] = seen.visible;
            reply["inView"] = seen.inView;
            reply["rect"] =
                json::array({seen.rect.x, seen.rect.y, seen.rect.width, seen.rect.height});
            reply["hiddenBy"] = seen.hiddenBy;
            return std::nullopt;
        },
        "visible REF: whether the camera sees the object (in view, not hidden behind opaque "
        "shapes), and its screen rectangle");
    driver.addCommand(
        "widgets",
        [&driver, windowInfo](std::string_view args, json& reply) -> std::optional<std::string> {
            if (!args.empty()) {
                return "usage: widgets";
            }
            std::vector<PlacedWidget> placed;
            placeWidgets(driver.engine(), placed);
            json list = json::array();
            for (const PlacedWidget& w : placed) {
                // A canvas is only the container of the others, so it is left out of the list.
                if (w.kind == WidgetKind::Canvas) {
                    continue;
                }
                // The modal entry is the path of the modal object, or JSON null when there is
                // none; the key is present either way.
                json entry = {{"path", w.object->path()},
                              {"kind", kindName(w.kind)},
                              {"rect", screenRect(w.rect)},
                              {"modal", w.modal ? json(w.modal->path()) : json()}};
                if (const auto* label = dynamic_cast<const Label*>(w.widget)) {
                    entry["text"] = label->plainText();
                }
                // An empty std::function would throw when called, and the parameter is empty by
                // default.
                if (windowInfo) {
                    windowInfo(w, entry);
                }
                list.push_back(std::move(entry));
            }
            reply["widgets"] = std::move(list);
            return std::nullopt;
        },
        "widgets: the shown widgets with their screen rectangles (windowed: and whether input "
        "reaches them)");
}

}  // namespace tarn
