#pragma once
// Reads that an event loop runs on PostgreSQL itself. A worker that waits for PostgreSQL costs
// a request three thread wake-ups (the database's backend, the worker, the loop again); a loop
// that sends the statement and serves its other connections until the answer arrives costs
// one. Only single reading statements go this way (a login whose credentials are remembered);
// whatever fails here is handed to the workers, which have the retries and the error replies.
// Every member runs on the loop's thread (open() before the loop runs).

#include <libpq-fe.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Db.h"

namespace tarn::server {

struct PgFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgFinish>;

class LoopDb {
  public:
    using Done = std::function<void(std::optional<Rows>)>;
    // Runs a job off the loop: opening a connection blocks.
    using Offload = std::function<void(std::function<void()>)>;

    // `statements` are prepared on every connection; query() names them by their index.
    LoopDb(boost::asio::io_context& loop, std::string address, std::size_t connections,
           std::vector<std::string> statements, Offload offload);
    ~LoopDb();
    LoopDb(const LoopDb&) = delete;
    LoopDb& operator=(const LoopDb&) = delete;

    // Opens the connections (blocking: before the loop runs). One that fails is opened again
    // later, as is one that breaks.
    void open();

    // Runs statement `statement` with `params`; `done` gets its rows on the loop, later, or
    // nothing when it failed. False when nothing can take it now (no connection open, or the
    // queue full): the caller goes another way.
    bool query(std::size_t statement, std::vector<Param> params, Done done);

    std::size_t openConnections() const;

  private:
    struct Link;
    struct Waiting {
        std::size_t statement;
        std::vector<Param> params;
        Done done;
    };

    void attach(Link& link, PgConnPtr conn);
    void send(Link& link, Waiting job);
    void flush(Link& link);
    void awaitResult(Link& link);
    void onReadable(Link& link);
    void finish(Link& link);
    void broken(Link& link, const char* why);
    void reconnectSoon();
    void fail(Done done);

    boost::asio::io_context& loop_;
    std::string address_;
    std::vector<std::string> statements_;
    Offload offload_;
    std::vector<std::unique_ptr<Link>> links_;
    std::deque<Waiting> waiting_;
    boost::asio::steady_timer retry_;
    bool reconnecting_ = false;
    bool failureLogged_ = false;
};

}  // namespace tarn::server
