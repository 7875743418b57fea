#pragma once

// Driver commands for test set-ups: load (switch scenes as a completed load would) and field
// (read or set a bound field of a component on an object) (docs/driver.md).

namespace tarn {

class Driver;

void addSceneCommands(Driver& driver);

}  // namespace tarn
