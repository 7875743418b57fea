#pragma once

namespace tarn {

class Engine;

// Registers the world and combat script classes with their control handlers, and the
// process-wide values they declare.
void registerWorld(Engine& engine);

}  // namespace tarn
