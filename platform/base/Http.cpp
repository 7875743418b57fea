/*
 * Sends HTTP form posts through one libcurl multi handle and delivers their replies on the
 * caller's thread. postForm builds a Transfer that owns all the memory libcurl reads or writes for
 * it, and files it in transfers_ under its easy handle. Each poll steps the transfers, turns ended
 * ones into an HttpReply through finishTransfer, and runs callbacks only after libcurl's part is
 * over. Replies handed in for offline requests pass through the same delivery loop, ahead of the
 * network ones.
 */
#include "platform/base/Http.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/base/Log.h"

namespace tarn {

namespace {

// The header stores libcurl's handles as void* and so needs no curl.h; these casts restore their
// types.
CURLM* asMulti(void* handle) {
    return static_cast<CURLM*>(handle);
}
curl_slist* asList(void* handle) {
    return static_cast<curl_slist*>(handle);
}

// Has to run before the first libcurl handle is made; the once_flag makes further clients skip it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reply so far and how long it may grow.
struct Received {
    std::string text;
    std::size_t limit = 0;
    bool overLimit = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* received = static_cast<Received*>(target);
    const std::size_t bytes = size * count;
    // text never exceeds limit because each append passes this check first, so the subtraction
    // cannot wrap. With a limit of 100 and 90 bytes held, a chunk of 10 fits and one of 11 ends
    // the transfer.
    if (bytes > received->limit - received->text.size()) {
        received->overLimit = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    received->text.append(data, bytes);
    return bytes;
}

long millisecondsOf(double seconds) {
    // Below one millisecond libcurl would read 0 as "no limit".
    const double ms = seconds * 1000.0;
    // Written as a negated >= so that NaN also ends up here, along with zero and negative times.
    // 0.0004 s is 0.4 ms and becomes 1.
    if (!(ms >= 1.0)) {
        return 1;
    }
    // The cap keeps the value inside a 32-bit long, which some platforms use: 20 s gives 20000,
    // while 3,000,000 s would be 3e9 and is cut to 2e9.
    return ms > 2e9 ? 2000000000L : static_cast<long>(ms);
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// The CA bundle libcurl would use by itself (the system store).
std::string systemCaBundlePath() {
    CURL* probe = curl_easy_init();
    if (probe == nullptr) {
        return {};
    }
    char* path = nullptr;
    std::string result;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) {
        // Copied before the cleanup, since the string belongs to libcurl.
        result = path;
    }
    curl_easy_cleanup(probe);
    return result;
}

void appendEscaped(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // A plain char may be signed, and a UTF-8 byte above 0x7F would then give a negative index
        // into kHex. Unsigned, the bytes C3 A9 of an accented e come out as %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
}

}  // namespace

HttpRequest::HttpRequest(std::string url, FormFields fields)
    : url_(std::move(url)), fields_(std::move(fields)) {}

// Before completion a new callback replaces the one stored. After it nothing is stored: the
// callback runs inside this call, so callers must be ready for that.
void HttpRequest::setOnDone(std::function<void()> callback) {
    if (done_) {
        if (callback) {
            callback();
        }
        return;
    }
    onDone_ = std::move(callback);
}

// Only records the outcome. Running onDone_ is left to poll(), which does so once libcurl is no
// longer on the stack.
void HttpRequest::finish(HttpReply reply) {
    reply_ = std::move(reply);
    done_ = true;
}

// Held through a unique_ptr so its address stays fixed: libcurl keeps raw pointers to body and
// received until the easy handle is cleaned up.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    std::shared_ptr<HttpRequest> request;
    std::string body;
    Received received;
};

HttpClient::HttpClient(HttpOptions options)
    : log_(options.log),
      timeLimitMs_(millisecondsOf(options.timeLimitSeconds)),
      replyLimitBytes_(options.replyLimitBytes) {
    initCurlOnce();
    multi_ = curl_multi_init();
    // Form POSTs need nothing beyond what libcurl sends; only the 100-continue handshake it adds
    // to larger bodies goes, since it costs a round trip and some servers never answer it.
    headers_ = curl_slist_append(nullptr, "Expect:");
    // If the extra file cannot be read, caBundle_ stays empty and postForm leaves libcurl's own
    // default store in force.
    if (!options.extraCaFile.empty()) {
        std::string extra;
        std::string system;
        const std::string systemPath = systemCaBundlePath();
        if (!readFile(options.extraCaFile, extra)) {
            if (log_ != nullptr) {
                log_->error("http: cannot read the extra CA file " + options.extraCaFile +
                            "; only the system store is trusted");
            }
        } else if (!systemPath.empty() && !readFile(systemPath, system)) {
            if (log_ != nullptr) {
                log_->warning("http: cannot read the system CA store " + systemPath +
                              "; only the extra CA file is trusted");
            }
            caBundle_ = std::move(extra);
        } else {
            // The newline keeps the last END line of one file and the first BEGIN line of the next
            // apart when the store lacks a final line break.
            caBundle_ = system + "\n" + extra;
        }
    }
}

// Each easy handle leaves the multi handle before either is cleaned up, and the header list goes
// last because the transfers point to it. Whoever still holds a request sees it done with a
// network error.
HttpClient::~HttpClient() {
    for (auto& [easy, transfer] : transfers_) {
        curl_multi_remove_handle(asMulti(multi_), transfer->easy);
        curl_easy_cleanup(transfer->easy);
        HttpReply reply;
        reply.networkError = true;
        reply.error = "the HTTP client closed before the reply came";
        // Callbacks are not run here: whatever they would resume is being torn down too.
        transfer->request->finish(std::move(reply));
    }
    transfers_.clear();
    curl_multi_cleanup(asMulti(multi_));
    curl_slist_free_all(asList(headers_));
}

std::shared_ptr<HttpRequest> HttpClient::postForm(std::string url, FormFields fields) {
    auto request = std::make_shared<HttpRequest>(std::move(url), std::move(fields));
    if (observer_ != nullptr) {
        observer_->posted(request);
    }
    // An offline request has been shown to the observer but is not entered in sent_ and gets no
    // transfer. It stays not done until a reply is handed in and polled.
    if (offline_) {
        return request;
    }
    if (sent_.size() == kSentKept) {
        sent_.pop_front();  // nobody is reading them; keep memory bounded
    }
    sent_.push_back(SentRequest{request->url(), pathOf(request->url()), request->fields()});

    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->body = encodeForm(request->fields());
    transfer->received.limit = replyLimitBytes_;
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    if (multi_ == nullptr || easy == nullptr) {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        HttpReply reply;
        reply.networkError = true;
        reply.error = "libcurl could not start a transfer";
        request->finish(std::move(reply));
        return request;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request->url().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer, so body must stay unchanged until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer->body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, asList(headers_));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->received);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeLimitMs_);
    // Lets libcurl refuse a reply by its announced length before reading the body; appendBody
    // catches those that announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(replyLimitBytes_));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle_.empty()) {
        // The blob replaces the default store, which is why caBundle_ holds the system
        // certificates too. NOCOPY makes libcurl read caBundle_ in place, so it must not change
        // after the constructor.
        curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (curl_multi_add_handle(asMulti(multi_), easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        HttpReply reply;
        reply.networkError = true;
        reply.error = "libcurl refused the transfer";
        request->finish(std::move(reply));
        return request;
    }
    transfers_.emplace(easy, std::move(transfer));
    // One non-blocking step so the connection starts now rather than at the next frame.
    int running = 0;
    // Even a transfer that ends within this step is only finished by a later poll(), so the caller
    // has time to set its callback.
    curl_multi_perform(asMulti(multi_), &running);
    return request;
}

