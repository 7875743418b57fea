// The five lists: rank, brothers, enemies, my boss, ever-bosses.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>

#include "GameRules.h"

namespace tarn::server {

namespace {
// The uid breaks ties in gold, so equal players keep the same order from one reading to the next.
constexpr const char* kRankQuery =
    "SELECT uid, name, gold FROM players ORDER BY gold DESC, uid LIMIT ?";
}

std::string Game::rankList(Context& ctx) {
    const auto uid = signIn(ctx, form::PlayerList::clientKey, form::PlayerList::name,
                            form::PlayerList::password, form::PlayerList::uid);
    if (!uid)
        return "10";
    return rankPayload();
}

// Answers a rank request from the cached payload, without a database transaction here; nullopt
// means that it has to be answered another way. The key, the name with its password and the uid
// must all check out first. When refreshRank comes back true, the caller has to run
// refreshRankList(): `reading` is already set, and the end of a reading is what clears it.
std::optional<std::string> Game::answerFromMemory(std::string_view endpoint, const Form& form,
                                                  bool& refreshRank) {
    refreshRank = false;
    if (endpoint != protocol::wireName(protocol::Endpoint::RankList))
        return std::nullopt;
    if (!keyOk(field(form, form::PlayerList::clientKey)))
        return std::nullopt;
    const auto uid = passwords_.peek(field(form, form::PlayerList::name),
                                     field(form, form::PlayerList::password));
    if (!uid || field(form, form::PlayerList::uid) != std::to_string(*uid))
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(rank_.mutex);
    if (!rankFresh(now))
        return std::nullopt;  // a worker reads it (or waits for the reading under way)
    const auto age = now - rank_.readAt;
    // The last quarter of the cache time triggers the early reading: with 2000 ms, a request at an
    // age of 1500 ms or more asks for it, and the flag keeps the requests after it from asking
    // too.
    if (!rank_.reading && age >= std::chrono::milliseconds(config_.rankCacheMilliseconds) * 3 / 4) {
        // This caller has it read again off the loop; meanwhile everyone gets the current one.
        rank_.reading = true;
        refreshRank = true;
    }
    return rank_.payload;
}

// The caller holds rank_.mutex, since readRankList() writes these fields under it.
bool Game::rankFresh(std::chrono::steady_clock::time_point now) const {
    return rank_.valid &&
           now - rank_.readAt < std::chrono::milliseconds(config_.rankCacheMilliseconds);
}

void Game::refreshRankList() {
    readRankList();
}

// Returns the fresh payload, waits for a reading under way, or does the reading itself. With a
// cache time of 0 each request reads for itself and the shared state stays untouched. The mutex is
// released before the query, so requests served from memory are not held up by the database.
std::string Game::rankPayload() {
    if (config_.rankCacheMilliseconds == 0)
        return readRankList();
    {
        std::unique_lock lock(rank_.mutex);
        // The result of a reading under way is as fresh as one this request would make: wait
        // for it rather than read the same rows once more, but not for ever.
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(config_.rankCacheMilliseconds);
        for (;;) {
            if (rankFresh(std::chrono::steady_clock::now()))
                return rank_.payload;
            // The wait gives up the mutex while it sleeps, and any wake-up leads back to the
            // freshness test. After a failed reading the first waiter to get the mutex finds
            // `reading` false and takes over, while the others go on waiting. A waiter that runs
            // out of time reads as well, so two readings can overlap.
            if (!rank_.reading || rank_.read.wait_until(lock, giveUp) == std::cv_status::timeout)
                break;
        }
        // Set before the mutex is released, so that the next request waits instead of starting its
        // own reading.
        rank_.reading = true;
    }
    return readRankList();
}

// Reads the rank list for the cache; with a cache, the caller has set `reading`.
std::string Game::readRankList() {
    // The age counts from before the query, because the rows may be as old as that moment. A slow
    // query thus shortens the time its result is served.
    const auto began = std::chrono::steady_clock::now();
    std::string out;
    try {
        auto rows = pool_.transaction(TxKind::Read, [&](Connection& db) {
            return db.run(kRankQuery, {static_cast<std::int64_t>(kRankRows)});
        });
        out.reserve(rows.size() * 32);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The place in the list starts at 1 and comes from the row order, so players with
            // equal gold still get different places.
            protocol::appendListRecord(
                out, {std::to_string(i + 1), rows[i].text(0), rows[i].text(1), rows[i].text(2)});
        }
        if (rows.empty())
            out.push_back('2');  // no player at all
    } catch (...) {
        {
            // A failed reading must clear the flag and wake the waiters too, or they would sleep
            // until their deadline. The old payload and its time stay as they were.
            std::lock_guard lock(rank_.mutex);
            rank_.reading = false;
        }
        rank_.read.notify_all();
        throw;
    }
    if (config_.rankCacheMilliseconds == 0)
        return out;
    {
        std::lock_guard lock(rank_.mutex);
        rank_.reading = false;
        rank_.payload = out;
        rank_.valid = true;
        rank_.readAt = began;
    }
    rank_.read.notify_all();
    return out;
}

