#pragma once

// Driver commands that run the game server's twelve endpoints (core/Exchanges.h) the way a
// screen does: `exchange ENDPOINT [ARG]` builds the request from the player data store, sends it
// through the exchange frame and applies the payload with the endpoint's own Apply function;
// `exchanges` reports what the replies came to (docs/driver.md, "Server exchanges").

namespace tarn {

class Driver;

void addExchangeCommands(Driver& driver);

}  // namespace tarn
