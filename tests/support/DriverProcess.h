#pragma once

// One running `tarn --headless --drive` as a child process, spoken to a line at a time: a
// command in, its JSON line out. Shared by the tests that play the real executable.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace tarn::testing {

class DriverProcess {
  public:
    // Starts `executable --headless --drive ARGS` with the test's environment, where
    // `envOverrides` replace or add variables; each reply must come within `replyDeadline`.
    DriverProcess(const std::string& executable, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& envOverrides = {},
                  std::chrono::milliseconds replyDeadline = std::chrono::seconds(60))
        : replyDeadline_(replyDeadline) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> argv = {executable, "--headless", "--drive"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!envOverrides.contains(entry.substr(0, entry.find('=')))) {
                env.push_back(entry);
            }
        }
        for (const auto& [key, value] : envOverrides) {
            env.push_back(key + "=" + value);
        }
        auto cargv = cStrings(argv);
        auto cenv = cStrings(env);
        const int spawned =
            posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << executable;
            pid_ = -1;
        }
    }
    ~DriverProcess() { finish(); }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // Sends one command and returns its reply; a failed command fails the test.
    nlohmann::json run(const std::string& command) {
        const nlohmann::json reply = send(command);
        EXPECT_EQ(reply.value("ok", false), true) << command << " -> " << reply.dump();
        return reply;
    }

    // Sends one command and returns its reply, or an {"ok": false} of its own when none came.
    nlohmann::json send(const std::string& command) {
        using nlohmann::json;
        const std::string line = command + "\n";
        if (toChild_ < 0 ||
            ::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return json{{"ok", false}, {"error", "cannot write to the driver"}};
        }
        const auto deadline = std::chrono::steady_clock::now() + replyDeadline_;
        while (true) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                const std::string got = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                try {
                    return json::parse(got);
                } catch (const std::exception&) {
                    return json{{"ok", false}, {"error", "not JSON: " + got}};
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return json{{"ok", false}, {"error", "no reply in time to " + command}};
            }
            char chunk[4096];
            const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) {
                return json{{"ok", false}, {"error", "the driver ended at " + command}};
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Ends the input (the driver then leaves) and waits; the exit status, or -1.
    int finish() {
        if (toChild_ >= 0) {
            ::close(toChild_);
            toChild_ = -1;
        }
        int status = -1;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (fromChild_ >= 0) {
            ::close(fromChild_);
            fromChild_ = -1;
        }
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::vector<char*> cStrings(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (auto& s : strings) {
            out.push_back(s.data());
        }
        out.push_back(nullptr);
        return out;
    }

    std::chrono::milliseconds replyDeadline_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
};

}  // namespace tarn::testing
