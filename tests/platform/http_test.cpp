/*
 * Runs the HTTP client against real servers on the loopback address, each on its own thread, and
 * checks encoding, failures, limits, parallel requests and certificate checks. A test adds its
 * routes, starts the server, posts forms and then polls the client, since requests complete
 * through poll() or when the client is destroyed. Handlers run on server threads, so data they
 * share with a test is guarded by a mutex. Waiting loops have a deadline, so that a request that
 * hangs fails the test instead of blocking it.
 */
#include "platform/base/Http.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

// A cpp-httplib server on 127.0.0.1, on a free port, running on its own thread.
class TestServer {
  public:
    // The server can be passed in so that the HTTPS test can supply an SSLServer and use the rest
    // unchanged.
    explicit TestServer(
        std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : server_(std::move(server)) {}
    // The thread must be joined before the members go: destroying a std::thread that is still
    // joinable ends the process.
    ~TestServer() { stop(); }

    // Add routes before start(), because afterwards the server thread reads them.
    httplib::Server& routes() { return *server_; }

    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        // A failed bind gives a negative port. The assertion then leaves start() before a thread
        // is created.
        ASSERT_GT(port_, 0);
        // Bound sockets already listen, so clients may connect before the loop runs.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // A stop() before the loop runs would be lost and join() would hang.
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }
    // May be called more than once: after the first join the thread is no longer joinable.
    void stop() {
        server_->stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The port is known only after start(), so URLs have to be built after it.
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Polls until every request is done; false when that takes longer than a generous limit.
bool pollUntilDone(HttpClient& client, const std::vector<std::shared_ptr<HttpRequest>>& requests) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // The poll is what moves finished transfers into the requests, so waiting on done() alone
        // would not end.
        client.poll();
        bool all = true;
        for (const auto& request : requests) {
            all = all && request->done();
        }
        if (all) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// The raw body and the decoded fields, in order, as the server saw them.
struct Seen {
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> fields;
};

// A blank becomes "+", so a real "+" has to become "%2B" for the server to tell them apart. Other
// text is encoded byte by byte: each of the two characters of "长城" gives three UTF-8 bytes and so
// three escapes. Empty names and values keep their "=", and an empty form gives an empty body.
TEST(HttpEncode, FormEncodingTable) {
    const struct {
        FormFields fields;
        std::string encoded;
    } cases[] = {
        {{}, ""},
        {{{"a", "1"}}, "a=1"},
        {{{"name", "two words"}, {"x", ""}}, "name=two+words&x="},
        {{{"k", "a&b=c+d%"}}, "k=a%26b%3Dc%2Bd%25"},
        {{{"city", "长城"}}, "city=%E9%95%BF%E5%9F%8E"},
        {{{"safe", "Az09-._~"}, {"slash", "/?#"}}, "safe=Az09-._~&slash=%2F%3F%23"},
        {{{"", ""}, {"b", "2"}}, "=&b=2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpClient::encodeForm(c.fields), c.encoded);
    }
}

// Checks the same form at three places: the raw body, the fields as the server decodes them and
// the client's own record of what it sent.
TEST(Http, SendsFieldsInOrderAndEncoded) {
    TestServer server;
    std::mutex mutex;
    Seen seen;
    server.routes().Post("/Game/Save", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on the server's thread, and the test takes the same lock before it
        // reads what was seen.
        std::lock_guard lock(mutex);
        seen.body = req.body;
        seen.contentType = req.get_header_value("Content-Type");
        // params is a multimap sorted by name: decode the body ourselves to see the order.
        std::size_t start = 0;
        // For "a=1&b=2", 7 characters long, the first round takes 0 to 3 and continues at 4. There
        // find() returns npos, which min() cuts to 7, so "b=2" is taken and start becomes 8, which
        // ends the loop.
        while (start <= req.body.size()) {
            const std::size_t end = std::min(req.body.find('&', start), req.body.size());
            const std::string pair = req.body.substr(start, end - start);
            const std::size_t eq = pair.find('=');
            // The flag turns "+" back into a blank, as form encoding requires; percent escapes are
            // decoded either way.
            seen.fields.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                                     httplib::detail::decode_url(pair.substr(eq + 1), true));
            start = end + 1;
        }
        res.set_content("saved:" + req.get_param_value("name"), "text/plain");
    });
    server.start();

    // The names are out of alphabetical order and "zeta" occurs twice, so a client that kept its
    // fields in a map would fail by sorting or merging them.
    const FormFields fields = {{"zeta", "last letter"}, {"alpha", "a&b=c+d"}, {"name", "长城 Wall"},
                               {"empty", ""},           {"zeta", "again"},    {"pct", "100%"}};
    HttpClient client;
    auto request = client.postForm(server.url("/Game/Save?x=1"), fields);
    // postForm() only starts the request. Even a very fast server cannot make it done before the
    // first poll.
    EXPECT_FALSE(request->done());
    ASSERT_TRUE(pollUntilDone(client, {request}));

    const HttpReply& reply = request->reply();
    EXPECT_FALSE(reply.networkError);
    EXPECT_FALSE(reply.httpError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.text, "saved:长城 Wall");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body, HttpClient::encodeForm(fields));
    ASSERT_EQ(seen.fields.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(seen.fields[i], fields[i]) << "field " << i;
    }

