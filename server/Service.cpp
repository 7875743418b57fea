#include "Service.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Log.h"
#include "LoopDb.h"
#include "Schema.h"
#include "Workers.h"

namespace tarn::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr auto kWriteDeadline = std::chrono::seconds(10);
// How long a refused connection is drained before closing, so that the client reads the reply
// instead of a reset.
constexpr auto kLingerDeadline = std::chrono::seconds(2);
// The longest a stop waits for the requests under way.
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr const char* kPlainType = "text/plain; charset=utf-8";
constexpr const char* kXmlType = "text/xml; charset=utf-8";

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

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

bool isHttpError(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

struct Service::Impl {
    Impl(const Config& c, Game& g) : config(c), game(g) {}

    const Config& config;
    Game& game;
    std::optional<asio::ssl::context> tls;
    std::atomic<bool> stopping{false};
    std::atomic<int> inFlight{0};  // requests read and not yet answered
    std::mutex addressMutex;
    std::unordered_map<std::string, int> perAddress;
    std::unique_ptr<Workers> workers;
    // One thread each for the rank list's readings and for the sweep, so that neither waits
    // behind the requests (a reading that waited would leave the players an old list).
    std::unique_ptr<Workers> rankReader;
    std::unique_ptr<Workers> sweeper;
    // On PostgreSQL, one per serving loop (closed before the loops go).
    std::vector<std::unique_ptr<LoopDb>> loopDbs;
    // Last, so that they go first: their pending handlers hold sessions that use the above.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> stopTimer;
    std::size_t nextLoop = 0;
    std::chrono::steady_clock::time_point stopBy;

    // Accepting pauses while the process is out of descriptors (see acceptPaused).
    std::unique_ptr<asio::steady_timer> acceptTimer;
    std::chrono::milliseconds acceptPause{0};
    std::chrono::steady_clock::time_point pausedSince;
    int acceptFailures = 0;

    std::unique_ptr<asio::steady_timer> sweepTimer;

    void scheduleSweep();
    void accept();
    void acceptPaused(const beast::error_code& ec);
    void acceptResumed();
    void onAccepted(tcp::socket socket);
    void release(const std::string& address) {
        std::lock_guard lock(addressMutex);
        auto found = perAddress.find(address);
        if (found != perAddress.end() && --found->second <= 0)
            perAddress.erase(found);
    }
    void finishStop();
};

namespace {

// The reads of the loop this thread runs, if it has any.
thread_local LoopDb* tLoopDb = nullptr;

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(Service::Impl& impl, Stream stream, std::string address)
        : impl_(impl), stream_(std::move(stream)), address_(std::move(address)) {}
    ~Session() { impl_.release(address_); }

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            waitForRequest();
        } else {
            tcp().expires_after(std::chrono::seconds(impl_.config.headerSeconds));
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec)
                                            return self->close();
                                        self->waitForRequest();
                                    });
        }
    }

  private:
    beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }

    // An idle connection (between requests) has the keep-alive deadline; once a request's first
    // bytes arrive, its headers have the header deadline.
    void waitForRequest() {
        if (impl_.stopping)
            return close();
        if (buffer_.size() > 0)
            return readHeader();
        tcp().expires_after(std::chrono::seconds(first_ ? impl_.config.headerSeconds
                                                        : impl_.config.keepAliveSeconds));
        stream_.async_read_some(buffer_.prepare(2048), [self = this->shared_from_this()](
                                                           beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader() {
        head_ = false;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kMaxBody);
        tcp().expires_after(std::chrono::seconds(impl_.config.headerSeconds));
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->readFailed(ec);
                self->readBody();
            });
    }

    void readBody() {
        auto& req = parser_->get();
        head_ = req.method() == http::verb::head;
        // A body whose end is not known for certain is never read: what follows it would be
        // taken as the next request.
        std::vector<std::string_view> codings;
        const auto [first, last] = req.equal_range(http::field::transfer_encoding);
        for (auto coding = first; coding != last; ++coding)
            codings.push_back(view(coding->value()));
        if (!transferEncodingOk(codings))
            return refuse("bad transfer encoding\n");
        if (parser_->is_done())
            return dispatch();
        // A client that asks first is told to go on, or it waits a while before sending.
        if (auto expect = req.find(http::field::expect);
            expect != req.end() && beast::iequals(expect->value(), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            req.erase(http::field::expect);
            tcp().expires_after(kWriteDeadline);
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->close();
                                  self->readBody();
                              });
            return;
        }
        tcp().expires_after(std::chrono::seconds(impl_.config.bodySeconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->readFailed(ec);
                             self->dispatch();
                         });
    }

    void readFailed(const beast::error_code& ec) {
        // A malformed request or one over the limits is answered; a timeout or a client that
        // went away is not.
        if (!isHttpError(ec))
            return close();
        refuse(ec == http::error::body_limit ? "not a form\n" : "bad request\n");
    }

    // A 400 after which nothing more is read from this connection as a request.
    void refuse(const char* text) {
        keepAlive_ = false;
        ++impl_.inFlight;
        reply(400, text, kPlainType, false);
    }

    void dispatch() {
        ++impl_.inFlight;
        auto& req = parser_->get();
        keepAlive_ = req.keep_alive();
        std::optional<std::string_view> type;
        if (auto found = req.find(http::field::content_type); found != req.end())
            type = view(found->value());
        DecodedRequest decoded =
            decodeRequest(view(req.method_string()), view(req.target()), type, req.body());
        if (decoded.status != 200)
            return reply(decoded.status, std::string(decoded.text), kPlainType, decoded.allowPost);
        bool refreshRank = false;
        if (auto payload =
                impl_.game.answerFromMemory(decoded.endpoint, decoded.form, refreshRank)) {
            if (refreshRank) {
                Game& game = impl_.game;
                impl_.rankReader->post([&game] {
                    try {
                        game.refreshRankList();
                    } catch (const std::exception& e) {
                        logEvent(LogLevel::Error, "rank_refresh_failed", {{"error", e.what()}});
                    }
                });
            }
            return reply(200, xmlReply(*payload), kXmlType, false);
        }
        if (tLoopDb && decoded.endpoint == protocol::wireName(protocol::Endpoint::Login)) {
            if (auto read = impl_.game.loginFromMemory(decoded.form)) {
                // Kept for the workers in case the loop's read fails.
                auto request = std::make_shared<DecodedRequest>(std::move(decoded));
                if (tLoopDb->query(0, std::move(read->params),
                                   [self = this->shared_from_this(), request,
                                    now = read->now](std::optional<Rows> rows) {
                                       if (!rows)
                                           return self->toWorkers(std::move(*request));
                                       self->answerLogin(*request, *rows, now);
                                   }))
                    return;
                decoded = std::move(*request);
            }
        }
        toWorkers(std::move(decoded));
    }

    void toWorkers(DecodedRequest decoded) {
        if (impl_.workers->queued() >= static_cast<std::size_t>(impl_.config.queueLimit))
            return reply(503, "busy\n", kPlainType, false);
        impl_.workers->post([self = this->shared_from_this(),
                             decoded = std::move(decoded)]() mutable {
            auto [status, body, replyType] = self->answer(decoded);
            asio::post(self->tcp().get_executor(), [self, status = status, body = std::move(body),
                                                    replyType = replyType]() mutable {
                self->reply(status, std::move(body), replyType, false);
            });
        });
    }

    // The login read that the loop ran itself, answered as a worker would have.
    void answerLogin(const DecodedRequest& decoded, const Rows& rows, std::int64_t now) {
        std::string payload;
        try {
            payload = impl_.game.loginReply(rows, now);
        } catch (const std::exception& e) {
            logEvent(LogLevel::Error, "request_failed",
                     {{"endpoint", decoded.endpoint}, {"error", e.what()}});
            return reply(500, "internal error\n", kPlainType, false);
        }
        logAnswered(decoded, payload);
        reply(200, xmlReply(payload), kXmlType, false);
    }

    void logAnswered(const DecodedRequest& decoded, const std::string& payload) const {
        if (logEnabled(LogLevel::Debug)) {
            logEvent(LogLevel::Debug, "request",
                     {{"endpoint", decoded.endpoint},
                      {"addr", address_},
                      {"payload_bytes", std::to_string(payload.size())}});
        }
    }

    // Runs the rules on a worker thread.
    std::tuple<int, std::string, const char*> answer(const DecodedRequest& decoded) {
        try {
            const std::string payload = impl_.game.handle(decoded.endpoint, decoded.form, address_);
            logAnswered(decoded, payload);
            return {200, xmlReply(payload), kXmlType};
        } catch (const DbError& e) {
            logEvent(LogLevel::Error, "request_failed",
                     {{"endpoint", decoded.endpoint}, {"error", e.what()}});
            if (e.unavailable())
                return {503, "database unavailable\n", kPlainType};
            if (e.retryable())  // conflicts on every attempt: nothing was applied
                return {503, "busy\n", kPlainType};
            return {500, "internal error\n", kPlainType};
        } catch (const std::exception& e) {
            logEvent(LogLevel::Error, "request_failed",
                     {{"endpoint", decoded.endpoint}, {"error", e.what()}});
            return {500, "internal error\n", kPlainType};
        }
    }

    void reply(int status, std::string body, const char* type, bool allowPost) {
        res_ = {};
        res_.version(11);
        res_.result(static_cast<unsigned>(status));
        res_.set(http::field::content_type, type);
        if (allowPost)
            res_.set(http::field::allow, "POST");
        res_.keep_alive(keepAlive_ && !impl_.stopping);
        res_.body() = std::move(body);
        res_.prepare_payload();
        // A reply to HEAD names the length the body would have, and sends none.
        if (head_)
            res_.body().clear();
        tcp().expires_after(kWriteDeadline);
        http::async_write(stream_, res_,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              --self->impl_.inFlight;
                              if (ec)
                                  return self->close();
                              if (!self->res_.keep_alive())
                                  return self->lingerClose();
                              self->first_ = false;
                              self->waitForRequest();
                          });
    }

    // Stops sending and reads what the client still sends until it closes, so that unread
    // bytes (a refused body) do not turn into a reset that loses the reply.
    void lingerClose() {
        if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
            return close();
        } else {
            beast::error_code ec;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
            tcp().expires_after(kLingerDeadline);
            drain();
        }
    }
    void drain() {
        thread_local std::array<char, 4096> scratch;
        tcp().async_read_some(asio::buffer(scratch),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->close();
                                  self->drain();
                              });
    }

    void close() {
        beast::error_code ec;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
        tcp().close();
    }

    Service::Impl& impl_;
    Stream stream_;
    std::string address_;
    beast::flat_buffer buffer_{8 * 1024};
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    bool keepAlive_ = true;
    bool first_ = true;
    bool head_ = false;  // the request being answered is a HEAD
};

}  // namespace

