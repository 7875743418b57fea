#include "Service.h"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "Log.h"
#include "Schema.h"

namespace tarn::server {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool formContentType(const httplib::Request& req) {
    if (!req.has_header("Content-Type"))
        return true;
    const std::string type = req.get_header_value("Content-Type");
    return type.compare(0, kFormType.size(), kFormType) == 0;
}

void plain(httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

bool writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        out << port << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

}  // namespace

Service::Service(const Config& config, Game& game) : config_(config), game_(game) {
    if (!config.tlsCert.empty() || !config.tlsKey.empty()) {
        server_ =
            std::make_unique<httplib::SSLServer>(config.tlsCert.c_str(), config.tlsKey.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    auto& svr = *server_;
    const int threads = config.threads;
    svr.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    svr.set_tcp_nodelay(true);  // header and body go out in separate writes
    // A kept-alive connection is not closed after a handful of requests (the library's default
    // is 5, and every reconnect queues behind the connections holding threads), and an idle one
    // gives its thread back soon.
    svr.set_keep_alive_max_count(1000000);
    svr.set_keep_alive_timeout(config.keepAliveSeconds);
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(10, 0);
    svr.set_payload_max_length(kMaxBody);
    // The library listens with a backlog of 5, which drops connection bursts (a client retries a
    // dropped SYN only after a second). Keep the socket so that bind() can raise the backlog.
    svr.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket_ = sock;
    });

    const std::string route = R"(/ODBBaFaLiya\.asmx/([A-Za-z0-9]+))";
    svr.Post(route, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string endpoint = req.matches[1];
        if (!Game::knownEndpoint(endpoint))
            return plain(res, 404, "unknown endpoint\n");
        if (req.body.size() > kMaxBody || !formContentType(req))
            return plain(res, 400, "not a form\n");
        const auto form = parseForm(req.body);
        if (!form)
            return plain(res, 400, "not a form\n");
        try {
            const std::string payload = game_.handle(endpoint, *form, req.remote_addr);
            res.set_content(xmlReply(payload), "text/xml; charset=utf-8");
            if (logEnabled(LogLevel::Debug)) {
                logEvent(LogLevel::Debug, "request",
                         {{"endpoint", endpoint},
                          {"addr", req.remote_addr},
                          {"payload_bytes", std::to_string(payload.size())}});
            }
        } catch (const std::exception& e) {
            logEvent(LogLevel::Error, "request_failed",
                     {{"endpoint", endpoint}, {"error", e.what()}});
            plain(res, 500, "internal error\n");
        }
    });
    auto wrongMethod = [](const httplib::Request& req, httplib::Response& res) {
        if (!Game::knownEndpoint(std::string(req.matches[1])))
            return plain(res, 404, "unknown endpoint\n");
        res.set_header("Allow", "POST");
        plain(res, 405, "POST only\n");
    };
    svr.Get(route, wrongMethod);
    svr.Put(route, wrongMethod);
    svr.Patch(route, wrongMethod);
    svr.Delete(route, wrongMethod);
    svr.Options(route, wrongMethod);
    // A body over the limit is a bad request like any other malformed body.
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 413)
            res.status = 400;
        if (res.body.empty()) {
            res.set_content(res.status == 404 ? "not found\n" : "bad request\n",
                            "text/plain; charset=utf-8");
        }
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                 std::exception_ptr) { plain(res, 500, "internal error\n"); });
}

Service::~Service() = default;

int Service::bind() {
    if (!server_->is_valid()) {
        logEvent(LogLevel::Error, "tls_invalid",
                 {{"cert", config_.tlsCert}, {"key", config_.tlsKey}});
        return -1;
    }
    int port = config_.listenPort;
    if (port == 0) {
        port = server_->bind_to_any_port(config_.listenHost);
    } else if (!server_->bind_to_port(config_.listenHost, port)) {
        port = -1;
    }
    if (port >= 0 && listenSocket_ >= 0)
        ::listen(listenSocket_, 1024);
    if (port < 0) {
        logEvent(LogLevel::Error, "bind_failed",
                 {{"host", config_.listenHost}, {"port", std::to_string(config_.listenPort)}});
        return -1;
    }
    if (!config_.portFile.empty() && !writePortFile(config_.portFile, port)) {
        logEvent(LogLevel::Error, "port_file_failed", {{"path", config_.portFile}});
        return -1;
    }
    logEvent(LogLevel::Info, "listening",
             {{"host", config_.listenHost},
              {"port", std::to_string(port)},
              {"tls", config_.tlsCert.empty() ? "off" : "on"}});
    return port;
}

bool Service::run() {
    return server_->listen_after_bind();
}
void Service::stop() {
    server_->stop();
}

namespace {

std::string describeDatabase(const std::string& address) {
    // A PostgreSQL address may carry a password; only its kind and place go to the log.
    if (!isPostgresAddress(address))
        return address;
    const auto at = address.find('@');
    const auto scheme = address.find("://") + 3;
    const auto hostStart = at == std::string::npos ? scheme : at + 1;
    const auto end = address.find_first_of("?", hostStart);
    return "postgresql://" + address.substr(hostStart, end == std::string::npos ? std::string::npos
                                                                                : end - hostStart);
}

}  // namespace

int runMain(int argc, char** argv) {
    Config config;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto error = parseArguments(args, config)) {
        std::cerr << "tarn-server: " << *error << "\n";
        return 2;
    }
    if (config.command == Config::Command::Help) {
        std::cout << helpText();
        return 0;
    }
    if (config.tlsCert.empty() != config.tlsKey.empty()) {
        std::cerr << "tarn-server: --tls-cert and --tls-key go together\n";
        return 2;
    }
    setLogLevel(config.logLevel);

    // SIGINT and SIGTERM are taken by one thread below; every other thread keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        const int connections = config.databaseConnections > 0       ? config.databaseConnections
                                : isPostgresAddress(config.database) ? 16
                                                                     : 64;
        Pool pool(config.database, static_cast<std::size_t>(connections));
        const int version = migrate(pool);
        logEvent(LogLevel::Info, "database_ready",
                 {{"db", describeDatabase(config.database)}, {"schema", std::to_string(version)}});
        Passwords passwords(config.pwhashOpsLimit, config.pwhashMemLimit,
                            config.credentialCacheSeconds);
        Game game(config, pool, passwords);
        if (config.command == Config::Command::Seed) {
            const int added = game.seed(config.seedCount);
            std::cout << "tarn-server: added " << added << " opponents\n";
            return added == config.seedCount ? 0 : 1;
        }
        if (config.seedIfEmpty > 0 && !game.hasPlayers())
            game.seed(config.seedIfEmpty);

        Service service(config, game);
        if (service.bind() < 0)
            return 1;
        std::atomic<bool> finished{false};
        std::thread waiter([&] {
            int received = 0;
            sigwait(&stopSignals, &received);
            if (finished)
                return;
            logEvent(LogLevel::Info, "stopping",
                     {{"signal", received == SIGINT ? "SIGINT" : "SIGTERM"}});
            // A stop that lands before the accept loop has started would be lost; repeat it.
            while (!finished) {
                service.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const bool served = service.run();
        finished = true;
        // The server may also have stopped on its own; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        logEvent(LogLevel::Info, "stopped");
        return served ? 0 : 1;
    } catch (const std::exception& e) {
        logEvent(LogLevel::Error, "fatal", {{"error", e.what()}});
        return 1;
    }
}

}  // namespace tarn::server
