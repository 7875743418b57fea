#pragma once

// Wires the game's script classes into an engine and its driver. Each folder of the game
// registers its own classes; this is the one place that knows them all.

namespace tarn {

class Engine;
class Driver;

void registerGame(Engine& engine);
void configureDriver(Driver& driver);

}  // namespace tarn