namespace {

// Accepting fails for want of descriptors or memory: the pending connection stays in the
// backlog and the listening socket stays readable, so trying again at once would spin.
bool outOfResources(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory ||
           ec == beast::error_code(ENFILE, beast::system_category());
}

constexpr auto kFirstAcceptPause = std::chrono::milliseconds(5);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(250);

}  // namespace

void Service::Impl::accept() {
    // The first loop accepts and serves nobody when there are others, so that a burst of new
    // connections is taken from the backlog at once instead of after the requests of the
    // connections it holds.
    auto& loop = loops.size() == 1 ? *loops.front() : *loops[1 + nextLoop++ % (loops.size() - 1)];
    acceptor->async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor->is_open())
            return;
        if (!ec) {
            acceptResumed();
            onAccepted(std::move(socket));
        } else if (outOfResources(ec)) {
            return acceptPaused(ec);
        }
        accept();
    });
}

// Waits longer after each failure in a row (up to a quarter second, so that serving resumes
// soon after descriptors free up); the log has one line when the episode starts and one when
// it ends.
void Service::Impl::acceptPaused(const beast::error_code& ec) {
    if (acceptFailures++ == 0) {
        pausedSince = std::chrono::steady_clock::now();
        acceptPause = kFirstAcceptPause;
        logEvent(LogLevel::Warn, "accept_paused", {{"error", ec.message()}});
    } else {
        acceptPause = std::min(acceptPause * 2, std::chrono::milliseconds(kLongestAcceptPause));
    }
    acceptTimer->expires_after(acceptPause);
    acceptTimer->async_wait([this](beast::error_code) {
        if (!stopping && acceptor->is_open())
            accept();
    });
}

