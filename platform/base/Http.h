#pragma once

// HTTP form posts: a request is a URL and ordered form fields, its reply tells a transport
// failure (no complete reply) apart from an error status and keeps the body in both cases. The
// client runs every transfer in the background of a per-frame poll and keeps the requests sent
// for the driver to inspect.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn {

class Log;

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    // No complete reply: refused, unresolved, reset, TLS refused, past the time limit, or cut
    // off for being larger than the reply limit.
    bool networkError = false;
    // A status other than 2xx (an error, or a redirect, which is never followed); the body is
    // kept in text all the same.
    bool httpError = false;
    long status = 0;
    std::string text;
    std::string error;  // what went wrong, for the log; empty on success
};

// One request as it was sent, for the driver's `requests` command.
struct SentRequest {
    std::string url;
    std::string path;
    FormFields fields;
};

struct HttpOptions {
    std::string extraCaFile;  // PEM bundle trusted besides the system store; optional
    Log* log = nullptr;       // where set-up problems are reported; optional
    // Each request, from its start to its reply's last byte: a server that never answers or
    // drips its reply ends as a network error when this has passed.
    double timeLimitSeconds = 20.0;
    // A longer reply is cut off as a network error rather than held in memory.
    std::size_t replyLimitBytes = std::size_t{16} << 20;
};

// A form POST in flight or finished. Owned jointly by the client and whoever waits on it, so
// dropping the handle does not cancel the request.
class HttpRequest {
  public:
    HttpRequest(std::string url, FormFields fields);

    bool done() const { return done_; }
    const HttpReply& reply() const { return reply_; }
    const std::string& url() const { return url_; }
    const FormFields& fields() const { return fields_; }

    // Called once from HttpClient::poll() when the request is done (at once if it already is).
    void setOnDone(std::function<void()> callback);

  private:
    friend class HttpClient;
    void finish(HttpReply reply);

    std::string url_;
    FormFields fields_;
    HttpReply reply_;
    bool done_ = false;
    std::function<void()> onDone_;
};

// Sees the requests of one client: a journal numbers them as posted and records each reply as
// it is delivered (inside poll(), just before the request's done callback runs).
class HttpObserver {
  public:
    virtual ~HttpObserver() = default;
    virtual void posted(const std::shared_ptr<HttpRequest>& request) { (void)request; }
    virtual void delivering(const HttpRequest& request) { (void)request; }
};

// HTTP client on libcurl's multi interface: requests start at once and run in the background
// of poll(), which the frame loop calls once per frame and which never blocks. Each request has
// a time limit and a reply size limit (HttpOptions); nothing is retried and redirects are not
// followed. HTTPS is verified against the system CA store (plus the optional extra bundle).
// Main thread only.
class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // POST of the fields, URL-encoded in the order given. Starts now and returns at once.
    std::shared_ptr<HttpRequest> postForm(std::string url, FormFields fields);

    // Drives the transfers and marks finished requests done; then runs their done callbacks.
    void poll();

    std::size_t inFlight() const { return transfers_.size(); }

    void setObserver(HttpObserver* observer) { observer_ = observer; }
    HttpObserver* observer() const { return observer_; }
    // Offline, nothing is sent: requests are kept until a reply is handed in for them with
    // deliverAtNextPoll (a replay hands in the journal's). Requests already under way go on.
    void setOffline(bool offline) { offline_ = offline; }
    bool offline() const { return offline_; }
    // The reply that the next poll() delivers for a request made offline, in the order handed in.
    void deliverAtNextPoll(std::shared_ptr<HttpRequest> request, HttpReply reply);

    // Blocks up to `milliseconds` until a transfer has something to do (or returns at once when
    // none is in flight). For drivers that pace headless frames to the network; the frame loop
    // itself never calls it.
    void waitForActivity(int milliseconds);

    // Requests sent since the last call, in the order sent (the latest kSentKept at most).
    std::vector<SentRequest> takeSent();

    // application/x-www-form-urlencoded of UTF-8 text, in order: "a=1&b=x+y".
    static std::string encodeForm(const FormFields& fields);

    // The path part of a URL ("/x/y" of "http://h:1/x/y?q"); empty when it does not parse.
    static std::string pathOf(const std::string& url);

    static constexpr std::size_t kSentKept = 1000;

  private:
    struct Transfer;

    void finishTransfer(void* easy, int result, std::vector<std::shared_ptr<HttpRequest>>& done);

    void* multi_ = nullptr;    // CURLM*
    void* headers_ = nullptr;  // curl_slist*
    std::string caBundle_;     // system store plus the extra bundle, when one is set
    Log* log_ = nullptr;
    long timeLimitMs_ = 0;
    std::size_t replyLimitBytes_ = 0;
    std::unordered_map<void*, std::unique_ptr<Transfer>> transfers_;
    std::deque<SentRequest> sent_;
    bool polling_ = false;
    HttpObserver* observer_ = nullptr;
    bool offline_ = false;
    std::vector<std::pair<std::shared_ptr<HttpRequest>, HttpReply>> handedIn_;
};

}  // namespace tarn
