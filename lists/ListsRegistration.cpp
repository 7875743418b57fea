/*
 * Registers the five list screens under their class names; only CreateMyBoss also exposes
 * operations, so its write panel's handlers can be reached by name and must keep these strings.
 */
#include "lists/ListsRegistration.h"

#include "lists/ListScreens.h"
#include "platform/scene/Engine.h"

namespace tarn {

void registerLists(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<CreateListEy>("CreateListEy");
    registry.add<GetRankListMe>("GetRankListMe");
    registry.add<GetBrotherList>("GetBrotherList");
    registry.add<CreateEverFour>("CreateEverFour");
    registry.add<CreateMyBoss>("CreateMyBoss")
        .operation("ShowWriteBoss", &CreateMyBoss::ShowWriteBoss)
        .operation("CloseWriteBoss", &CreateMyBoss::CloseWriteBoss)
        .operation("SubmitInfo", &CreateMyBoss::SubmitInfo);
}

}  // namespace tarn
