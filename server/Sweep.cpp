// The sweep: expired grants settled, and the rows that no rule reads any more deleted, so that
// no table grows with the number of requests.
#include <algorithm>
#include <cstdint>
#include <string>

#include "GameRules.h"

namespace tarn::server {

namespace {

// Rows deleted per transaction: a sweep after a long time (or the first one on an old database)
// never holds the writer for long.
constexpr std::int64_t kDeleteBatch = 2000;

// Deletes the rows of `table` matching `condition` (one `?`, the cut-off), a batch at a time;
// returns how many went. The names come from this file, never from a request.
std::int64_t deleteOlder(Pool& pool, const char* table, const char* condition,
                         std::int64_t cutoff) {
    // The tables without an id of their own are reached by the row's physical address.
    const std::string row = pool.dialect() == Dialect::Sqlite ? "rowid" : "ctid";
    const std::string statement = "DELETE FROM " + std::string(table) + " WHERE " + row +
                                  " IN (SELECT " + row + " FROM " + table + " WHERE " + condition +
                                  " LIMIT ?) RETURNING 1";
    std::int64_t deleted = 0;
    for (;;) {
        const auto gone = pool.transaction(TxKind::Write, [&](Connection& db) {
            return static_cast<std::int64_t>(db.run(statement, {cutoff, kDeleteBatch}).size());
        });
        deleted += gone;
        if (gone < kDeleteBatch)
            return deleted;
    }
}

}  // namespace

Game::Swept Game::sweep() {
    const std::int64_t now = clock_();
    Swept swept;
    swept.settled = settleExpiredGrants(now);
    swept.deleted = pruneDeadRows(now);
    if (swept.settled > 0 || swept.deleted > 0) {
        logEvent(LogLevel::Info, "swept",
                 {{"settled", std::to_string(swept.settled)},
                  {"deleted", std::to_string(swept.deleted)}});
    }
    return swept;
}

std::int64_t Game::pruneDeadRows(std::int64_t now) {
    std::int64_t deleted = 0;
    // A closed grant counts only towards the grant limit; an open one stays until it is
    // reported or settled.
    deleted += deleteOlder(pool_, "grants", "closed = 1 AND created_at <= ?",
                           now - config_.grantWindowSeconds);
    // Raids count for the enemy list and the login record for a day.
    deleted += deleteOlder(pool_, "raids", "at <= ?", now - kRecentRaidSeconds);
    // Videos count towards the hourly limit, registrations towards theirs.
    deleted += deleteOlder(pool_, "videos", "at <= ?", now - 3600);
    deleted += deleteOlder(pool_, "registrations", "at <= ?", now - config_.registerWindowSeconds);
    return deleted;
}

}  // namespace tarn::server
