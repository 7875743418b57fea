#include "app/Game.h"

#include "app/Driver.h"
#include "app/ExchangeCommands.h"
#include "app/SceneCommands.h"
#include "city/CityRegistration.h"
#include "core/CoreRegistration.h"
#include "core/DataBase.h"
#include "core/SoundMange.h"
#include "lists/ListsRegistration.h"
#include "platform/Engine.h"
#include "raid/RaidRegistration.h"
#include "world/WorldRegistration.h"

namespace tarn {

void registerGame(Engine& engine) {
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
}

}  // namespace tarn