    // The sent record keeps the path without host or query, so "?x=1" is absent below. Taking it
    // also empties it, as the last check shows.
    const std::vector<SentRequest> sent = client.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/Game/Save");
    EXPECT_EQ(sent[0].fields, fields);
    EXPECT_TRUE(client.takeSent().empty());
}

// Separates two kinds of failure. With httpError the server did answer, so the status and the body
// are kept; with networkError there is no usable answer, so the status is 0 and the text empty. In
// both kinds the error text must say something.
TEST(Http, FailuresAreReportedNotThrown) {
    TestServer server;
    server.routes().Post("/boom", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("{\"error\":\"db down\"}", "application/json");
    });
    server.routes().Post("/nope", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such endpoint", "text/plain");
    });
    server.start();

    // A bound socket that never listens: connecting to it is refused.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port was left at 0, which lets the system choose one; the address is read back to learn
    // which.
    socklen_t length = sizeof address;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string closedUrl =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    const struct {
        std::string url;
        bool networkError;
        bool httpError;
        long status;
        std::string text;
    } cases[] = {
        {server.url("/boom"), false, true, 500, "{\"error\":\"db down\"}"},
        {server.url("/nope"), false, true, 404, "no such endpoint"},
        {closedUrl, true, false, 0, ""},
        {"not a url", true, false, 0, ""},
        {"file:///etc/passwd", true, false, 0, ""},
    };
    HttpClient client;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (const auto& c : cases) {
        // All requests go through one client at the same time, so this also shows that one failure
        // does not disturb the others.
        requests.push_back(client.postForm(c.url, {{"a", "1"}}));
    }
    ASSERT_TRUE(pollUntilDone(client, requests));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const HttpReply& reply = requests[i]->reply();
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(reply.networkError, cases[i].networkError);
        EXPECT_EQ(reply.httpError, cases[i].httpError);
        EXPECT_EQ(reply.status, cases[i].status);
        EXPECT_EQ(reply.text, cases[i].text);
        EXPECT_FALSE(reply.error.empty());
    }
    // A failed request has to leave the in-flight count like a successful one, or waiting for the
    // client to become idle would not end.
    EXPECT_EQ(client.inFlight(), 0u);
    ::close(closed);
}

