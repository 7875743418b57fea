/*
 * Runs prepared PostgreSQL statements over non-blocking connections on an asio loop, so the loop
 * does not stand still while a query is answered. query() gives a job to an idle link or queues
 * it; send(), flush(), awaitResult() and onReadable() carry it through libpq, and finish() starts
 * the next queued job before it hands over the rows. A lost connection goes through broken(), and
 * reconnectSoon() has new ones opened off the loop. Links, queue and flags have no lock, so apart
 * from the offloaded connecting everything must run on the loop's thread.
 */
#include "LoopDb.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <chrono>

#include "Log.h"
#include "PgCommon.h"

namespace tarn::server {

namespace asio = boost::asio;

namespace {

// Requests queued for a loop's connections beyond this go to the workers instead.
constexpr std::size_t kWaitingLimit = 256;
constexpr auto kReconnectPause = std::chrono::seconds(1);

struct PgClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgClear>;

// Ties a statement's index to its name on the server: openLink() prepares index 2 as l2, and
// send() runs it by that name.
std::string statementName(std::size_t index) {
    return "l" + std::to_string(index);
}

// One connection in non-blocking mode with the statements prepared; null, with the reason in
// `error`, when it fails.
PgConnPtr openLink(const std::string& address, const std::vector<std::string>& statements,
                   std::string& error) {
    PgConnPtr conn(PQconnectdb(address.c_str()));
    if (!conn) {
        error = "out of memory";
        return nullptr;
    }
    // libpq's message belongs to the connection, which is closed on return, so the text is copied
    // out first.
    auto fail = [&] {
        error = PQerrorMessage(conn.get());
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
        return nullptr;
    };
    if (PQstatus(conn.get()) != CONNECTION_OK)
        return fail();
    auto ok = [&](PGresult* raw) {
        PgResultPtr result(raw);
        return result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    };
    // Named, so that an operator tells them from the workers' ones in pg_stat_activity.
    if (!ok(PQexec(conn.get(), "SET client_min_messages = warning")) ||
        !ok(PQexec(conn.get(), "SET application_name = 'tarn-server loop'")))
        return fail();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // With no parameter types given, the server infers them from the statement.
        if (!ok(PQprepare(conn.get(), statementName(i).c_str(),
                          pgPlaceholders(statements[i]).c_str(), 0, nullptr)))
            return fail();
    }
    // The setup above may block. From here on, a send that does not fit the socket makes PQflush
    // return 1 instead of waiting, and flush() deals with that.
    if (PQsetnonblocking(conn.get(), 1) != 0)
        return fail();
    return conn;
}

}  // namespace

struct LoopDb::Link {
    PgConnPtr conn;
    // The connection's descriptor as the loop waits on it; libpq owns and closes it.
    std::unique_ptr<asio::posix::stream_descriptor> socket;
    // Counts attachments and losses, so that a wait that completes for an earlier connection
    // of this link does nothing.
    std::uint64_t generation = 0;
    // True from send() until finish() or broken(); meanwhile `done` holds a callback that has not
    // been answered yet.
    bool busy = false;
    Done done;
    PgResultPtr result;
};

LoopDb::LoopDb(asio::io_context& loop, std::string address, std::size_t connections,
               std::vector<std::string> statements, Offload offload)
    : loop_(loop),
      address_(std::move(address)),
      statements_(std::move(statements)),
      offload_(std::move(offload)),
      retry_(loop) {
    for (std::size_t i = 0; i < connections; ++i)
        links_.push_back(std::make_unique<Link>());
}

// Releasing hands the descriptor back without closing it. Otherwise both the asio object and libpq
// would close the same descriptor.
LoopDb::~LoopDb() {
    for (auto& link : links_) {
        if (link->socket)
            link->socket->release();
    }
}

// Connects one link after another on the calling thread and blocks meanwhile. Links that fail stay
// empty and are filled later by reconnectSoon(); the log gets the reason of the last failure.
void LoopDb::open() {
    std::string error;
    for (auto& link : links_) {
        if (auto conn = openLink(address_, statements_, error))
            attach(*link, std::move(conn));
    }
    if (openConnections() < links_.size()) {
        logEvent(LogLevel::Warn, "loop_connect_failed", {{"error", error}});
        failureLogged_ = true;
        reconnectSoon();
    }
}

std::size_t LoopDb::openConnections() const {
    std::size_t open = 0;
    for (const auto& link : links_)
        open += link->conn ? 1 : 0;
    return open;
}

// On true, `done` later gets the rows, or nullopt on failure, from the loop. On false the job was
// not taken and `done` will not run, so the caller needs another way to its answer. Jobs wait only
// while some connection is open, since it is a link's progress that empties the queue.
bool LoopDb::query(std::size_t statement, std::vector<Param> params, Done done) {
    for (auto& link : links_) {
        if (link->conn && !link->busy) {
            send(*link, {statement, std::move(params), std::move(done)});
            return true;
        }
    }
    if (openConnections() == 0 || waiting_.size() >= kWaitingLimit)
        return false;
    waiting_.push_back({statement, std::move(params), std::move(done)});
    return true;
}

void LoopDb::attach(Link& link, PgConnPtr conn) {
    const int fd = PQsocket(conn.get());
    link.conn = std::move(conn);
    link.socket = std::make_unique<asio::posix::stream_descriptor>(loop_, fd);
    ++link.generation;
    link.busy = false;
    // Jobs may have queued up behind the other busy links, so a new connection takes one at once.
    if (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        send(link, std::move(next));
    }
}

void LoopDb::send(Link& link, Waiting job) {
    const PgParams values(job.params);
    // Both are set before sending, so that broken() finds the callback and can report a failed
    // send.
    link.busy = true;
    link.done = std::move(job.done);
    if (!PQsendQueryPrepared(link.conn.get(), statementName(job.statement).c_str(), values.count(),
                             values.values(), nullptr, nullptr, 0))
        return broken(link, PQerrorMessage(link.conn.get()));
    flush(link);
}

