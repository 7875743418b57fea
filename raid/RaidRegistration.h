#pragma once

namespace tarn {

class Engine;

// Registers the script classes of this folder with their control handlers.
void registerRaid(Engine& engine);

}  // namespace tarn