std::string Game::brotherList(Context& ctx) {
    const auto uid = signIn(ctx, form::PlayerList::clientKey, form::PlayerList::name,
                            form::PlayerList::password, form::PlayerList::uid);
    if (!uid)
        return "10";
    auto rows = pool_.transaction(TxKind::Read, [&](Connection& db) {
        return db.run(
            "SELECT name, gold, tribute_from, brother_word FROM players WHERE boss = ? ORDER BY "
            "uid LIMIT ?",
            {*uid, static_cast<std::int64_t>(kBrotherRows)});
    });
    if (rows.empty())
        return "2";
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The sum is worked out for display from the brother's gold and the time since
        // tribute_from; listing it changes neither.
        const auto owed = tributeOwed(rows[i].integer(1), rows[i].integer(2), ctx.now);
        protocol::appendListRecord(
            out, {std::to_string(i + 1), rows[i].text(0), std::to_string(owed), rows[i].text(3)});
    }
    return out;
}

// Offers up to kEnemyRows cities to raid: first the recent raiders, then a random pick among the
// rich to fill the places left. Both queries leave out players whose shield still holds at
// ctx.now.
std::string Game::enemyList(Context& ctx) {
    const auto uid =
        signIn(ctx, form::EnemyList::clientKey, form::EnemyList::name, form::EnemyList::password);
    if (!uid)
        return "10";
    struct Enemy {
        std::int64_t uid;
        std::string name;
    };
    auto enemies = pool_.transaction(TxKind::Read, [&](Connection& db) {
        std::vector<Enemy> list;
        // Holding the player's own uid from the start keeps him out of his list.
        std::unordered_set<std::int64_t> seen{*uid};
        // Those who raided this player lately come first, newest first.
        auto recent = db.run(
            "SELECT p.uid, p.name FROM raids r JOIN players p ON p.uid = r.raider "
            "WHERE r.target = ? AND r.at > ? AND p.shield_until <= ? ORDER BY r.at DESC, r.id DESC "
            "LIMIT 50",
            {*uid, ctx.now - kRecentRaidSeconds, ctx.now});
        for (const auto& row : recent) {
            // The size test comes first, so `seen` gains only raiders who are really listed. One
            // who raided several times takes a single place, that of his latest raid.
            if (list.size() < kEnemyRows && seen.insert(row.integer(0)).second)
                list.push_back({row.integer(0), row.text(1)});
        }
        if (list.size() < kEnemyRows) {
            // Then, among the richer cities that can be raided now, a varying choice.
            auto rich = db.run(
                "SELECT uid, name FROM players WHERE uid <> ? AND gold > 0 AND shield_until <= ? "
                "ORDER BY gold DESC, uid LIMIT 40",
                {*uid, ctx.now});
            // Raiders already listed are left out here, so nobody appears twice. With 3 raiders
            // listed, 7 places are drawn from at least 37 candidates when the query returns its
            // full 40 rows.
            std::vector<Enemy> pool;
            for (const auto& row : rich) {
                if (!seen.count(row.integer(0)))
                    pool.push_back({row.integer(0), row.text(1)});
            }
            // One generator per thread, so that concurrent requests need no lock around it.
            thread_local std::minstd_rand rng{std::random_device{}()};
            std::shuffle(pool.begin(), pool.end(), rng);
            for (auto& enemy : pool) {
                if (list.size() >= kEnemyRows)
                    break;
                list.push_back(std::move(enemy));
            }
        }
        return list;
    });
    std::string out;
    for (const auto& enemy : enemies)
        protocol::appendListRecord(out, {std::to_string(enemy.uid), enemy.name});
    return out;
}

std::string Game::myBoss(Context& ctx) {
    const auto uid =
        signIn(ctx, form::MyBoss::clientKey, form::MyBoss::name, form::MyBoss::password);
    if (!uid)
        return "10";
    return pool_.transaction(TxKind::Read, [&](Connection& db) -> std::string {
        // The inner join drops a player whose boss is null, so having no boss shows as an empty
        // result and is answered with "2".
        auto rows = db.run(
            "SELECT b.uid, b.name, p.boss_word FROM players p JOIN players b ON b.uid = p.boss "
            "WHERE p.uid = ?",
            {*uid});
        if (rows.empty())
            return "2";
        return protocol::joinFields({rows[0].text(0), rows[0].text(1), rows[0].text(2)});
    });
}

std::string Game::everBosses(Context& ctx) {
    const auto uid = signIn(ctx, form::EverBossList::clientKey, form::EverBossList::name,
                            form::EverBossList::password);
    if (!uid)
        return "10";
    auto rows = pool_.transaction(TxKind::Read, [&](Connection& db) {
        // The ledger is joined from the left because addLedger() writes no row for zero amounts. A
        // former boss without one still appears, with both figures as "+0".
        return db.run(
            "SELECT e.boss, p.name, COALESCE(l.gold, 0), COALESCE(l.blood, 0) FROM ever_bosses e "
            "JOIN players p ON p.uid = e.boss LEFT JOIN ledger l ON l.player = e.player AND "
            "l.other = e.boss "
            "WHERE e.player = ? ORDER BY e.ended_at DESC, e.boss LIMIT ?",
            {*uid, static_cast<std::int64_t>(kEverBossRows)});
    });
    if (rows.empty())
        return "2";
    std::string out;
    for (const auto& row : rows) {
        protocol::appendListRecord(out, {row.text(0), row.text(1), signedAmount(row.integer(2)),
                                         signedAmount(row.integer(3))});
    }
    return out;
}

}  // namespace tarn::server
