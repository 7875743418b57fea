/*
 * Runs a server as a child process for as long as an object lives, and gives tests its address,
 * log and database path. The constructor spawns the child, then polls a port file until it holds a
 * full line, the child exits or the deadline passes; a port of 0 afterwards means that the start
 * failed. The files lie in a TempDir, which should be declared before the server so that it is
 * destroyed after it. Stopping signals the child and reaps it once.
 */
#pragma once

// A real tarn-server for the end-to-end tests: started on 127.0.0.1 and a port it picks, on a
// fresh SQLite file in a scratch folder, its log in a file; stopped with SIGTERM as an operator
// stops it. Passwords are hashed at libsodium's lowest cost so that tests stay quick.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tarn::testing {

class TempDir {
  public:
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable buffer. On
    // failure path_ stays empty, which ok() reports.
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-e2e.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        // With an error code, a failed removal is reported here and not thrown from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Check ok() first: with an empty path_ the result is the bare name, relative to the working
    // directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    bool ok() const { return !path_.empty(); }

  private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as empty text. The start loop relies on this until the port
// file exists.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ServerProcess {
  public:
    // `extra` flags come after the defaults, so a test may override any of them.
    ServerProcess(const std::string& executable, const TempDir& dir,
                  const std::vector<std::string>& extra,
                  std::chrono::seconds startDeadline = std::chrono::seconds(20))
        : log_(dir.file("server.log")), db_(dir.file("server.sqlite")) {
        const std::string portFile = dir.file("server.port");
        std::vector<std::string> argv = {executable,
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--port-file",
                                         portFile,
                                         "--db",
                                         db_,
                                         "--pwhash-opslimit",
                                         "1",
                                         "--pwhash-memlimit",
                                         "8192",
                                         "--threads",
                                         "4",
                                         "--db-connections",
                                         "4"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // These pointers refer into argv's strings, so they are taken after the insertion, which
        // may move the strings.
        std::vector<char*> cargv;
        for (auto& arg : argv) {
            cargv.push_back(arg.data());
        }
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in order: descriptor 1 opens the log, then 2 becomes a copy of it, so
        // both streams share one file offset and do not overwrite each other.
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The server renames the port file into place, a whole line, once it listens.
        const auto deadline = std::chrono::steady_clock::now() + startDeadline;
        while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // This wait does not block. It also reaps a child that ended early, so pid_ is cleared
            // to keep stop() from signalling a process id that may be reused.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            const std::string text = readFile(portFile);
            // The closing newline marks the number as complete, and atoi stops there: "45123\n"
            // gives 45123.
            if (!text.empty() && text.back() == '\n') {
                port_ = std::atoi(text.c_str());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readFile(log_); }
    const std::string& database() const { return db_; }
    // SIGTERM; the exit status (0 expected), or -1.
    int stop() {
        // A second call, or one after a failed start, returns -1 and sends no signal. The
        // destructor discards the status, so a test that wants it calls stop() itself.
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A child ended by a signal has no exit status and gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    std::string log_;
    std::string db_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace tarn::testing