// A server that misbehaves cannot keep a request open or fill the memory: no reply, a reply
// dripped byte by byte, a redirect, a reply larger than the limit (declared or streamed).
TEST(Http, MisbehavingServersEndWithinTheLimits) {
    // One mebibyte, 1048576 bytes, which is the number that appears in the expected error texts.
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    TestServer server;
    server.routes().Post("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("fine", "text/plain");
    });
    server.routes().Post("/moved", [&server](const httplib::Request&, httplib::Response& res) {
        // The URL is built when the request arrives, because the port is not yet known when the
        // route is added.
        res.set_redirect(server.url("/ok"));
    });
    server.routes().Post("/drip", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/xml", [](std::size_t offset, httplib::DataSink& sink) {
                // A byte every 50 ms keeps the connection busy, so a timeout on silence alone
                // would not end it. The limit has to cover the whole reply.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return offset < 200 && sink.write("x", 1);  // at most 10 s, whoever gives up first
            });
    });
    server.routes().Post("/flood", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/xml", [](std::size_t offset, httplib::DataSink& sink) {
                // Sent in chunks without a declared length, so the client can only notice the
                // excess while receiving: 16 blocks are exactly the limit, and the 17th passes it.
                const std::string block(64 * 1024, 'x');
                return offset < (std::size_t{64} << 20) && sink.write(block.data(), block.size());
            });
    });
    server.routes().Post("/declared", [](const httplib::Request&, httplib::Response& res) {
        // One byte over the limit, with the length stated in the header, so the client can tell
        // before reading the body.
        res.set_content(std::string(kLimit + 1, 'x'), "text/xml");
    });
    server.start();

    // Listens and never accepts: the request is sent and nothing ever comes back.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes connections for a listening socket by itself, up to the backlog. The
    // client therefore gets connected and waits for a reply, not for the connection.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string silentUrl =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    // The redirect must not be followed: it ends as an HTTP error with status 302, while following
    // it would have brought the text "fine".
    const struct {
        std::string url;
        bool shortLimit;  // sent by the client whose time limit is half a second
        bool networkError;
        bool httpError;
        std::string error;  // the reason given
    } cases[] = {
        {server.url("/ok"), false, false, false, ""},
        {server.url("/moved"), false, false, true, "HTTP status 302"},
        {silentUrl, true, true, false, "no complete reply within 500 ms"},
        {server.url("/drip"), true, true, false, "no complete reply within 500 ms"},
        {server.url("/flood"), false, true, false, "reply larger than 1048576 bytes"},
        {server.url("/declared"), false, true, false, "reply larger than 1048576 bytes"},
    };
    // The size cases get a limit no loaded machine reaches, so that only the size can end them.
    HttpClient patient(HttpOptions{"", nullptr, 20.0, kLimit});
    // Half a second is the 500 ms named in the expected errors.
    HttpClient hasty(HttpOptions{"", nullptr, 0.5, kLimit});
    const auto start = Clock::now();
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (const auto& c : cases) {
        requests.push_back((c.shortLimit ? hasty : patient).postForm(c.url, {{"a", "1"}}));
    }
    const auto deadline = start + std::chrono::seconds(20);
    const auto allDone = [&] {
        return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->done(); });
    };
    while (!allDone() && Clock::now() < deadline) {
        // Each client moves only its own requests, so both need a poll in each round.
        patient.poll();
        hasty.poll();
        std::this_thread::yield();
    }
    ASSERT_TRUE(allDone());
    // Ten seconds is below the patient client's limit of 20, so a size case that ended through its
    // time limit would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const HttpReply& reply = requests[i]->reply();
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(reply.networkError, cases[i].networkError);
        EXPECT_EQ(reply.httpError, cases[i].httpError);
        EXPECT_EQ(reply.error, cases[i].error);
        // Holds for the flooded and declared replies too: no more than the limit may be kept after
        // the transfer is cut off.
        EXPECT_LE(reply.text.size(), kLimit);
    }
    EXPECT_EQ(requests[0]->reply().text, "fine");
    ::close(silent);
}

// A handler that holds its reply until the test lets it go (or a safety limit passes, so that a
// blocking client fails the test instead of hanging it).
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        // Waiting on the flag and not just on the signal means that a gate opened before the
        // handler arrives lets it straight through, and that a spurious wake-up does not.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The slow request is posted first and held by the gate, so the three fast ones can finish only if
// requests do not queue behind one another. Each poll is timed, because the game would poll
// between frames and must not stall there.
TEST(Http, SeveralInFlightFinishOutOfOrderWithoutBlockingPoll) {
    TestServer server;
    Gate gate;
    server.routes().Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("slow", "text/plain");
    });
    server.routes().Post("/fast", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("fast" + req.get_param_value("n"), "text/plain");
    });
    server.start();

    HttpClient client;
    auto slow = client.postForm(server.url("/slow"), {});
    std::vector<std::shared_ptr<HttpRequest>> fast;
    for (int n = 0; n < 3; ++n) {
        fast.push_back(client.postForm(server.url("/fast"), {{"n", std::to_string(n)}}));
    }
    // Requests count from the moment they are posted, before any poll.
    EXPECT_EQ(client.inFlight(), 4u);
    int finishedCallbacks = 0;
    for (const auto& request : fast) {
        // Set before the first poll, so no request can be done already and each callback is
        // counted.
        request->setOnDone([&] { ++finishedCallbacks; });
    }

    auto longestPoll = Clock::duration::zero();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool fastDone = false;
    while (!fastDone && Clock::now() < deadline) {
        const auto before = Clock::now();
        client.poll();
        // Keeps the worst poll, not an average, since a single blocking call is enough to freeze a
        // frame.
        longestPoll = std::max(longestPoll, Clock::now() - before);
        fastDone = std::all_of(fast.begin(), fast.end(), [](auto& r) { return r->done(); });
    }
    ASSERT_TRUE(fastDone);
    // With only the held request left, frames go on without waiting for it.
    for (int frame = 0; frame < 20; ++frame) {
        const auto before = Clock::now();
        client.poll();
        longestPoll = std::max(longestPoll, Clock::now() - before);
    }
    // If poll() had waited for the held reply, the gate's five seconds would have run out and this
    // request would be done by now.
    EXPECT_FALSE(slow->done()) << "the slow reply is still held by the server";
    EXPECT_EQ(client.inFlight(), 1u);
    EXPECT_EQ(finishedCallbacks, 3);
    // Generous for a loaded machine; a poll that waited on the held reply would take seconds.
    EXPECT_LT(longestPoll, std::chrono::milliseconds(400));
    // Each reply has to reach the request it belongs to, in whatever order the three finished:
    // request 2 must read "fast2".
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(fast[static_cast<std::size_t>(n)]->reply().text, "fast" + std::to_string(n));
    }

    gate.open();
    // The same request completes normally once released, so the wait has not damaged it.
    ASSERT_TRUE(pollUntilDone(client, {slow}));
    EXPECT_EQ(slow->reply().text, "slow");
    EXPECT_EQ(client.inFlight(), 0u);
}