void LoopDb::flush(Link& link) {
    // 0 means that all is sent and 1 that data is left, in which case the rest goes out once the
    // socket can be written again.
    const int state = PQflush(link.conn.get());
    if (state < 0)
        return broken(link, PQerrorMessage(link.conn.get()));
    if (state == 0)
        return awaitResult(link);
    link.socket->async_wait(
        asio::posix::stream_descriptor::wait_write,
        [this, &link, generation = link.generation](boost::system::error_code ec) {
            if (!ec && generation == link.generation)
                flush(link);
        });
}

void LoopDb::awaitResult(Link& link) {
    link.socket->async_wait(
        asio::posix::stream_descriptor::wait_read,
        [this, &link, generation = link.generation](boost::system::error_code ec) {
            if (!ec && generation == link.generation)
                onReadable(link);
        });
}

void LoopDb::onReadable(Link& link) {
    PGconn* conn = link.conn.get();
    if (!PQconsumeInput(conn))
        return broken(link, PQerrorMessage(conn));
    // PQgetResult would block while libpq is busy, hence the test before each call. It has to be
    // called until it returns null, even after the result has come, before the connection accepts
    // another statement. If input runs out earlier, the link goes back to waiting.
    while (!PQisBusy(conn)) {
        PGresult* raw = PQgetResult(conn);
        if (!raw)
            return finish(link);
        // The first result is the answer; later ones are freed here, as libpq leaves that to the
        // caller.
        if (!link.result)
            link.result.reset(raw);
        else
            PQclear(raw);
    }
    awaitResult(link);
}

void LoopDb::finish(Link& link) {
    // Both are moved out first, because starting the next job below puts a new callback into the
    // link.
    PgResultPtr result = std::move(link.result);
    Done done = std::move(link.done);
    link.busy = false;
    std::optional<Rows> rows;
    if (result && PQresultStatus(result.get()) == PGRES_TUPLES_OK) {
        rows = pgRows(result.get());
    } else {
        logEvent(LogLevel::Warn, "loop_query_failed",
                 {{"error", result ? PQresultErrorMessage(result.get()) : "no result"}});
    }
    // busy is already false, so broken() does not fail this job as well: its callback still gets
    // the answer received.
    if (PQstatus(link.conn.get()) != CONNECTION_OK) {
        broken(link, "connection lost");
    } else if (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        send(link, std::move(next));
    }
    // Runs last, when the link is settled and the next job is under way, so the callback may
    // itself call query().
    done(std::move(rows));
}

void LoopDb::broken(Link& link, const char* why) {
    // Logged before anything is torn down: `why` may point into the connection's own message
    // buffer, which goes with it.
    logEvent(LogLevel::Warn, "loop_connection_lost", {{"error", why}});
    ++link.generation;
    // The socket lets go of the descriptor before libpq closes it; in the reverse order asio would
    // still hold a closed descriptor.
    if (link.socket) {
        link.socket->release();
        link.socket.reset();
    }
    link.conn.reset();
    link.result.reset();
    if (link.busy) {
        link.busy = false;
        fail(std::move(link.done));
    }
    if (openConnections() == 0) {
        // While another link is open, the queue can stay, as that link's finish() takes the next
        // job. With none left, the waiting callers are told now rather than after a reconnect.
        while (!waiting_.empty()) {
            fail(std::move(waiting_.front().done));
            waiting_.pop_front();
        }
    }
    reconnectSoon();
}

void LoopDb::fail(Done done) {
    // Never from inside query(): the caller learns of the failure as of any answer, later.
    asio::post(loop_, [done = std::move(done)] { done(std::nullopt); });
}

void LoopDb::reconnectSoon() {
    // One attempt runs at a time, from the pause until its answer is handled on the loop. A
    // connection lost meanwhile is noticed by the count at the end, which starts another attempt.
    if (reconnecting_)
        return;
    reconnecting_ = true;
    retry_.expires_after(kReconnectPause);
    retry_.async_wait([this](boost::system::error_code ec) {
        if (ec)
            return;
        const std::size_t missing = links_.size() - openConnections();
        // The job copies what it needs: it may still run after this object is gone, when the
        // loop has stopped and its answer is never run.
        offload_([this, missing, address = address_, statements = statements_, &loop = loop_] {
            auto opened = std::make_shared<std::vector<PgConnPtr>>();
            std::string error;
            // With 4 links and 1 open, this tries 3 connections. They block here, on the offloaded
            // job, and are attached on the loop.
            for (std::size_t i = 0; i < missing; ++i) {
                if (auto conn = openLink(address, statements, error))
                    opened->push_back(std::move(conn));
            }
            asio::post(loop, [this, opened, error = std::move(error)] {
                // Cleared before attaching: attach() may send a queued job, and if that fails,
                // broken() must be able to start the next attempt.
                reconnecting_ = false;
                for (auto& link : links_) {
                    if (!link->conn && !opened->empty()) {
                        attach(*link, std::move(opened->back()));
                        opened->pop_back();
                    }
                }
                if (openConnections() < links_.size()) {
                    // Once per outage; the tries go on every second without a word.
                    if (!failureLogged_ && !error.empty())
                        logEvent(LogLevel::Warn, "loop_connect_failed", {{"error", error}});
                    failureLogged_ = failureLogged_ || !error.empty();
                    reconnectSoon();
                } else {
                    logEvent(LogLevel::Info, "loop_connections_open",
                             {{"count", std::to_string(links_.size())}});
                    failureLogged_ = false;
                }
            });
        });
    });
}

}  // namespace tarn::server