void Service::Impl::acceptResumed() {
    if (acceptFailures == 0)
        return;
    const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pausedSince);
    logEvent(LogLevel::Warn, "accept_resumed",
             {{"failures", std::to_string(acceptFailures)},
              {"paused_ms", std::to_string(paused.count())}});
    acceptFailures = 0;
}

void Service::Impl::onAccepted(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    std::string address = peer.address().to_string();
    {
        std::lock_guard lock(addressMutex);
        int& count = perAddress[address];
        if (count >= config.connectionsPerAddress) {
            logEvent(LogLevel::Debug, "connection_refused",
                     {{"addr", address}, {"reason", "too many connections from this address"}});
            socket.close(ec);
            return;
        }
        ++count;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto executor = socket.get_executor();
    if (tls) {
        auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls),
            std::move(address));
        asio::post(executor, [session] { session->start(); });
    } else {
        auto session = std::make_shared<Session<beast::tcp_stream>>(
            *this, beast::tcp_stream(std::move(socket)), std::move(address));
        asio::post(executor, [session] { session->start(); });
    }
}

void Service::Impl::scheduleSweep() {
    sweepTimer->expires_after(std::chrono::seconds(config.sweepSeconds));
    sweepTimer->async_wait([this](beast::error_code ec) {
        if (ec || stopping)
            return;
        sweeper->post([this] {
            try {
                game.sweep();
            } catch (const std::exception& e) {
                logEvent(LogLevel::Error, "sweep_failed", {{"error", e.what()}});
            }
            // The next sweep is counted from the end of this one, so that sweeps never pile up.
            asio::post(*loops.front(), [this] {
                if (!stopping)
                    scheduleSweep();
            });
        });
    });
}

