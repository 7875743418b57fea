#pragma once
// The HTTP side: a few event-loop threads hold every connection (with header, body and
// keep-alive deadlines and a limit per address), the rules run on a bounded pool of workers, and
// a stop lets the requests under way finish.

#include <memory>
#include <string>

#include "Config.h"
#include "Game.h"

namespace tarn::server {

class Service {
  public:
    Service(const Config& config, Game& game);
    ~Service();
    // Binds the listening socket; returns the bound port, or -1 with the reason logged.
    int bind();
    // Serves with this many workers for the rules until stop(); false when it could not serve.
    bool run(int workers);
    // May be called from any thread, also before run().
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Runs tarn-server with these arguments; returns the process exit code.
int runMain(int argc, char** argv);

}  // namespace tarn::server
