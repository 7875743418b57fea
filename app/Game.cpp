#include "app/Game.h"

#include "app/Driver.h"
#include "app/ExchangeCommands.h"
#include "core/CoreRegistration.h"
#include "core/DataBase.h"
#include "core/SoundMange.h"
#include "platform/Engine.h"

namespace tarn {

void registerGame(Engine& engine) {
    registerCore(engine);
    // Sound effects (core/SoundMange).
    registerSoundMange(engine);
    // Each further folder of the game registers its classes here, one line each.
}

void configureDriver(Driver& driver) {
    driver.setDataStore([]() -> Reflected* { return &DataBase::GetInstance(); });
    addExchangeCommands(driver);
}

}  // namespace tarn
