#include "Game.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <random>
#include <set>
#include <unordered_set>

#include "GameRules.h"
#include "Log.h"

namespace tarn::server {

Game::Game(const Config& config, Pool& pool, Passwords& passwords, Clock clock)
    : config_(config), pool_(pool), passwords_(passwords), clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

bool Game::knownEndpoint(std::string_view endpoint) {
    return tarn::server::knownEndpoint(endpoint);
}

bool Game::keyOk(const std::string& key) const {
    return key.size() == config_.clientKey.size() &&
           std::equal(key.begin(), key.end(), config_.clientKey.begin());
}

std::string Game::handle(std::string_view endpoint, const Form& form, const std::string& address) {
    const auto id = protocol::endpointNamed(endpoint);
    if (!id)
        return "";
    Context ctx{endpoint, form, address, clock_(), {}};
    using protocol::Endpoint;
    switch (*id) {
        case Endpoint::Login:
            return login(ctx);
        case Endpoint::Register:
            return registerPlayer(ctx);
        case Endpoint::RankList:
            return rankList(ctx);
        case Endpoint::BrotherList:
            return brotherList(ctx);
        case Endpoint::EnemyList:
            return enemyList(ctx);
        case Endpoint::MyBoss:
            return myBoss(ctx);
        case Endpoint::EverBossList:
            return everBosses(ctx);
        case Endpoint::BrotherMoney:
            return collectTribute(ctx);
        case Endpoint::LayoutUpload:
            return uploadLayout(ctx);
        case Endpoint::RaidGrant:
            return grantRaid(ctx);
        case Endpoint::LossReport:
            return reportLoss(ctx);
        case Endpoint::WinReport:
            return reportWin(ctx);
        case Endpoint::Message:
            return leaveMessage(ctx);
        case Endpoint::RewardedVideo:
            return rewardVideo(ctx);
    }
    return "";
}

std::optional<std::int64_t> Game::signIn(Context& ctx, std::string_view keyField,
                                         std::string_view nameField, std::string_view passwordField,
                                         std::string_view uidField) {
    if (!keyOk(ctx.get(keyField))) {
        ctx.refuse("10", "wrong client key");
        return std::nullopt;
    }
    const auto uid = authenticate(ctx, ctx.get(nameField), ctx.get(passwordField));
    if (!uid) {
        ctx.refuse("10", "bad credentials");
        return std::nullopt;
    }
    if (!uidField.empty() && ctx.get(uidField) != std::to_string(*uid)) {
        ctx.refuse("10", "uid does not match the account");
        return std::nullopt;
    }
    return uid;
}

// --- credentials ---------------------------------------------------------------------------

std::optional<std::int64_t> Game::authenticate(Context& ctx, const std::string& name,
                                               const std::string& password) {
    ctx.name = name;
    if (name.empty() || password.empty())
        return std::nullopt;
    const auto recalled = passwords_.recall(name, password);
    if (recalled && !recalled->refresh)
        return recalled->uid;
    // A refresh checks credentials already known to be right, so it is no guess: the delay
    // after failed logins does not apply to it and it leaves the failure count alone.
    const bool refreshing = recalled.has_value();

    struct Stored {
        std::int64_t uid;
        std::string hash;
        std::int64_t failures, lastFailure;
    };
    auto stored = pool_.transaction(TxKind::Read, [&](Connection& db) -> std::optional<Stored> {
        auto rows = db.run("SELECT uid, pwhash FROM players WHERE name = ?", {name});
        if (rows.empty())
            return std::nullopt;
        Stored s{rows[0].integer(0), rows[0].text(1), 0, 0};
        auto failures =
            db.run("SELECT failures, last_at FROM login_failures WHERE name = ?", {name});
        if (!failures.empty()) {
            s.failures = failures[0].integer(0);
            s.lastFailure = failures[0].integer(1);
        }
        return s;
    });
    if (!stored || stored->hash == kNoLogin) {
        if (refreshing)
            passwords_.forget(name);
        return std::nullopt;
    }

    // After a few failures each further attempt has to wait longer; attempts within the wait are
    // refused without looking at the password. Of the attempts after a wait, however many come
    // at once, one is checked: it is counted as a failure before the check (claimGuess).
    bool claimed = false;
    if (!refreshing) {
        const bool waiting = delayed(stored->failures, stored->lastFailure, ctx.now);
        claimed = !waiting && stored->failures >= config_.loginFailuresBeforeDelay;
        if (waiting || (claimed && !claimGuess(ctx, name, stored->uid))) {
            logEvent(LogLevel::Info, "login_delayed", {{"name", name}, {"addr", ctx.address}});
            return std::nullopt;
        }
    }
    if (!passwords_.verify(stored->hash, password)) {
        if (refreshing)
            passwords_.forget(name);
        if (!refreshing && !claimed) {
            pool_.transaction(TxKind::Write, [&](Connection& db) {
                db.run(
                    "INSERT INTO login_failures (name, failures, last_at) VALUES (?, 1, ?) "
                    "ON CONFLICT (name) DO UPDATE SET failures = login_failures.failures + 1, "
                    "last_at = excluded.last_at",
                    {name, ctx.now});
            });
        }
        logEvent(LogLevel::Info, "login_failed", {{"name", name}, {"addr", ctx.address}});
        return std::nullopt;
    }
    if (!refreshing && (claimed || stored->failures > 0)) {
        pool_.transaction(TxKind::Write, [&](Connection& db) {
            db.run("DELETE FROM login_failures WHERE name = ?", {name});
        });
    }
    passwords_.remember(name, password, stored->uid);
    return stored->uid;
}

bool Game::delayed(std::int64_t failures, std::int64_t lastFailure, std::int64_t now) const {
    if (failures < config_.loginFailuresBeforeDelay)
        return false;
    const std::int64_t over =
        std::min<std::int64_t>(failures - config_.loginFailuresBeforeDelay, 20);
    const std::int64_t wait =
        std::min<std::int64_t>(std::int64_t{1} << over, config_.loginDelayMaxSeconds);
    // Times are whole seconds: a failure stored as second T may have come at its very end, so
    // the wait runs to the end of second T + wait and is never shorter than `wait`.
    return now <= lastFailure + wait;
}

bool Game::claimGuess(const Context& ctx, const std::string& name, std::int64_t uid) {
    // The count is read and raised under the player's row lock (SQLite: its single writer),
    // so attempts at once, on any process, take their turns and each sees the count before it:
    // the first starts a new wait, the others fall inside it.
    return pool_.transaction(TxKind::PlayerWrite, [&](Connection& db) {
        lockPlayerRow(db, uid);
        auto rows = db.run("SELECT failures, last_at FROM login_failures WHERE name = ?", {name});
        if (!rows.empty() && delayed(rows[0].integer(0), rows[0].integer(1), ctx.now))
            return false;
        db.run(
            "INSERT INTO login_failures (name, failures, last_at) VALUES (?, 1, ?) "
            "ON CONFLICT (name) DO UPDATE SET failures = login_failures.failures + 1, last_at "
            "= excluded.last_at",
            {name, ctx.now});
        return true;
    });
}

std::int64_t Game::tributeOwed(std::int64_t gold, std::int64_t tributeFrom,
                               std::int64_t now) const {
    if (gold <= 0)
        return 0;
    const std::int64_t cap = std::int64_t{config_.tributeCapHours} * 3600;
    const std::int64_t elapsed = std::clamp<std::int64_t>(now - tributeFrom, 0, cap);
    return std::min(gold, gold * config_.tributePercentPerHour * elapsed / (100 * 3600));
}

}  // namespace tarn::server
