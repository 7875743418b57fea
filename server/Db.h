#pragma once
// Storage behind one interface: a connection runs prepared statements and transactions; SQLite
// and PostgreSQL implement it. Statements are written once with '?' placeholders; each backend
// prepares them in its own form and keeps them per connection.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tarn::server {

using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One result row; every value arrives as text (or absent for SQL NULL).
struct Row {
    std::vector<std::optional<std::string>> cells;
    std::int64_t integer(std::size_t i) const;
    std::string text(std::size_t i) const;
    bool isNull(std::size_t i) const { return !cells.at(i).has_value(); }
};
using Rows = std::vector<Row>;

enum class Dialect { Sqlite, Postgres };

// Thrown by a backend; `retryable` marks a conflict that a fresh attempt of the whole
// transaction may get past (busy database, serialization failure, deadlock).
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& what, bool retryable, bool uniqueViolation = false,
            bool unavailable = false)
        : std::runtime_error(what),
          retryable_(retryable),
          unique_(uniqueViolation),
          unavailable_(unavailable) {}
    bool retryable() const { return retryable_; }
    bool uniqueViolation() const { return unique_; }
    // The database cannot be reached (down, restarting) or cannot store (full); nothing of the
    // transaction was kept.
    bool unavailable() const { return unavailable_; }

  private:
    bool retryable_;
    bool unique_;
    bool unavailable_;
};

// Write: serializable on PostgreSQL. PlayerWrite: a change to one player's own rows that first
// locks his players row (lockPlayerRow); on PostgreSQL it runs at READ COMMITTED, where that
// row lock orders such changes, instead of failing, as serializable ones do, on other players'
// changes that share an index page. On SQLite both are the one writer at a time.
enum class TxKind { Read, Write, PlayerWrite };

