#pragma once

namespace tarn {

class Engine;

// Registers the script classes of this folder with their control handlers.
void registerCity(Engine& engine);

}  // namespace tarn
