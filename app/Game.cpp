#include "app/Game.h"

#include "app/Driver.h"
#include "app/ExchangeCommands.h"
#include "app/SceneCommands.h"
#include "app/ViewCommands.h"
#include "city/CityRegistration.h"
#include "core/CoreRegistration.h"
#include "core/DataBase.h"
#include "core/SoundMange.h"
#include "lists/ListsRegistration.h"
#include "platform/adverts/Adverts.h"
#include "platform/navigation/Navigation.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "raid/RaidRegistration.h"
#include "world/WorldRegistration.h"

namespace tarn {

void registerGame(Engine& engine) {
    // The engine's modules the game uses; the systems run in this order each step and frame.
    installUi(engine);
    installPhysics(engine);
    installNavigation(engine);
    installAdverts(engine);
    registerCore(engine);
    // Sound effects (core/SoundMange).
    registerSoundMange(engine);
    // World and combat (world/), then the screens built on it.
    registerWorld(engine);
    registerCity(engine);
    registerRaid(engine);
    registerLists(engine);
}

void configureDriver(Driver& driver) {
    driver.setDataStore([]() -> Reflected* { return &DataBase::GetInstance(); });
    addExchangeCommands(driver);
    addSceneCommands(driver);
    addViewCommands(driver);
}

}  // namespace tarn
