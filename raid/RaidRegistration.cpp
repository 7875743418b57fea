/*
 * Makes the raid scene's component known to the engine: it enters MangeCanvasOut in the component
 * registry and ties eleven operation names to its public handlers.
 */
#include "raid/RaidRegistration.h"

#include "platform/scene/Engine.h"
#include "raid/MangeCanvasOut.h"

namespace tarn {

void registerRaid(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    // The names are plain text the compiler can't check against the methods, so a renamed or new
    // handler needs its entry changed here too.
    registry.add<MangeCanvasOut>("MangeCanvasOut")
        .operation("RuleShow", &MangeCanvasOut::RuleShow)
        .operation("RuleClose", &MangeCanvasOut::RuleClose)
        .operation("GetBlood", &MangeCanvasOut::GetBlood)
        .operation("CloseExplane", &MangeCanvasOut::CloseExplane)
        .operation("ClosePanelDeath", &MangeCanvasOut::ClosePanelDeath)
        .operation("ShowShopEmpty", &MangeCanvasOut::ShowShopEmpty)
        .operation("GoCity", &MangeCanvasOut::GoCity)
        .operation("CancelYesNo", &MangeCanvasOut::CancelYesNo)
        .operation("ConfirmYesNo", &MangeCanvasOut::ConfirmYesNo)
        .operation("SubmitInfo", &MangeCanvasOut::SubmitInfo)
        .operation("CloseWrite", &MangeCanvasOut::CloseWrite);
}

}  // namespace tarn