// Covers two lifetimes: a request whose handle is gone while the client lives, and a handle that
// outlives its client.
TEST(Http, DroppedHandleStillCompletesAndClientCloseFinishesPending) {
    TestServer server;
    Gate gate;
    server.routes().Post("/held", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    server.routes().Post("/quick", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server.start();

    std::shared_ptr<HttpRequest> held;
    {
        // The inner block ends the client's life while one request is still held by the server.
        HttpClient client;
        client.postForm(server.url("/quick"), {});  // handle dropped at once
        held = client.postForm(server.url("/held"), {});
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // The quick request can be followed only through the count, which falls from 2 to 1 when
        // it finishes, because nobody holds its handle.
        while (client.inFlight() > 1 && Clock::now() < deadline) {
            client.poll();
        }
        EXPECT_EQ(client.inFlight(), 1u);
    }
    // Destroying the client finishes what is still open as a network error, so that code holding
    // the handle does not wait for a reply that cannot come.
    EXPECT_TRUE(held->done());
    EXPECT_TRUE(held->reply().networkError);
    // Releases the handler, so that stopping the server need not wait for the rest of the gate's
    // five seconds.
    gate.open();
}

// --- HTTPS: a self-signed certificate for 127.0.0.1 made by the test ---

struct TestCertificate {
    // Holds both files below. The test removes it with its contents when it ends.
    std::filesystem::path dir;
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Writes a certificate and its private key as PEM files, because the test server and the client's
// extra CA option both take file paths.
TestCertificate makeCertificate() {
    TestCertificate out;
    char pattern[] = "/tmp/tarn-http-test.XXXXXX";
    // mkdtemp() replaces the X characters in place, so the pattern has to be a writable array. The
    // new name keeps parallel runs apart.
    out.dir = ::mkdtemp(pattern);
    out.cert = out.dir / "cert.pem";
    out.key = out.dir / "key.pem";

    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means version 3, the version that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, so that a small difference between clocks does
    // not make it invalid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    const unsigned char cn[] = "tarn test";
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0);
    // The issuer equals the subject, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // The client connects to an IP address, so the address has to be among the alternative names.
    // CA:TRUE marks the certificate as an authority, so that it can vouch for itself when given as
    // the extra CA file.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last, since the signature covers the fields and extensions set above; a later
    // change would make it invalid.
    X509_sign(cert, key, EVP_sha256());

    FILE* certFile = std::fopen(out.cert.c_str(), "w");
    PEM_write_X509(certFile, cert);
    std::fclose(certFile);
    FILE* keyFile = std::fopen(out.key.c_str(), "w");
    // No cipher and no password are given, so the key is stored unencrypted and the server can
    // load it without asking.
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// The same server is tried with three CA settings. Only the one that names the server's own
// certificate may connect; a missing file must lead to a refusal, not to a connection without a
// check.
TEST(Http, HttpsVerifiesAgainstSystemStorePlusExtraCaFile) {
    const TestCertificate certificate = makeCertificate();
    // The server gets the paths of both files on construction, so the certificate has to be
    // written before it.
    TestServer server(
        std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
    server.routes().Post("/secure", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("hello " + req.get_param_value("who"), "text/plain");
    });
    server.start();

    const struct {
        std::string extraCaFile;
        bool networkError;
        std::string text;
    } cases[] = {
        {"", true, ""},  // unknown issuer: refused
        {certificate.cert.string(), false, "hello 长城"},
        {(certificate.dir / "missing.pem").string(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extraCaFile);
        // The CA file is given when a client is constructed, so each case needs a client of its
        // own.
        HttpClient client(HttpOptions{c.extraCaFile});
        auto request = client.postForm(server.url("/secure", "https"), {{"who", "长城"}});
        ASSERT_TRUE(pollUntilDone(client, {request}));
        EXPECT_EQ(request->reply().networkError, c.networkError) << request->reply().error;
        EXPECT_EQ(request->reply().text, c.text);
    }
    // Comes after the loop because the second case still needs the certificate file.
    std::filesystem::remove_all(certificate.dir);
}

}  // namespace
}  // namespace tarn
