/*
 * Turns result cells into values, picks the backend from the address and shares a bounded set of
 * connections among threads. A connection leaves the pool through take and returns through
 * giveBack, which serves the longest waiting thread before refilling the idle list. The count of
 * open connections covers idle ones, lent ones and those still being opened, so a discarded
 * connection has to be given back as null to free its place.
 */
#include "Db.h"

#include <charconv>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace tarn::server {

std::int64_t Row::integer(std::size_t i) const {
    const auto& cell = cells.at(i);
    if (!cell)
        return 0;
    std::int64_t value = 0;
    const char* first = cell->data();
    const char* last = first + cell->size();
    // The whole cell must be a number: "12x" stops at the x and throws, as do an empty text and a
    // value beyond 64 bits. NULL has already returned 0.
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last)
        throw DbError("not an integer column: " + *cell, false);
    return value;
}

std::string Row::text(std::size_t i) const {
    const auto& cell = cells.at(i);
    return cell ? *cell : std::string();
}

bool isPostgresAddress(const std::string& address) {
    return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

std::unique_ptr<Connection> openSqlite(const std::string& path);
std::unique_ptr<Connection> openPostgres(const std::string& address);

std::unique_ptr<Connection> openConnection(const std::string& address) {
    if (isPostgresAddress(address))
        return openPostgres(address);
    std::string path = address;
    if (path.starts_with("sqlite:"))
        path = path.substr(7);
    return openSqlite(path);
}

// The dialect is read from the member, since the parameter has been moved from by then; this
// relies on address_ being declared before dialect_. A size of 0 counts as 1.
Pool::Pool(std::string address, std::size_t size)
    : address_(std::move(address)),
      dialect_(isPostgresAddress(address_) ? Dialect::Postgres : Dialect::Sqlite),
      size_(size == 0 ? 1 : size) {
    // Open one connection at once so that a wrong address fails at start, not at the first request.
    idle_.push_back(openConnection(address_));
    open_ = 1;
}

std::unique_ptr<Connection> Pool::take() {
    std::unique_lock lock(mutex_);
    std::unique_ptr<Connection> conn;
    // Both quick paths require an empty queue, so a newcomer cannot overtake a waiting thread.
    if (waiters_.empty() && !idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
    } else if (waiters_.empty() && open_ < size_) {
        // Counted before the mutex is released, so threads connecting at the same time cannot
        // exceed size_.
        ++open_;  // this thread opens one more below
    } else {
        Waiter waiter;
        waiters_.push_back(&waiter);
        waiter.wake.wait(lock, [&] { return waiter.served; });
        conn = std::move(waiter.conn);  // empty: leave to open a fresh one
    }
    lock.unlock();
    if (conn)
        return conn;
    try {
        return openConnection(address_);
    } catch (...) {
        // The place reserved for the failed opening passes to the next waiter, or open_ drops by
        // one.
        giveBack(nullptr);
        throw;
    }
}

void Pool::giveBack(std::unique_ptr<Connection> conn) {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty()) {
        // Hand over directly; a discarded connection becomes leave to open a fresh one.
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->conn = std::move(conn);
        next->served = true;
        // Notified under the mutex: the waiter lives on the other thread's stack and could be gone
        // once that thread can proceed.
        next->wake.notify_one();
        return;
    }
    if (conn) {
        idle_.push_back(std::move(conn));
    } else {
        --open_;
    }
}

void Pool::dropIdle() {
    // Declared outside the locked block, so the connections close after the mutex is released.
    std::vector<std::unique_ptr<Connection>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(idle_);
        open_ -= dropped.size();
    }
}

Rows Pool::query(const std::string& sql, const std::vector<Param>& params) {
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        {
            Lease lease(*this, take());
            try {
                return (*lease).run(sql, params);
            } catch (const DbError& e) {
                // As in a transaction: a lost database takes the idle connections with it.
                if (e.unavailable()) {
                    lease.discard();
                    dropIdle();
                }
                if (!e.retryable() || attempt == kAttempts)
                    throw;
            }
        }
        // The lease has ended by now, so others can use the connection during the pause.
        backoffBeforeRetry(attempt);
    }
}

void Pool::eachConnection(const std::function<void(Connection&)>& work) {
    // Holding every connection until the end makes each take return a different one.
    std::vector<std::unique_ptr<Connection>> held;
    try {
        for (std::size_t i = 0; i < size_; ++i) {
            held.push_back(take());
            held.back()->begin(TxKind::Read);
            work(*held.back());
            held.back()->commit();
        }
    } catch (...) {
        for (auto& conn : held)
            giveBack(std::move(conn));
        throw;
    }
    for (auto& conn : held)
        giveBack(std::move(conn));
}

void SharedTurn::take(Connection& conn) {
    conn.run("SELECT pg_advisory_lock(?)", {kWritersLock});
    // Set only once the lock is held, so a failed statement leaves nothing to release.
    conn_ = &conn;
}

void SharedTurn::release() noexcept {
    if (!conn_)
        return;
    // Cleared first, so the destructor does nothing after an explicit release.
    Connection* conn = std::exchange(conn_, nullptr);
    try {
        conn->run("SELECT pg_advisory_unlock(?)", {kWritersLock});
    } catch (...) {
        // The connection is broken: its session, and the lock with it, is gone.
    }
}

void backoffBeforeRetry(int attempt) {
    thread_local std::minstd_rand rng{std::random_device{}()};
    // The ceiling doubles from 4 ms at attempt 1 to 128 ms at attempt 6; attempt 7 gives 256, cut
    // to 200.
    const int ceiling = std::min(2 << std::min(attempt, 7), 200);
    std::uniform_int_distribution<int> pause(1, ceiling);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
}

}  // namespace tarn::server
