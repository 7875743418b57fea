#include "app/Game.h"

#include "app/Driver.h"
#include "platform/Engine.h"

namespace tarn {

void registerGame(Engine& engine) { (void)engine; }

void configureDriver(Driver& driver) { (void)driver; }

}  // namespace tarn