// Takes the transfer out of transfers_, builds its reply, releases the handle and queues the
// request in done for poll() to deliver. A handle not in the map is ignored.
void HttpClient::finishTransfer(void* handle, int code,
                                std::vector<std::shared_ptr<HttpRequest>>& done) {
    const auto it = transfers_.find(handle);
    if (it == transfers_.end()) {
        return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    const auto result = static_cast<CURLcode>(code);

    HttpReply reply;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.networkError = result != CURLE_OK;
    // A redirect is no reply either: the game's endpoints answer directly.
    reply.httpError = reply.status >= 300 || (reply.status > 0 && reply.status < 200);
    reply.text = std::move(transfer->received.text);
    // Tested first because a stop by appendBody arrives as a plain write error, which would hide
    // the real cause. The cut-off text is dropped so that no one takes it for a whole reply.
    if (transfer->received.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
        reply.error = "reply larger than " + std::to_string(replyLimitBytes_) + " bytes";
        reply.text.clear();
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        reply.error = "no complete reply within " + std::to_string(timeLimitMs_) + " ms";
    } else if (reply.networkError) {
        reply.error = curl_easy_strerror(result);
    } else if (reply.httpError) {
        reply.error = "HTTP status " + std::to_string(reply.status);
    }
    curl_multi_remove_handle(asMulti(multi_), transfer->easy);
    curl_easy_cleanup(transfer->easy);
    transfer->request->finish(std::move(reply));
    done.push_back(std::move(transfer->request));
}

// Null or finished requests are ignored. The others wait in handedIn_, so no callback runs inside
// this call.
void HttpClient::deliverAtNextPoll(std::shared_ptr<HttpRequest> request, HttpReply reply) {
    if (request && !request->done()) {
        handedIn_.emplace_back(std::move(request), std::move(reply));
    }
}

void HttpClient::poll() {
    if (polling_ || multi_ == nullptr) {
        return;  // a done callback polling again would re-enter libcurl
    }
    polling_ = true;
    std::vector<std::shared_ptr<HttpRequest>> done;
    for (auto& [request, reply] : handedIn_) {
        request->finish(std::move(reply));
        done.push_back(std::move(request));
    }
    handedIn_.clear();
    if (!transfers_.empty()) {
        int running = 0;
        curl_multi_perform(asMulti(multi_), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(asMulti(multi_), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // The handle and result are passed as values because the message is no longer
                // valid once finishTransfer removes the handle.
                finishTransfer(message->easy_handle, static_cast<int>(message->data.result), done);
            }
        }
    }
    // Cleared before the callbacks, which may post or poll again: done is a local list, so a
    // nested call does not disturb this loop.
    polling_ = false;
    for (const std::shared_ptr<HttpRequest>& request : done) {
        if (observer_ != nullptr) {
            observer_->delivering(*request);
        }
        // Moved to a local so it runs once, and whatever it captured, perhaps the request itself,
        // is released afterwards.
        std::function<void()> callback = std::move(request->onDone_);
        request->onDone_ = nullptr;
        if (callback) {
            callback();
        }
    }
}

// Only waits for socket activity; a poll() must follow to move the data and finish requests.
void HttpClient::waitForActivity(int milliseconds) {
    if (transfers_.empty() || multi_ == nullptr || milliseconds <= 0) {
        return;
    }
    int ready = 0;
    curl_multi_wait(asMulti(multi_), nullptr, 0, milliseconds, &ready);
}

std::vector<SentRequest> HttpClient::takeSent() {
    std::vector<SentRequest> out(std::make_move_iterator(sent_.begin()),
                                 std::make_move_iterator(sent_.end()));
    sent_.clear();
    return out;
}

std::string HttpClient::encodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Even a field with an empty name and value writes "=", so out is empty only before the
        // first field.
        if (!out.empty()) {
            out.push_back('&');
        }
        appendEscaped(out, name);
        out.push_back('=');
        appendEscaped(out, value);
    }
    return out;
}

// Parsing by libcurl leaves out host, port and query; a URL with no path gives "/". The returned
// part is libcurl's allocation and needs curl_free.
std::string HttpClient::pathOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return {};
    }
    std::string path;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PATH, &part, 0) == CURLUE_OK && part != nullptr) {
        path = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return path;
}

}  // namespace tarn
