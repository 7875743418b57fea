#pragma once
// The HTTP side: routes, limits, TLS, the bound port, and a stop that lets requests under way
// finish.

#include <memory>
#include <string>

#include "Config.h"
#include "Game.h"

namespace httplib {
class Server;
}

namespace tarn::server {

class Service {
  public:
    Service(const Config& config, Game& game);
    ~Service();
    // Binds the listening socket; returns the bound port, or -1 with the reason logged.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool run();
    void stop();

  private:
    const Config& config_;
    Game& game_;
    std::unique_ptr<httplib::Server> server_;
    int listenSocket_ = -1;
};

// Runs tarn-server with these arguments; returns the process exit code.
int runMain(int argc, char** argv);

}  // namespace tarn::server
