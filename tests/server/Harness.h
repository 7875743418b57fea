#pragma once
// Starts real tarn-server processes (and, for the PostgreSQL runs, a throwaway PostgreSQL
// cluster) for the tests, and talks to them over loopback HTTP.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string urlEncode(const std::string& text);
std::string formBody(const Fields& fields);
// The payload as the client cuts it out of the reply (no unescaping), "" without the marker.
std::string payloadOf(const std::string& reply);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs a program to completion; returns its exit status (-1 when it could not run).
int runProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

// One PostgreSQL cluster per test process, on a unix socket in a temporary directory. When the
// tests run as root it runs as the `postgres` system user, since PostgreSQL refuses root.
class Postgres {
  public:
    static Postgres& instance();
    // A new empty database; returns its address for --db.
    std::string newDatabase();
    // Stops the cluster (fast shutdown: sessions are ended) and starts it again, for the tests
    // of a database that goes away under load.
    void stop();
    void start();
    ~Postgres();

  private:
    Postgres();
    std::string dir_;
    std::string socketDir_;
    std::vector<std::string> asOwner_;
    int next_ = 0;
};

struct Reply {
    int status = 0;  // 0: no connection
    std::string body;
    std::string contentType;
    std::string payload;
};

class ServerProcess {
  public:
    // Starts tarn-server with these extra arguments (after the defaults, so they win) and waits
    // until it listens. `wrapper` goes before the program (prlimit, for one).
    ServerProcess(const std::string& database, std::vector<std::string> extra = {},
                  std::vector<std::string> wrapper = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& logPath() const { return log_; }
    std::string log() const;
    // SIGTERM and wait; returns the exit status.
    int terminate();
    void killHard();

    Reply post(const std::string& endpoint, const Fields& fields) const;
    Reply raw(const std::string& method, const std::string& path, const std::string& body,
              const std::string& contentType = "application/x-www-form-urlencoded") const;

  private:
    TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string serverBinary();

}  // namespace tarn::test
