/*
 * Shows a lasting message with the health bar emptied, and wraps a report's handlers so that
 * transport failures become pop-ups and refusals are noted before being passed on.
 */
#include "world/RaidMessages.h"

#include <utility>

#include "core/LanguageMange.h"
#include "core/ScreenServices.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "world/Tagged.h"

namespace tarn {

void ShowRaidPanel(Engine& engine, const Ref<Object>& panel, std::string text) {
    if (panel) {
        panel->setActive(true);
    }
    if (auto* bar = TaggedComponent<Slider>(engine, "playerSlider")) {
        bar->setValue(0.0f);
    }
    // Tested only after the bar, which is emptied even when there is no panel.
    if (!panel) {
        return;
    }
    if (Object* first = panel->child(0)) {
        if (auto* label = first->getComponent<Label>()) {
            label->text = std::move(text);
        }
    }
}

Routine RunRaidReport(Engine& engine, Exchange exchange, std::function<void(std::string)> popUp) {
    exchange.failed = [popUp](const HttpReply& reply) {
        screen::ShowTransportFailure(
            reply, [&popUp](std::string_view key) { popUp(LanguageMange::Text(key)); });
    };
    bool refused = false;
    // Moved out before the slot is overwritten, so the wrapper can still call it; `refused` lives
    // in this coroutine across the wait.
    std::function<void(const std::string&)> onRefused = std::move(exchange.refused);
    exchange.refused = [&refused, onRefused](const std::string& code) {
        refused = true;
        if (onRefused) {
            onRefused(code);
        }
    };
    co_await RunExchange(engine, std::move(exchange));
    if (refused) {
        co_await nextFrame();
    }
}

}  // namespace tarn
