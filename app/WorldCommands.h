#pragma once

// Driver commands of the world services: stick, press, release, objects, place, raycast, ad
// (docs/driver.md).

namespace tarn {

class Driver;

void addWorldCommands(Driver& driver);

}  // namespace tarn
