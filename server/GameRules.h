#pragma once
// What the endpoint families of Game share: the game's constants, the player row, the small
// database steps several rules take, and the per-request context (refusals, the log).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Game.h"
#include "Log.h"
#include "protocol/Rules.h"

namespace tarn::server {

constexpr std::int64_t kStartGold = 1000;
constexpr std::int64_t kStartBlood = 10;
constexpr std::int64_t kTowerPrice = 200;
constexpr std::int64_t kTowerReward = 200;
constexpr std::int64_t kTankReward = 350;
constexpr std::int64_t kTankGoldPrice = 350;
constexpr std::int64_t kTankBloodPrice = 5;
constexpr std::int64_t kVideoGold = 300;
constexpr std::int64_t kVideoBlood = 10;
constexpr std::int64_t kRecentRaidSeconds = 86400;
constexpr std::size_t kRankRows = 50;
constexpr std::size_t kEnemyRows = 10;
constexpr std::size_t kBrotherRows = 100;
constexpr std::size_t kEverBossRows = 50;
// Accounts made by `seed` carry this in place of a hash: nobody can log in as them.
constexpr std::string_view kNoLogin = "!";

// For figures shown, never for balances: a balance changes by the protocol's rules. A balance
// stored out of range before those rules held shows as the nearest bound, not wrapped.
inline std::int32_t clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, protocol::kInt32Min, protocol::kInt32Max));
}

inline std::string field(const Form& form, std::string_view name) {
    auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

inline std::string signedAmount(std::int64_t value) {
    std::string out(1, value < 0 ? '-' : '+');
    out += std::to_string(value < 0 ? -value : value);
    return out;
}

struct Player {
    std::int64_t uid = 0;
    std::string name;
    std::int64_t gold = 0, blood = 0;
    std::string layout;
    std::int64_t towers = 0;
    std::optional<std::int64_t> boss;
    std::int64_t tributeFrom = 0;
    std::string bossWord, brotherWord;
    std::int64_t shieldUntil = 0;
};

inline constexpr const char* kPlayerColumns =
    "uid, name, gold, blood, layout, towers, boss, tribute_from, boss_word, brother_word, "
    "shield_until";

inline Player toPlayer(const Row& row) {
    Player p;
    p.uid = row.integer(0);
    p.name = row.text(1);
    p.gold = row.integer(2);
    p.blood = row.integer(3);
    p.layout = row.text(4);
    p.towers = row.integer(5);
    if (!row.isNull(6))
        p.boss = row.integer(6);
    p.tributeFrom = row.integer(7);
    p.bossWord = row.text(8);
    p.brotherWord = row.text(9);
    p.shieldUntil = row.integer(10);
    return p;
}

inline std::optional<Player> playerByUid(Connection& db, std::int64_t uid) {
    auto rows =
        db.run(std::string("SELECT ") + kPlayerColumns + " FROM players WHERE uid = ?", {uid});
    if (rows.empty())
        return std::nullopt;
    return toPlayer(rows[0]);
}

// Takes the player's row lock for a PlayerWrite transaction (SQLite has one writer anyway).
inline void lockPlayerRow(Connection& db, std::int64_t uid) {
    if (db.dialect() == Dialect::Postgres)
        db.run("SELECT uid FROM players WHERE uid = ? FOR UPDATE", {uid});
}

inline void addLedger(Connection& db, std::int64_t player, std::int64_t other, std::int64_t gold,
                      std::int64_t blood) {
    if (gold == 0 && blood == 0)
        return;
    db.run(
        "INSERT INTO ledger (player, other, gold, blood) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (player, other) DO UPDATE SET gold = ledger.gold + excluded.gold, "
        "blood = ledger.blood + excluded.blood",
        {player, other, gold, blood});
}

// The caller keeps both figures inside the 32-bit range by the protocol's rules (protocol/Rules.h):
// a bound applied here would take from one side what the other side was given.
inline void setGoldBlood(Connection& db, std::int64_t uid, std::int64_t gold, std::int64_t blood) {
    db.run("UPDATE players SET gold = ?, blood = ? WHERE uid = ?", {gold, blood, uid});
}

inline void moveToEverBosses(Connection& db, std::int64_t player, std::int64_t boss,
                             std::int64_t now) {
    db.run(
        "INSERT INTO ever_bosses (player, boss, ended_at) VALUES (?, ?, ?) "
        "ON CONFLICT (player, boss) DO UPDATE SET ended_at = excluded.ended_at",
        {player, boss, now});
}

struct Game::Context {
    std::string_view endpoint;
    const Form& form;
    const std::string& address;
    std::int64_t now;
    std::string name;  // the account named by the request, for the log

    std::string get(std::string_view key) const { return field(form, key); }

    std::string refuse(std::string code, std::string_view reason) const {
        logEvent(LogLevel::Info, "refused",
                 {{"endpoint", std::string(endpoint)},
                  {"code", code},
                  {"reason", std::string(reason)},
                  {"name", name},
                  {"addr", address}});
        return code;
    }
    void mismatch(std::string_view what, std::int64_t claimed, std::int64_t ours) const {
        if (claimed == ours)
            return;
        logEvent(LogLevel::Warn, "figure_mismatch",
                 {{"endpoint", std::string(endpoint)},
                  {"name", name},
                  {"what", std::string(what)},
                  {"claimed", std::to_string(claimed)},
                  {"server", std::to_string(ours)}});
    }
    void done(std::initializer_list<LogField> extra = {}) const {
        if (!logEnabled(LogLevel::Info))
            return;
        std::string details;
        for (const auto& [key, value] : extra)
            details += std::string(key) + "=" + value + " ";
        if (!details.empty())
            details.pop_back();
        logEvent(LogLevel::Info, "applied",
                 {{"endpoint", std::string(endpoint)},
                  {"name", name},
                  {"addr", address},
                  {"details", details}});
    }
};

}  // namespace tarn::server
