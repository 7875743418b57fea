/*
 * Binds the component classes of the home city to text names in the engine's registry, together
 * with those of their methods that a control may call. The compiler checks each member pointer but
 * not the text beside it, so renaming a method leaves its registered name as it was.
 */
#include "city/CityRegistration.h"

#include "city/CSJAdword.h"
#include "city/MangeCanvas.h"
#include "platform/scene/Engine.h"

namespace tarn {

void registerCity(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<MangeCanvas>("MangeCanvas")
        .operation("GetRankList", &MangeCanvas::GetRankList)
        .operation("GetBrotherList", &MangeCanvas::GetBrotherList)
        .operation("GetEnemyList", &MangeCanvas::GetEnemyList)
        .operation("GetMyBossList", &MangeCanvas::GetMyBossList)
        .operation("GetMyEverBossList", &MangeCanvas::GetMyEverBossList)
        .operation("CloseRank", &MangeCanvas::CloseRank)
        .operation("CloseBrother", &MangeCanvas::CloseBrother)
        .operation("CloseMyBoss", &MangeCanvas::CloseMyBoss)
        .operation("CloseEverFour", &MangeCanvas::CloseEverFour)
        .operation("CloseEnemyL", &MangeCanvas::CloseEnemyL)
        .operation("RuleShow", &MangeCanvas::RuleShow)
        .operation("RuleClose", &MangeCanvas::RuleClose)
        .operation("GetBlood", &MangeCanvas::GetBlood)
        .operation("CloseExplane", &MangeCanvas::CloseExplane)
        .operation("CloseMessageBr", &MangeCanvas::CloseMessageBr)
        .operation("GoCity", &MangeCanvas::GoCity)
        .operation("ShowPanelTower", &MangeCanvas::ShowPanelTower)
        .operation("ClosePanelTower", &MangeCanvas::ClosePanelTower)
        .operation("GetMoneyBrother", &MangeCanvas::GetMoneyBrother);
    // LoadRewardAd and DisposeAds are public as well but get no operation name here, so a control
    // meant to call one of them needs another entry.
    registry.add<CSJAdword>("CSJAdword").operation("ShowRewardAd", &CSJAdword::ShowRewardAd);
}

}  // namespace tarn
