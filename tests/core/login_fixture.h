#pragma once

// Shared by the client-core tests: a game server stand-in on loopback that answers each
// endpoint with the reply XML of the wire, a headless engine wired like the game, and a way to
// run frames until something has happened.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "core/DataBase.h"
#include "core/Login.h"
#include "platform/base/SecretStore.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace tarn::testing {

// The reply document as the game's web service writes it: the payload is the only text of the
// root element, whose namespace URI ends in "com/".
inline std::string replyXml(const std::string& payload) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<string xmlns=\"http://tarn.example.com/\">" +
           payload + "</string>";
}

struct ServerReply {
    int status = 200;
    std::string body;
};

inline ServerReply payloadReply(const std::string& payload) {
    return {200, replyXml(payload)};
}

// One request as the server received it: the endpoint and the form fields in the order sent.
struct Received {
    std::string endpoint;
    std::vector<std::pair<std::string, std::string>> fields;

    std::string field(const std::string& name) const {
        for (const auto& [key, value] : fields) {
            if (key == name) {
                return value;
            }
        }
        return "<absent>";
    }
};

// cpp-httplib on 127.0.0.1 and a free port, serving POST /ODBBaFaLiya.asmx/<endpoint>.
class GameServer {
  public:
    using Answer = std::function<ServerReply(const Received&)>;

    GameServer() {
        server_.Post(R"(/ODBBaFaLiya\.asmx/(\w+))",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         Received received{request.matches[1].str(), parseForm(request.body)};
                         ServerReply reply;
                         {
                             std::lock_guard lock(mutex_);
                             received_.push_back(received);
                             reply = answer_ ? answer_(received) : payloadReply("");
                         }
                         response.status = reply.status;
                         response.set_content(reply.body, "text/xml; charset=utf-8");
                     });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the loop runs would be lost and leave the thread serving for ever.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~GameServer() {
        server_.stop();
        thread_.join();
    }
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Every endpoint answers with this payload.
    void answerPayload(const std::string& payload) {
        answer([payload](const Received&) { return payloadReply(payload); });
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    static std::vector<std::pair<std::string, std::string>> parseForm(const std::string& body) {
        std::vector<std::pair<std::string, std::string>> fields;
        std::size_t from = 0;
        while (from <= body.size() && !body.empty()) {
            std::size_t end = body.find('&', from);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string pair = body.substr(from, end - from);
            const std::size_t eq = pair.find('=');
            fields.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                                eq == std::string::npos
                                    ? std::string()
                                    : httplib::detail::decode_url(pair.substr(eq + 1), true));
            from = end + 1;
        }
        return fields;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Received> received_;
};

// A loopback socket that listens and never accepts: connections complete, requests are sent,
// and no reply ever comes.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, raw, length) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, raw, &length) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback address where nothing listens: every request fails to connect.
inline std::string refusingBase() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    ::bind(fd, raw, length);
    ::getsockname(fd, raw, &length);
    ::close(fd);  // the port was free a moment ago and nobody listens on it now
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The secret-store tests talk to a real Secret Service: scripts/with-services gives them a
// private one, so nothing of the user's own keyring is touched.
inline bool inPrivateSession() {
    const char* flag = std::getenv("TARN_IN_SERVICES");
    return flag != nullptr && std::string(flag) == "1";
}

// A folder of its own under the temporary directory, removed at the end.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tarn-core-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& relative, const std::string& content) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

  private:
    std::filesystem::path path_;
};

// The secret-store application of one test, so that tests running side by side never share
// remembered credentials.
inline std::string uniqueSecretApplication() {
    static std::atomic<int> counter{0};
    return "tarn-core-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Engine options of a test: the game's assets, English texts, a private preference file and
// secret-store application, and the given server.
inline EngineOptions coreOptions(const TempDir& dir, const std::string& serverBase,
                                 const std::string& secretApplication,
                                 double exchangeSeconds = 20.0) {
    EngineOptions options;
    options.settings.serverBase = serverBase;
    options.settings.exchangeSeconds = exchangeSeconds;
    options.settings.language = "English";
    options.preferencesFile = dir.path() / "prefs.json";
    options.secrets = makeSecretServiceStore(secretApplication);
    return options;
}

// Runs frames until `done` holds (checked after each frame); false when it does not within a
// generous wall-clock limit (the exchanges' replies come from another thread).
inline bool runUntil(Engine& engine, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        engine.runFrame();
        if (done()) {
            return true;
        }
    }
    return false;
}

// Runs frames until every request in flight has been answered and handled.
inline bool runUntilAnswered(Engine& engine) {
    return runUntil(engine, [&] { return engine.http().inFlight() == 0; });
}

// The game's login scene in a headless engine wired like the game.
class LoginHarness {
  public:
    LoginHarness(const TempDir& dir, const std::string& serverBase,
                 const std::string& secretApplication, double exchangeSeconds = 20.0)
        : engine_(coreOptions(dir, serverBase, secretApplication, exchangeSeconds)) {
        registerGame(engine_);
        loaded_ = engine_.scenes().loadNow("Login");
        engine_.runFrame();
        login_ = engine_.findComponent<Login>();
    }

    // False (with the log) when the scene did not come up.
    ::testing::AssertionResult ready() {
        if (loaded_ && login_ != nullptr) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "Login scene did not start:";
        for (const auto& line : engine_.log().takeLines()) {
            failure << "\n  " << line;
        }
        return failure;
    }

    Engine& engine() { return engine_; }
    Login& login() { return *login_; }

    TextInput* input(const std::string& tag) {
        Object* object = engine_.findWithTag(tag);
        return object != nullptr ? object->getComponent<TextInput>() : nullptr;
    }
    void type(const std::string& name, const std::string& pwd) {
        input("LoginName")->setText(name);
        input("LoginPassed")->setText(pwd);
    }
    std::string typedName() { return input("LoginName")->text; }
    std::string typedPwd() { return input("LoginPassed")->text; }

    Object* panel() { return engine_.findPath("/Canvas/netMessage"); }
    bool messageShown() { return panel() != nullptr && panel()->activeInHierarchy(); }
    std::string message() { return panel()->child(0)->getComponent<Label>()->text; }
    bool barShown() {
        Object* bar = engine_.findPath("/Canvas/gmslider");
        return bar != nullptr && bar->activeInHierarchy();
    }
    std::string scene() { return engine_.scenes().activeName(); }

  private:
    Engine engine_;
    bool loaded_ = false;
    Login* login_ = nullptr;
};

}  // namespace tarn::testing
