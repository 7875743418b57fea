// PostgreSQL backend through libpq. Writes run SERIALIZABLE so that several server processes
// sharing the database apply each change as if alone; a serialization failure is retried.
#include <libpq-fe.h>

#include <unordered_map>

#include "Db.h"
#include "PgCommon.h"

namespace tarn::server {
namespace {

// Owns one libpq result and clears it on every way out, also when check() throws. PQclear accepts
// null; copying is forbidden because two owners would clear the same result twice.
class PgResult {
  public:
    explicit PgResult(PGresult* result) : result_(result) {}
    ~PgResult() { PQclear(result_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return result_; }

  private:
    PGresult* result_;
};

// One blocking connection with the statements prepared on it. libpq does not allow two threads to
// use a connection at once.
class PgConnection final : public Connection {
  public:
    explicit PgConnection(const std::string& address) : conn_(PQconnectdb(address.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message is copied before PQfinish frees its buffer. The connection is closed
            // here because no destructor runs for an object whose constructor throws.
            std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw DbError("cannot connect to PostgreSQL: " + message, false, false, true);
        }
        script("SET client_min_messages = warning");
    }
    ~PgConnection() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::Postgres; }

    // Prepares the statement on first use, then executes it with text parameters and text results.
    // `values` points into `params`, so both must live until the call returns.
    Rows run(const std::string& sql, const std::vector<Param>& params) override {
        const std::string& name = prepare(sql);
        const PgParams values(params);
        PgResult result(PQexecPrepared(conn_, name.c_str(), values.count(), values.values(),
                                       nullptr, nullptr, 0));
        check(result.get());
        return pgRows(result.get());
    }

    // Takes no parameters but may hold several statements separated by semicolons; PQexec returns
    // the result of the last one, or of the one that failed.
    void script(const std::string& sql) override {
        PgResult result(PQexec(conn_, sql.c_str()));
        check(result.get());
    }

    void begin(TxKind kind) override {
        // The advisory lock is shared, so writers do not block each other, only a holder of the
        // exclusive form; PostgreSQL drops it when the transaction ends. The SELECT returns a row,
        // which check() accepts as well.
        static const std::string kBeginWriter =
            "BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT "
            "pg_advisory_xact_lock_shared(" +
            std::to_string(kWritersLock) + ")";
        // A player write runs at READ COMMITTED and takes no advisory lock; the remaining case
        // cannot write at all.
        script(kind == TxKind::Write         ? kBeginWriter.c_str()
               : kind == TxKind::PlayerWrite ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                             : "BEGIN READ ONLY");
    }
    // A serialization failure can surface as late as here; check() then throws it as retryable.
    void commit() override { script("COMMIT"); }
    void rollback() override {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw DbError("PostgreSQL connection lost", false, false, true);
        // When no transaction is open, as after a BEGIN that failed, there is nothing to undo and
        // nothing is sent.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
            script("ROLLBACK");
    }

  private:
    // Statements are keyed by their text before the placeholders are changed, and named s0, s1 and
    // so on. Entries are never dropped, so values belong in parameters: SQL with values built in
    // would add a statement for each value. The returned reference stays valid as the map grows.
    const std::string& prepare(const std::string& sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        std::string name = "s";
        name += std::to_string(statements_.size());
        PgResult result(PQprepare(conn_, name.c_str(), pgPlaceholders(sql).c_str(), 0, nullptr));
        check(result.get());
        // Stored only after check() has passed, so a statement that failed to prepare is tried
        // again next time.
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    // Returns on success, otherwise throws a DbError whose flags tell the caller whether to retry,
    // whether a unique key was hit and whether the connection is gone.
    void check(PGresult* result) {
        const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        // Errors raised by libpq itself carry no SQLSTATE; the code is then empty and only the
        // connection's status can mark it lost.
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        // Serialization failure and deadlock: the same transaction may succeed when run again from
        // its start.
        const bool retryable = code == "40001" || code == "40P01";
        const bool unique = code == "23505";
        std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        // No state and a broken connection: the server went away (stopped, restarting).
        const bool lost = PQstatus(conn_) != CONNECTION_OK || code.starts_with("08") ||
                          code == "57P01" || code == "57P03";
        throw DbError("PostgreSQL " + code + ": " + message, retryable, unique, lost);
    }

    PGconn* conn_;
    std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

// Numbers the placeholders from 1 in order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b
// = $2". A doubled quote inside a literal flips the flag twice and so leaves it right.
std::string pgPlaceholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted) {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

// Both vectors get their full size at once: growing texts_ later would move short strings and
// leave the pointers in values_ dangling. A parameter that is neither number nor text keeps its
// null pointer and is sent as NULL.
PgParams::PgParams(const std::vector<Param>& params)
    : texts_(params.size()), values_(params.size(), nullptr) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
            texts_[i] = std::to_string(*number);
            values_[i] = texts_[i].c_str();
        } else if (const auto* text = std::get_if<std::string>(&params[i])) {
            // libpq reads a text parameter up to its first zero byte: the rest would be lost
            // without a word, and a name would match the one before the zero.
            if (text->find('\0') != std::string::npos)
                throw DbError("a text with a zero byte cannot be sent to PostgreSQL", false);
            // Points into the caller's string without a copy.
            values_[i] = text->c_str();
        }
    }
}

Rows pgRows(const PGresult* result) {
    Rows rows;
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        Row row;
        row.cells.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // PQgetvalue gives an empty string for NULL too, so only this test keeps the two
            // apart.
            if (PQgetisnull(result, r, c)) {
                row.cells.emplace_back(std::nullopt);
            } else {
                row.cells.emplace_back(std::string(
                    PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::unique_ptr<Connection> openPostgres(const std::string& address) {
    return std::make_unique<PgConnection>(address);
}

}  // namespace tarn::server
