#pragma once

namespace tarn {

class Engine;

// Registers the client core's script classes (text table, labels, loader object, login screen)
// with their control handlers.
void registerCore(Engine& engine);

}  // namespace tarn