// Runs on the first loop: waits for the requests under way, then ends every loop.
void Service::Impl::finishStop() {
    if (inFlight.load() > 0 && std::chrono::steady_clock::now() < stopBy) {
        stopTimer->expires_after(std::chrono::milliseconds(10));
        stopTimer->async_wait([this](beast::error_code) { finishStop(); });
        return;
    }
    for (auto& loop : loops)
        loop->stop();
}

Service::Service(const Config& config, Game& game) : impl_(std::make_unique<Impl>(config, game)) {
    auto& impl = *impl_;
    if (!config.tlsCert.empty() || !config.tlsKey.empty()) {
        impl.tls.emplace(asio::ssl::context::tls_server);
        impl.tls->set_options(asio::ssl::context::default_workarounds |
                              asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                              asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Half the cores serve connections, and one more loop accepts them.
    const unsigned serving = std::clamp(cores / 2, 1u, 16u);
    const int threads =
        config.threads > 0 ? config.threads : static_cast<int>(serving > 1 ? serving + 1 : 1);
    for (int i = 0; i < threads; ++i) {
        impl.loops.push_back(std::make_unique<asio::io_context>(1));
        impl.guards.push_back(asio::make_work_guard(*impl.loops.back()));
    }
    impl.stopTimer = std::make_unique<asio::steady_timer>(*impl.loops.front());
    impl.acceptTimer = std::make_unique<asio::steady_timer>(*impl.loops.front());
    impl.sweepTimer = std::make_unique<asio::steady_timer>(*impl.loops.front());
}

Service::~Service() = default;

int Service::bind() {
    auto& impl = *impl_;
    const Config& config = impl.config;
    if (impl.tls) {
        beast::error_code ec;
        impl.tls->use_certificate_chain_file(config.tlsCert, ec);
        if (!ec)
            impl.tls->use_private_key_file(config.tlsKey, asio::ssl::context::pem, ec);
        if (ec) {
            logEvent(LogLevel::Error, "tls_invalid",
                     {{"cert", config.tlsCert}, {"key", config.tlsKey}, {"error", ec.message()}});
            return -1;
        }
        // TLS 1.2 offers only the suites of the list, in the server's order; DHE takes
        // OpenSSL's built-in groups. TLS 1.3 is left to OpenSSL.
        SSL_CTX* native = impl.tls->native_handle();
        if (SSL_CTX_set_cipher_list(native, config.tlsCiphers.c_str()) != 1) {
            logEvent(
                LogLevel::Error, "tls_invalid",
                {{"tls-ciphers", config.tlsCiphers}, {"error", "no usable cipher in the list"}});
            return -1;
        }
        SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
        SSL_CTX_set_dh_auto(native, 1);
    }
    auto failed = [&](const std::string& why) {
        logEvent(LogLevel::Error, "bind_failed",
                 {{"host", config.listenHost},
                  {"port", std::to_string(config.listenPort)},
                  {"error", why}});
        return -1;
    };
    beast::error_code ec;
    tcp::resolver resolver(*impl.loops.front());
    const auto found =
        resolver.resolve(config.listenHost, std::to_string(config.listenPort),
                         tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        return failed(ec ? ec.message() : "no address");
    const tcp::endpoint endpoint = found.begin()->endpoint();
    impl.acceptor = std::make_unique<tcp::acceptor>(*impl.loops.front());
    impl.acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        impl.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && config.reusePort) {
        int yes = 1;
        if (setsockopt(impl.acceptor->native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes,
                       sizeof yes) != 0)
            return failed("SO_REUSEPORT refused");
    }
    if (!ec)
        impl.acceptor->bind(endpoint, ec);
    // A dropped connection attempt is retried by the client only after a second.
    if (!ec)
        impl.acceptor->listen(4096, ec);
    if (ec)
        return failed(ec.message());
    const int port = impl.acceptor->local_endpoint().port();
    if (!config.portFile.empty() && !writePortFile(config.portFile, port)) {
        logEvent(LogLevel::Error, "port_file_failed", {{"path", config.portFile}});
        return -1;
    }
    logEvent(LogLevel::Info, "listening",
             {{"host", config.listenHost},
              {"port", std::to_string(port)},
              {"tls", impl.tls ? "on" : "off"},
              {"threads", std::to_string(impl.loops.size())}});
    return port;
}

bool Service::run(int workers) {
    auto& impl = *impl_;
    if (!impl.acceptor)
        return false;
    impl.workers = std::make_unique<Workers>(static_cast<std::size_t>(workers));
    impl.rankReader = std::make_unique<Workers>(1);
    impl.sweeper = std::make_unique<Workers>(1);
    // The loops that serve connections (all but the accepting one, when there are others)
    // answer remembered logins on PostgreSQL themselves.
    impl.loopDbs.resize(impl.loops.size());
    if (isPostgresAddress(impl.config.database) && impl.config.loopDatabaseConnections > 0) {
        for (std::size_t i = impl.loops.size() == 1 ? 0 : 1; i < impl.loops.size(); ++i) {
            impl.loopDbs[i] = std::make_unique<LoopDb>(
                *impl.loops[i], impl.config.database,
                static_cast<std::size_t>(impl.config.loopDatabaseConnections),
                std::vector<std::string>{Game::loginStatement()},
                [&impl](std::function<void()> job) { impl.workers->post(std::move(job)); });
            impl.loopDbs[i]->open();
        }
    }
    impl.accept();
    impl.scheduleSweep();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl.loops.size(); ++i) {
        threads.emplace_back([&impl, i] {
            tLoopDb = impl.loopDbs[i].get();
            impl.loops[i]->run();
        });
    }
    tLoopDb = impl.loopDbs.front().get();
    impl.loops.front()->run();
    tLoopDb = nullptr;
    for (auto& t : threads)
        t.join();
    // Their connections' descriptors are registered with the loops, which are still there.
    impl.loopDbs.clear();
    // Work still queued finishes; its replies have nowhere to go.
    impl.workers.reset();
    impl.rankReader.reset();
    impl.sweeper.reset();
    return true;
}

void Service::stop() {
    auto& impl = *impl_;
    if (impl.stopping.exchange(true))
        return;
    asio::post(*impl.loops.front(), [&impl] {
        beast::error_code ec;
        if (impl.acceptor)
            impl.acceptor->close(ec);
        impl.acceptTimer->cancel();
        impl.sweepTimer->cancel();
        impl.stopBy = std::chrono::steady_clock::now() + kStopDeadline;
        impl.finishStop();
    });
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

// Each connection is a descriptor; allow as many as the system lets this process have.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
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
    // Past a file size limit a write fails (and the request with it) instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);

    try {
        const int connections = config.databaseConnections > 0       ? config.databaseConnections
                                : isPostgresAddress(config.database) ? 16
                                                                     : 64;
        Pool pool(config.database, static_cast<std::size_t>(connections));
        raiseOpenFileLimit();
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

        // Every connection opened and the frequent statements prepared before the first request,
        // so that the first seconds after a start are not slower than the rest.
        game.warm();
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
        // SQLite work is this process's CPU: half the cores (the loops have the other half);
        // more only add hand-overs between threads. PostgreSQL work mostly waits for the
        // database: one per core. Never more than connections, which they would wait for.
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const int byBackend = isPostgresAddress(config.database) ? cores : cores / 2;
        const int workers =
            config.workers > 0 ? config.workers : std::min(connections, std::max(4, byBackend));
        const bool served = service.run(workers);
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
