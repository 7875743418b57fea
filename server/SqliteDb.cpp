// SQLite backend: one file in WAL mode; writers take the write lock at BEGIN so that two
// transactions never deadlock upgrading a read lock.
#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

#include "Db.h"

namespace tarn::server {
namespace {

// A full disk or a failing write: the transaction is rolled back and the reply says so.
bool cannotStore(int code) {
    // SQLite packs the detail of an extended result code above the low byte, so the mask leaves
    // the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
    const int primary = code & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

bool isBusy(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// One connection with its own cache of prepared statements, keyed by SQL text and owned until the
// destructor. It is opened with SQLITE_OPEN_NOMUTEX, so SQLite does no locking of its own here and
// two threads must not use the same connection at once.
class SqliteConnection final : public Connection {
  public:
    explicit SqliteConnection(const std::string& path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        // A failed open can still hand back a handle, which carries the message and has to be
        // closed; it is null when SQLite could not allocate one.
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DbError("cannot open SQLite database " + path + ": " + message, false);
        }
        // Without extended codes a failed step would report plain SQLITE_CONSTRAINT, and run()
        // could not tell a duplicate key from other constraint failures.
        sqlite3_extended_result_codes(db_, 1);
        // A statement that meets another connection's lock retries for up to 5000 ms before it
        // fails as busy.
        sqlite3_busy_timeout(db_, 5000);
        // SQLite leaves foreign keys off by default and the setting belongs to the connection, so
        // each one sets it again.
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }

    ~SqliteConnection() override {
        // Statements go before the handle: sqlite3_close refuses to close while prepared
        // statements remain.
        for (auto& [sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::Sqlite; }

    Rows run(const std::string& sql, const std::vector<Param>& params) override {
        sqlite3_stmt* stmt = prepare(sql);
        // A cached statement may still hold the position and values of its last use. Bindings
        // survive a reset, so they are cleared separately, and a parameter left unbound then reads
        // as NULL.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(stmt, static_cast<int>(i + 1), params[i]);
        Rows rows;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                const bool unique =
                    rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY;
                // The message is copied before the reset, because later SQLite calls may overwrite
                // the text it points to.
                std::string message = sqlite3_errmsg(db_);
                sqlite3_reset(stmt);
                throw DbError("SQLite: " + message, isBusy(rc), unique, cannotStore(rc));
            }
            Row row;
            const int columns = sqlite3_column_count(stmt);
            row.cells.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // The type is asked first, since it is undefined once sqlite3_column_text has
                // converted the value. The byte count comes after the conversion and keeps
                // embedded zero bytes.
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row.cells.emplace_back(std::nullopt);
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.cells.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        return rows;
    }

    void script(const std::string& sql) override {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw DbError("SQLite: " + message, isBusy(rc), false, cannotStore(rc));
        }
    }

    // Prepared once like any statement: parsing them on every transaction was a tenth of a
    // login's time.
    void begin(TxKind kind) override {
        run(kind == TxKind::Read ? "BEGIN" : "BEGIN IMMEDIATE", {});
    }
    void commit() override { run("COMMIT", {}); }
    void rollback() override {
        // Autocommit is off only inside a transaction. SQLite ends some failed transactions
        // itself, and a ROLLBACK after that would be an error.
        if (!sqlite3_get_autocommit(db_))
            run("ROLLBACK", {});
    }

  private:
    sqlite3_stmt* prepare(const std::string& sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        sqlite3_stmt* stmt = nullptr;
        // Only the first statement in the text is compiled, so several at once belong in script().
        // A text that fails to compile is not cached.
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            throw DbError("SQLite prepare: " + std::string(sqlite3_errmsg(db_)), isBusy(rc));
        statements_.emplace(sql, stmt);
        return stmt;
    }

    static void bind(sqlite3_stmt* stmt, int index, const Param& param) {
        if (std::holds_alternative<std::nullptr_t>(param)) {
            sqlite3_bind_null(stmt, index);
        } else if (const auto* number = std::get_if<std::int64_t>(&param)) {
            sqlite3_bind_int64(stmt, index, *number);
        } else {
            const auto& text = std::get<std::string>(param);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // how long the parameter lives.
            sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path) {
    // Memory statistics take one process-wide lock on every allocation, which serializes the
    // request threads; nothing here reads them.
    static std::once_flag configured;
    // SQLite accepts this setting only before it is initialized, so it has to precede the first
    // open in the process.
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    return std::make_unique<SqliteConnection>(path);
}

}  // namespace tarn::server