class Connection {
  public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // Runs one statement (prepared once per connection and reused) and returns its rows.
    virtual Rows run(const std::string& sql, const std::vector<Param>& params = {}) = 0;
    // Runs a script of statements without parameters (schema migrations only).
    virtual void script(const std::string& sql) = 0;
    virtual void begin(TxKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// Opens connections for one database address.
std::unique_ptr<Connection> openConnection(const std::string& address);
bool isPostgresAddress(const std::string& address);

// A fixed set of connections shared by the request threads.
class Pool {
  public:
    Pool(std::string address, std::size_t size);
    Dialect dialect() const { return dialect_; }

    // Runs `work` inside one transaction and commits it; a retryable conflict rolls back and
    // starts `work` again from the beginning, so `work` must only touch locals and the database.
    template <typename Work>
    auto transaction(TxKind kind, Work&& work) -> decltype(work(std::declval<Connection&>()));

    // Runs one reading statement by itself, in no transaction of ours: a single statement is
    // atomic and reads one snapshot on both backends, at one round trip where BEGIN and COMMIT
    // around it would cost two more. A retryable conflict runs it again.
    Rows query(const std::string& sql, const std::vector<Param>& params = {});

    // Opens every connection and runs `work` once on each inside a read transaction (warm-up).
    void eachConnection(const std::function<void(Connection&)>& work);

  private:
    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
        ~Lease() { pool_.giveBack(std::move(conn_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() { return *conn_; }
        void discard() { conn_.reset(); }

      private:
        Pool& pool_;
        std::unique_ptr<Connection> conn_;
    };
    std::unique_ptr<Connection> take();
    void giveBack(std::unique_ptr<Connection> conn);
    void dropIdle();

    // A thread waiting for a connection; connections are handed to waiters in arrival order so
    // that under load no request waits much longer than the others.
    struct Waiter {
        std::condition_variable wake;
        std::unique_ptr<Connection> conn;
        bool served = false;
    };

    std::string address_;
    Dialect dialect_;
    std::mutex mutex_;
    std::mutex writerMutex_;
    std::mutex retryMutex_;
    std::deque<Waiter*> waiters_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;
    std::size_t size_;
};

void backoffBeforeRetry(int attempt);

// The advisory lock of the serializable writers on PostgreSQL: each holds it shared for its
// transaction (taken in the same round trip as BEGIN); a writer that keeps losing takes it
// exclusively for one attempt (SharedTurn). Any number no other lock of this service uses: the
// schema migration takes 727201.
inline constexpr std::int64_t kWritersLock = 727202;

// The turn of a repeated loser among all the service's processes on one PostgreSQL database:
// kWritersLock taken exclusively at session level, from before BEGIN until after COMMIT or
// ROLLBACK. A connection that breaks takes its lock with it.
class SharedTurn {
  public:
    SharedTurn() = default;
    ~SharedTurn() { release(); }
    // Waits for the turn on `conn`, outside any transaction.
    void take(Connection& conn);
    SharedTurn(const SharedTurn&) = delete;
    SharedTurn& operator=(const SharedTurn&) = delete;
    void release() noexcept;

  private:
    Connection* conn_ = nullptr;
};

template <typename Work>
auto Pool::transaction(TxKind kind, Work&& work) -> decltype(work(std::declval<Connection&>())) {
    // Serializable transactions on a small, busy table fail often (PostgreSQL locks index pages,
    // not rows, for what they read): under a heavy raid load a dozen attempts were not always
    // enough. Each wait is short (see backoffBeforeRetry).
    constexpr int kAttempts = 30;
    // A serializable writer that keeps losing to its neighbours may lose to them every time:
    // under a heavy load one lost thirty attempts in a row. After a few conflicts it takes the
    // writers' turn: one at a time in this process, and on PostgreSQL the writers' lock
    // exclusively (kWritersLock), which every serializable writer holds shared for its
    // transaction. Holding it, the loser runs with no other serializable writer beside it; only
    // a read-committed change to a row it also writes can still fail it. The lock is taken
    // before BEGIN, so that the snapshot is not older than the turn, and the mutex before the
    // connection, so that no thread holds a connection while it waits for its turn.
    constexpr int kAttemptsBeforeTakingTurns = 4;
    for (int attempt = 1;; ++attempt) {
        const bool takingTurns = kind == TxKind::Write && attempt > kAttemptsBeforeTakingTurns;
        std::unique_lock<std::mutex> turn;
        if (takingTurns)
            turn = std::unique_lock(retryMutex_);
        Lease lease(*this, take());
        Connection& conn = *lease;
        SharedTurn sharedTurn;
        // SQLite has one writer at a time; writers of this process queue here in turn instead
        // of polling the file lock in SQLite's busy handler, which sleeps up to 100 ms a try.
        // Taken after the connection, so that its holder never waits for one.
        std::unique_lock<std::mutex> writing;
        if (kind != TxKind::Read && dialect_ == Dialect::Sqlite)
            writing = std::unique_lock(writerMutex_);
        try {
            if (takingTurns && dialect_ == Dialect::Postgres)
                sharedTurn.take(conn);
            conn.begin(kind);
            if constexpr (std::is_void_v<decltype(work(conn))>) {
                work(conn);
                conn.commit();
                return;
            } else {
                auto result = work(conn);
                conn.commit();
                return result;
            }
        } catch (const DbError& e) {
            try {
                conn.rollback();
            } catch (const DbError&) {
                sharedTurn.release();
                lease.discard();  // a connection that cannot roll back is not reused
            }
            // The database went away: the idle connections are as dead as this one, and
            // dropping them now lets the next requests reconnect once it is back.
            if (e.unavailable())
                dropIdle();
            if (!e.retryable() || attempt == kAttempts)
                throw;
        } catch (...) {
            try {
                conn.rollback();
            } catch (const DbError&) {
                sharedTurn.release();
                lease.discard();
            }
            throw;
        }
        if (writing)
            writing.unlock();
        sharedTurn.release();
        if (turn)
            turn.unlock();
        backoffBeforeRetry(attempt);
    }
}

}  // namespace tarn::server
