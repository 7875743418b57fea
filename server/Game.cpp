#include "Game.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <random>
#include <set>
#include <unordered_set>

#include "Log.h"

namespace tarn::server {
namespace {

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

std::int64_t clamp32(std::int64_t value) {
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

std::string field(const Form& form, std::string_view name) {
    auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

std::string signedAmount(std::int64_t value) {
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

const char* kPlayerColumns =
    "uid, name, gold, blood, layout, towers, boss, tribute_from, boss_word, brother_word, "
    "shield_until";

Player toPlayer(const Row& row) {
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

std::optional<Player> playerByUid(Connection& db, std::int64_t uid) {
    auto rows =
        db.run(std::string("SELECT ") + kPlayerColumns + " FROM players WHERE uid = ?", {uid});
    if (rows.empty())
        return std::nullopt;
    return toPlayer(rows[0]);
}

void addLedger(Connection& db, std::int64_t player, std::int64_t other, std::int64_t gold,
               std::int64_t blood) {
    if (gold == 0 && blood == 0)
        return;
    db.run(
        "INSERT INTO ledger (player, other, gold, blood) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (player, other) DO UPDATE SET gold = ledger.gold + excluded.gold, "
        "blood = ledger.blood + excluded.blood",
        {player, other, gold, blood});
}

void setGoldBlood(Connection& db, std::int64_t uid, std::int64_t gold, std::int64_t blood) {
    db.run("UPDATE players SET gold = ?, blood = ? WHERE uid = ?",
           {clamp32(gold), clamp32(blood), uid});
}

void moveToEverBosses(Connection& db, std::int64_t player, std::int64_t boss, std::int64_t now) {
    db.run(
        "INSERT INTO ever_bosses (player, boss, ended_at) VALUES (?, ?, ?) "
        "ON CONFLICT (player, boss) DO UPDATE SET ended_at = excluded.ended_at",
        {player, boss, now});
}

// Raid records carry the password in the second field; passwords may hold '[' themselves, so
// the fixed fields are counted from the end.
struct RaidRecord {
    std::string name, password;
    std::vector<std::string> tail;
};

std::optional<RaidRecord> splitRaidRecord(const std::string& messi, std::size_t tailFields) {
    auto parts = split(messi, '[');
    if (parts.size() < tailFields + 2)
        return std::nullopt;
    RaidRecord record;
    record.name = parts[0];
    const std::size_t passwordEnd = parts.size() - tailFields;
    record.password = parts[1];
    for (std::size_t i = 2; i < passwordEnd; ++i)
        record.password += "[" + parts[i];
    record.tail.assign(parts.begin() + static_cast<std::ptrdiff_t>(passwordEnd), parts.end());
    return record;
}

}  // namespace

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

namespace {
const std::array<std::string_view, 14> kEndpoints = {
    "GameTieYing",   "GameHanJiang",     "GameLoveHanYiSe", "GameACMiLan",   "GameKaiMeiRui",
    "GameKaiTaLiYa", "GameBasaLong",     "GameBaiRen",      "GameHanYiSe",   "GameEarnMoney",
    "GameLiYanxi",   "GameHanTaiLunTai", "GameLuoBen",      "GameSufeiMasuo"};
}

bool Game::knownEndpoint(std::string_view endpoint) {
    return std::find(kEndpoints.begin(), kEndpoints.end(), endpoint) != kEndpoints.end();
}

bool Game::keyOk(const std::string& key) const {
    return key.size() == config_.clientKey.size() &&
           std::equal(key.begin(), key.end(), config_.clientKey.begin());
}

std::string Game::handle(std::string_view endpoint, const Form& form, const std::string& address) {
    Context ctx{endpoint, form, address, clock_(), {}};
    if (endpoint == "GameTieYing")
        return login(ctx);
    if (endpoint == "GameHanJiang")
        return registerPlayer(ctx);
    if (endpoint == "GameLoveHanYiSe")
        return rankList(ctx);
    if (endpoint == "GameACMiLan")
        return brotherList(ctx);
    if (endpoint == "GameKaiMeiRui")
        return enemyList(ctx);
    if (endpoint == "GameKaiTaLiYa")
        return myBoss(ctx);
    if (endpoint == "GameBasaLong")
        return everBosses(ctx);
    if (endpoint == "GameBaiRen")
        return collectTribute(ctx);
    if (endpoint == "GameHanYiSe")
        return uploadLayout(ctx);
    if (endpoint == "GameEarnMoney")
        return grantRaid(ctx);
    if (endpoint == "GameLiYanxi")
        return reportLoss(ctx);
    if (endpoint == "GameHanTaiLunTai")
        return reportWin(ctx);
    if (endpoint == "GameLuoBen")
        return leaveMessage(ctx);
    if (endpoint == "GameSufeiMasuo")
        return rewardVideo(ctx);
    return "";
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
    // refused without looking at the password.
    if (!refreshing && stored->failures >= config_.loginFailuresBeforeDelay) {
        const std::int64_t over =
            std::min<std::int64_t>(stored->failures - config_.loginFailuresBeforeDelay, 20);
        const std::int64_t wait =
            std::min<std::int64_t>(std::int64_t{1} << over, config_.loginDelayMaxSeconds);
        if (ctx.now < stored->lastFailure + wait) {
            logEvent(LogLevel::Info, "login_delayed", {{"name", name}, {"addr", ctx.address}});
            return std::nullopt;
        }
    }
    if (!passwords_.verify(stored->hash, password)) {
        if (refreshing)
            passwords_.forget(name);
        pool_.transaction(TxKind::Write, [&](Connection& db) {
            db.run(
                "INSERT INTO login_failures (name, failures, last_at) VALUES (?, 1, ?) "
                "ON CONFLICT (name) DO UPDATE SET failures = login_failures.failures + 1, last_at "
                "= excluded.last_at",
                {name, ctx.now});
        });
        logEvent(LogLevel::Info, "login_failed", {{"name", name}, {"addr", ctx.address}});
        return std::nullopt;
    }
    if (!refreshing && stored->failures > 0) {
        pool_.transaction(TxKind::Write, [&](Connection& db) {
            db.run("DELETE FROM login_failures WHERE name = ?", {name});
        });
    }
    passwords_.remember(name, password, stored->uid);
    return stored->uid;
}

std::int64_t Game::tributeOwed(std::int64_t gold, std::int64_t tributeFrom,
                               std::int64_t now) const {
    if (gold <= 0)
        return 0;
    const std::int64_t cap = std::int64_t{config_.tributeCapHours} * 3600;
    const std::int64_t elapsed = std::clamp<std::int64_t>(now - tributeFrom, 0, cap);
    return std::min(gold, gold * config_.tributePercentPerHour * elapsed / (100 * 3600));
}

// --- accounts --------------------------------------------------------------------------------

std::string Game::login(Context& ctx) {
    if (!keyOk(ctx.get("hanyise")) || ctx.get("NiuDun") != kGameId)
        return ctx.refuse("10", "wrong client key or game");
    const auto uid = authenticate(ctx, ctx.get("JinTai"), ctx.get("TaiXi"));
    if (!uid)
        return ctx.refuse("2", "unknown name or wrong password");
    return pool_.transaction(TxKind::Read, [&](Connection& db) {
        auto me = playerByUid(db, *uid);
        if (!me)
            return std::string("2");
        std::int64_t gathered = 0;
        for (const auto& row :
             db.run("SELECT gold, tribute_from FROM players WHERE boss = ?", {*uid})) {
            gathered += tributeOwed(row.integer(0), row.integer(1), ctx.now);
        }
        std::string raiders;
        auto rows = db.run(
            "SELECT p.name FROM raids r JOIN players p ON p.uid = r.raider WHERE r.target = ? AND "
            "r.at > ? "
            "ORDER BY r.at DESC, r.id DESC LIMIT 5",
            {*uid, ctx.now - kRecentRaidSeconds});
        for (const auto& row : rows) {
            if (!raiders.empty())
                raiders += ',';
            raiders += row.text(0);
        }
        return std::to_string(me->uid) + "[" + me->layout + "[" +
               (me->boss ? std::to_string(*me->boss) : "") + "[" + std::to_string(me->gold) + "[" +
               std::to_string(clamp32(gathered)) + "[" + std::to_string(me->blood) + "[" + raiders;
    });
}

std::string Game::registerPlayer(Context& ctx) {
    const std::string name = ctx.get("LiYan");
    const std::string password = ctx.get("YanXi");
    ctx.name = name;
    if (ctx.get("hanyise") != kGameId || !keyOk(ctx.get("jintaixi")))
        return ctx.refuse("10", "wrong client key or game");
    if (!validName(name))
        return ctx.refuse("2", "name not allowed");
    if (!validPassword(password))
        return ctx.refuse("3", "password not allowed");
    if (name == kGuestName)
        return ctx.refuse("1", "name reserved for guests");

    auto tooMany = [&](Connection& db) {
        auto rows = db.run("SELECT COUNT(*) FROM registrations WHERE address = ? AND at > ?",
                           {ctx.address, ctx.now - config_.registerWindowSeconds});
        return rows[0].integer(0) >= config_.registerLimit;
    };
    auto taken = [&](Connection& db) {
        return !db.run("SELECT uid FROM players WHERE name = ?", {name}).empty();
    };
    // Cheap checks first, so that refused attempts cost no Argon2id hash.
    const int early = pool_.transaction(TxKind::Read, [&](Connection& db) {
        if (tooMany(db))
            return 4;
        if (taken(db))
            return 1;
        return 0;
    });
    if (early == 4)
        return ctx.refuse("4", "too many registrations from this address");
    if (early == 1)
        return ctx.refuse("1", "name taken");

    const auto hash = passwords_.hash(password);
    if (!hash)
        throw std::runtime_error("password hashing failed");
    std::string outcome;
    try {
        outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> std::string {
            if (tooMany(db))
                return "4";
            if (taken(db))
                return "1";
            auto rows = db.run(
                "INSERT INTO players (name, pwhash, gold, blood, created_at) VALUES (?, ?, ?, ?, "
                "?) RETURNING uid",
                {name, *hash, kStartGold, kStartBlood, ctx.now});
            db.run("INSERT INTO registrations (address, at) VALUES (?, ?)", {ctx.address, ctx.now});
            return std::to_string(rows[0].integer(0)) + "[[[" + std::to_string(kStartGold) + "[0[" +
                   std::to_string(kStartBlood);
        });
    } catch (const DbError& e) {
        if (!e.uniqueViolation())
            throw;
        outcome = "1";
    }
    if (outcome == "1")
        return ctx.refuse("1", "name taken");
    if (outcome == "4")
        return ctx.refuse("4", "too many registrations from this address");
    ctx.done({{"uid", outcome.substr(0, outcome.find('['))}});
    return outcome;
}

// --- lists -----------------------------------------------------------------------------------

std::string Game::rankList(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("tawani"), ctx.get("yibu"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    if (ctx.get("TaiXi") != std::to_string(*uid))
        return ctx.refuse("10", "uid does not match the account");
    auto rows = pool_.transaction(TxKind::Read, [&](Connection& db) {
        return db.run("SELECT uid, name, gold FROM players ORDER BY gold DESC, uid LIMIT ?",
                      {static_cast<std::int64_t>(kRankRows)});
    });
    if (rows.empty())
        return "2";
    std::string out;
    out.reserve(rows.size() * 32);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += std::to_string(i + 1) + "[" + rows[i].text(0) + "[" + rows[i].text(1) + "[" +
               rows[i].text(2) + "]";
    }
    return out;
}

std::string Game::brotherList(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("tawani"), ctx.get("yibu"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    if (ctx.get("TaiXi") != std::to_string(*uid))
        return ctx.refuse("10", "uid does not match the account");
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
        const auto owed = tributeOwed(rows[i].integer(1), rows[i].integer(2), ctx.now);
        out += std::to_string(i + 1) + "[" + rows[i].text(0) + "[" + std::to_string(owed) + "[" +
               rows[i].text(3) + "]";
    }
    return out;
}

std::string Game::enemyList(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("hanyise"), ctx.get("JinTai"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    struct Enemy {
        std::int64_t uid;
        std::string name;
    };
    auto enemies = pool_.transaction(TxKind::Read, [&](Connection& db) {
        std::vector<Enemy> list;
        std::unordered_set<std::int64_t> seen{*uid};
        // Those who raided this player lately come first, newest first.
        auto recent = db.run(
            "SELECT p.uid, p.name FROM raids r JOIN players p ON p.uid = r.raider "
            "WHERE r.target = ? AND r.at > ? AND p.shield_until <= ? ORDER BY r.at DESC, r.id DESC "
            "LIMIT 50",
            {*uid, ctx.now - kRecentRaidSeconds, ctx.now});
        for (const auto& row : recent) {
            if (list.size() < kEnemyRows && seen.insert(row.integer(0)).second)
                list.push_back({row.integer(0), row.text(1)});
        }
        if (list.size() < kEnemyRows) {
            // Then, among the richer cities that can be raided now, a varying choice.
            auto rich = db.run(
                "SELECT uid, name FROM players WHERE uid <> ? AND gold > 0 AND shield_until <= ? "
                "ORDER BY gold DESC, uid LIMIT 40",
                {*uid, ctx.now});
            std::vector<Enemy> pool;
            for (const auto& row : rich) {
                if (!seen.count(row.integer(0)))
                    pool.push_back({row.integer(0), row.text(1)});
            }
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
        out += std::to_string(enemy.uid) + "[" + enemy.name + "]";
    return out;
}

std::string Game::myBoss(Context& ctx) {
    if (!keyOk(ctx.get("Xinxilan")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("TaiXi"), ctx.get("NiuDun"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    return pool_.transaction(TxKind::Read, [&](Connection& db) -> std::string {
        auto rows = db.run(
            "SELECT b.uid, b.name, p.boss_word FROM players p JOIN players b ON b.uid = p.boss "
            "WHERE p.uid = ?",
            {*uid});
        if (rows.empty())
            return "2";
        return rows[0].text(0) + "[" + rows[0].text(1) + "[" + rows[0].text(2);
    });
}

std::string Game::everBosses(Context& ctx) {
    if (!keyOk(ctx.get("liyanxi")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("hantaqi"), ctx.get("lanpa"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    auto rows = pool_.transaction(TxKind::Read, [&](Connection& db) {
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
        out += row.text(0) + "[" + row.text(1) + "[" + signedAmount(row.integer(2)) + "[" +
               signedAmount(row.integer(3)) + "]";
    }
    return out;
}

// --- money from brothers ---------------------------------------------------------------------

std::string Game::collectTribute(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("tawani"), ctx.get("yibu"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    const auto record = split(ctx.get("TaiXi"), '[');
    if (record.size() != 3 || record[0] != std::to_string(*uid))
        return ctx.refuse("2", "record does not match the account");
    const auto claimedMoney = parseInt32(record[2]);
    if (!claimedMoney || (!record[1].empty() && !parseUid(record[1])))
        return ctx.refuse("2", "malformed record");

    struct Outcome {
        std::int64_t first = 0, second = 0;
    };
    const Outcome outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> Outcome {
        auto me = playerByUid(db, *uid);
        if (!me)
            return {};
        ctx.mismatch("gold", *claimedMoney, me->gold);
        ctx.mismatch("boss", record[1].empty() ? 0 : *parseUid(record[1]), me->boss.value_or(0));
        std::int64_t total = 0;
        for (const auto& row :
             db.run("SELECT uid, gold, blood, tribute_from FROM players WHERE boss = ?", {*uid})) {
            const std::int64_t owed = tributeOwed(row.integer(1), row.integer(3), ctx.now);
            if (owed <= 0)
                continue;
            db.run("UPDATE players SET gold = ?, tribute_from = ? WHERE uid = ?",
                   {row.integer(1) - owed, ctx.now, row.integer(0)});
            addLedger(db, row.integer(0), *uid, -owed, 0);
            addLedger(db, *uid, row.integer(0), owed, 0);
            total += owed;
        }
        if (total == 0)
            return {};
        Outcome result;
        if (me->boss) {
            result.second = raiderShare(total);
            result.first = total - result.second;
            if (result.first > 0) {
                db.run("UPDATE players SET gold = gold + ? WHERE uid = ?",
                       {result.first, *me->boss});
                addLedger(db, *uid, *me->boss, -result.first, 0);
                addLedger(db, *me->boss, *uid, result.first, 0);
            }
        } else {
            result.second = total;
        }
        db.run("UPDATE players SET gold = ? WHERE uid = ?",
               {clamp32(me->gold + result.second), *uid});
        return result;
    });
    if (outcome.first == 0 && outcome.second == 0)
        return ctx.refuse("3", "nothing to collect");
    ctx.done(
        {{"boss_share", std::to_string(outcome.first)}, {"kept", std::to_string(outcome.second)}});
    return std::to_string(outcome.first) + ":" + std::to_string(outcome.second);
}

// --- tower layout ----------------------------------------------------------------------------

std::string Game::uploadLayout(Context& ctx) {
    if (!keyOk(ctx.get("hanjiang")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("hanyise"), ctx.get("jintaixi"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    const auto towers = parseLayout(ctx.get("Basa"));
    if (!towers)
        return ctx.refuse("10", "layout does not parse or leaves the city");
    const auto claimedGold = parseInt32(ctx.get("zhale"));
    if (!claimedGold)
        return ctx.refuse("10", "gold is not a number");

    // The client sends its whole layout each time, and may repeat records it sent before; the
    // same record twice is the same tower.
    std::vector<std::string> records;
    std::unordered_set<std::string> seen;
    for (const auto& tower : *towers) {
        if (seen.insert(tower.record).second)
            records.push_back(tower.record);
    }
    if (records.size() > kMaxTowers)
        return ctx.refuse("10", "too many towers");

    struct Outcome {
        bool ok;
        std::int64_t added, gold;
    };
    const Outcome outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> Outcome {
        auto me = playerByUid(db, *uid);
        if (!me)
            return {false, 0, 0};
        std::unordered_set<std::string> stored;
        if (auto old = parseLayout(me->layout)) {
            for (const auto& tower : *old)
                stored.insert(tower.record);
        }
        std::int64_t added = 0;
        for (const auto& record : records)
            added += stored.count(record) ? 0 : 1;
        const std::int64_t cost = added * kTowerPrice;
        if (me->gold < cost)
            return {false, added, me->gold};
        std::string layout;
        for (const auto& record : records)
            layout += record;
        db.run("UPDATE players SET layout = ?, towers = ?, gold = ? WHERE uid = ?",
               {layout, static_cast<std::int64_t>(records.size()), me->gold - cost, *uid});
        return {true, added, me->gold - cost};
    });
    if (!outcome.ok)
        return ctx.refuse("10", "cannot pay for " + std::to_string(outcome.added) + " new towers");
    ctx.mismatch("gold", *claimedGold, outcome.gold);
    ctx.done({{"towers", std::to_string(records.size())}, {"new", std::to_string(outcome.added)}});
    return "1";
}

// --- raids -----------------------------------------------------------------------------------

std::string Game::grantRaid(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("Horse"), ctx.get("AoMeng"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    const auto target = parseUid(ctx.get("TaiXi"));
    if (!target)
        return ctx.refuse("2", "target is not a player id");
    if (*target == *uid)
        return ctx.refuse("2", "a player cannot raid himself");

    auto reply =
        pool_.transaction(TxKind::Write, [&](Connection& db) -> std::optional<std::string> {
            auto victim = playerByUid(db, *target);
            auto raider = playerByUid(db, *uid);
            if (!victim || !raider || victim->shieldUntil > ctx.now)
                return std::nullopt;
            db.run("UPDATE grants SET closed = 1 WHERE raider = ? AND target = ? AND closed = 0",
                   {*uid, *target});
            db.run(
                "INSERT INTO grants (raider, target, towers, gold, blood, raider_blood, "
                "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {*uid, *target, victim->towers, victim->gold, victim->blood, raider->blood,
                 ctx.now});
            return victim->name + "[" + victim->layout + "[" + std::to_string(victim->gold) + "[" +
                   std::to_string(victim->blood);
        });
    if (!reply)
        return ctx.refuse("2", "target unknown or shielded");
    ctx.done({{"target", std::to_string(*target)}});
    return *reply;
}

namespace {
struct Grant {
    std::int64_t id, towers, gold, blood, raiderBlood;
};

std::optional<Grant> openGrant(Connection& db, std::int64_t raider, std::int64_t target,
                               std::int64_t since) {
    auto rows = db.run(
        "SELECT id, towers, gold, blood, raider_blood FROM grants WHERE raider = ? AND target = ? "
        "AND closed = 0 "
        "AND created_at >= ? ORDER BY id DESC LIMIT 1",
        {raider, target, since});
    if (rows.empty())
        return std::nullopt;
    return Grant{rows[0].integer(0), rows[0].integer(1), rows[0].integer(2), rows[0].integer(3),
                 rows[0].integer(4)};
}

// The most gold a raid can earn: every tower and every tank the target could pay for.
std::int64_t earnCap(const Grant& grant) {
    const std::int64_t tanks =
        ceilDiv(grant.gold, kTankGoldPrice) + ceilDiv(grant.blood, kTankBloodPrice);
    return grant.towers * kTowerReward + tanks * kTankReward;
}

// The open grant of a raid report and both players as they stand, or why the report matches
// no raid ("6").
struct RaidParties {
    Grant grant;
    Player raider, victim;
};

std::optional<RaidParties> openRaid(Connection& db, std::int64_t raider, std::int64_t target,
                                    std::int64_t since, std::string& why) {
    const auto grant = openGrant(db, raider, target, since);
    if (!grant) {
        why = "no open raid on that target";
        return std::nullopt;
    }
    auto raiderNow = playerByUid(db, raider);
    auto victimNow = playerByUid(db, target);
    if (!raiderNow || !victimNow) {
        why = "player gone";
        return std::nullopt;
    }
    return RaidParties{*grant, std::move(*raiderNow), std::move(*victimNow)};
}
}  // namespace

std::string Game::reportLoss(Context& ctx) {
    if (ctx.get("pike") != kGameId || !keyOk(ctx.get("jiqi")))
        return ctx.refuse("10", "wrong client key or game");
    const auto record = splitRaidRecord(ctx.get("messi"), 6);
    if (!record)
        return ctx.refuse("9", "malformed raid record");
    ctx.name = record->name;
    const auto& t = record->tail;  // money, blood left, target, blood figure, gold figure, own uid
    const auto money = parseInt32(t[0]), bloodLeft = parseInt32(t[1]),
               bloodFigure = parseInt32(t[3]), goldFigure = parseInt32(t[4]);
    const auto target = parseUid(t[2]);
    if (!money || !bloodLeft || !bloodFigure || !goldFigure)
        return ctx.refuse("9", "figures are not numbers");
    if (record->name == kGuestName) {
        // A guest's raid on the built-in city: nothing to keep.
        logEvent(LogLevel::Debug, "guest_defeat", {{"addr", ctx.address}});
        return "1";
    }
    const auto uid = authenticate(ctx, record->name, record->password);
    if (!uid || t[5] != std::to_string(*uid))
        return ctx.refuse("7", "bad credentials");
    if (!target)
        return ctx.refuse("6", "no raid granted on that target");
    if (*bloodFigure < 0 || *goldFigure < 0)
        return ctx.refuse("9", "negative figures");

    std::string why;
    const std::string code = pool_.transaction(TxKind::Write, [&](Connection& db) -> std::string {
        auto parties = openRaid(db, *uid, *target, ctx.now - config_.grantSeconds, why);
        if (!parties) {
            return "6";
        }
        const Grant* const grant = &parties->grant;
        const Player* const raider = &parties->raider;
        const Player* const victim = &parties->victim;
        if (*bloodLeft > raider->blood - *bloodFigure) {
            why = "more blood left than the raider has";
            return "9";
        }
        const std::int64_t leaveMinimum =
            raider->gold <= 0 ? 200 : roundHalfEven(static_cast<double>(raider->gold) * 0.3);
        if (*goldFigure > std::max(earnCap(*grant), leaveMinimum)) {
            why = "gold figure above what the raid could earn";
            return "9";
        }
        ctx.mismatch("gold", *money, raider->gold);
        // A defeat spends all the blood the raider brought; anything else is a paid early leave,
        // which may take the raider's gold below zero as the client shows it.
        const bool defeat = *bloodLeft == 0 && *bloodFigure >= grant->raiderBlood;
        const std::int64_t loss =
            defeat
                ? std::clamp<std::int64_t>(*goldFigure, 0, std::max<std::int64_t>(raider->gold, 0))
                : *goldFigure;
        setGoldBlood(db, *uid, raider->gold - loss, *bloodLeft);
        db.run("UPDATE players SET gold = ? WHERE uid = ?",
               {clamp32(victim->gold + loss), *target});
        addLedger(db, *uid, *target, -loss, *bloodLeft - raider->blood);
        addLedger(db, *target, *uid, loss, 0);
        db.run("UPDATE grants SET closed = 1 WHERE id = ?", {grant->id});
        db.run("INSERT INTO raids (raider, target, outcome, gold, at) VALUES (?, ?, ?, ?, ?)",
               {*uid, *target, std::string(defeat ? "defeat" : "leave"), loss, ctx.now});
        why = std::string(defeat ? "defeat" : "leave") + " loss=" + std::to_string(loss);
        return "1";
    });
    if (code != "1")
        return ctx.refuse(code, why);
    ctx.done({{"target", std::to_string(*target)}, {"outcome", why}});
    return code;
}

std::string Game::reportWin(Context& ctx) {
    if (ctx.get("pike") != kGameId || !keyOk(ctx.get("jiqi")))
        return ctx.refuse("10", "wrong client key or game");
    const auto record = splitRaidRecord(ctx.get("messi"), 7);
    if (!record)
        return ctx.refuse("9", "malformed raid record");
    ctx.name = record->name;
    const auto& t =
        record->tail;  // money, blood, target, blood used, gold earned, own uid, boss uid
    const auto money = parseInt32(t[0]), blood = parseInt32(t[1]), used = parseInt32(t[3]),
               earned = parseInt32(t[4]);
    const auto target = parseUid(t[2]);
    if (!money || !blood || !used || !earned)
        return ctx.refuse("9", "figures are not numbers");
    const auto uid = authenticate(ctx, record->name, record->password);
    if (!uid || t[5] != std::to_string(*uid))
        return ctx.refuse("7", "bad credentials");
    if (!target)
        return ctx.refuse("6", "no raid granted on that target");
    if (*used < 0 || *earned < 0)
        return ctx.refuse("9", "negative figures");

    std::string why;
    const std::string code = pool_.transaction(TxKind::Write, [&](Connection& db) -> std::string {
        auto parties = openRaid(db, *uid, *target, ctx.now - config_.grantSeconds, why);
        if (!parties) {
            return "6";
        }
        const Grant* const grant = &parties->grant;
        const Player* const raider = &parties->raider;
        const Player* const victim = &parties->victim;
        if (*used > raider->blood) {
            why = "more blood used than the raider has";
            return "9";
        }
        if (*earned > earnCap(*grant)) {
            why = "gold above what the target's towers and tanks pay";
            return "9";
        }
        ctx.mismatch("gold", *money, raider->gold);
        ctx.mismatch("blood", *blood, raider->blood - *used);
        ctx.mismatch("boss", t[6].empty() ? 0 : parseUid(t[6]).value_or(-1),
                     raider->boss.value_or(0));

        // The target pays what he has; tanks bought with blood cover the rest.
        const std::int64_t paid =
            std::min<std::int64_t>(*earned, std::max<std::int64_t>(victim->gold, 0));
        const std::int64_t shortfall = *earned - paid;
        const std::int64_t bloodLost =
            std::min<std::int64_t>(std::max<std::int64_t>(victim->blood, 0),
                                   ceilDiv(shortfall, kTankReward) * kTankBloodPrice);

        // The raider's boss at the time of the raid takes his 30%, as the client reckons it,
        // also when that boss is the target himself (the share then goes back to him).
        // Kept as a flag and a uid: GCC 12 at -O3 misreads an optional reset on one branch.
        const bool hasRaiderBoss = raider->boss.has_value();
        const std::int64_t raiderBoss = raider->boss.value_or(0);
        // Relations: a brother who beats his boss is free of him; the winner becomes the target's
        // boss.
        if (hasRaiderBoss && raiderBoss == *target) {
            moveToEverBosses(db, *uid, *target, ctx.now);
            db.run(
                "UPDATE players SET boss = NULL, boss_word = '', brother_word = '' WHERE uid = ?",
                {*uid});
        }
        if (victim->boss != *uid) {
            if (victim->boss)
                moveToEverBosses(db, *target, *victim->boss, ctx.now);
            db.run(
                "UPDATE players SET boss = ?, tribute_from = ?, boss_word = '', brother_word = '' "
                "WHERE uid = ?",
                {*uid, ctx.now, *target});
        }
        std::int64_t kept = paid, bossShare = 0;
        if (hasRaiderBoss) {
            kept = raiderShare(paid);
            bossShare = paid - kept;
        }
        setGoldBlood(db, *uid, raider->gold + kept, raider->blood + *used);
        setGoldBlood(db, *target, victim->gold - paid, victim->blood - bloodLost);
        db.run("UPDATE players SET shield_until = ? WHERE uid = ?",
               {ctx.now + config_.shieldSeconds, *target});
        if (bossShare > 0) {
            db.run("UPDATE players SET gold = gold + ? WHERE uid = ?", {bossShare, raiderBoss});
            addLedger(db, *uid, raiderBoss, -bossShare, 0);
            addLedger(db, raiderBoss, *uid, bossShare, 0);
        }
        addLedger(db, *uid, *target, paid, *used);
        addLedger(db, *target, *uid, -paid, -bloodLost);
        db.run("UPDATE grants SET closed = 1 WHERE id = ?", {grant->id});
        db.run("INSERT INTO raids (raider, target, outcome, gold, at) VALUES (?, ?, 'win', ?, ?)",
               {*uid, *target, paid, ctx.now});
        if (paid != *earned)
            ctx.mismatch("earned", *earned, paid);
        why = "paid=" + std::to_string(paid) + " kept=" + std::to_string(kept) +
              " boss_share=" + std::to_string(bossShare);
        return "1";
    });
    if (code != "1")
        return ctx.refuse(code, why);
    ctx.done({{"target", std::to_string(*target)}, {"outcome", why}});
    return code;
}

// --- messages and videos ---------------------------------------------------------------------

std::string Game::leaveMessage(Context& ctx) {
    if (!keyOk(ctx.get("fengyun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("jiekexun"), ctx.get("maidang"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    const auto message = validMessage(ctx.get("meixi"));
    if (!message)
        return ctx.refuse("5", "message not allowed");
    const auto recipient = parseUid(ctx.get("hawei"));
    const std::string kind = ctx.get("fengyan");
    if (!recipient || (kind != "brotherword" && kind != "bossword"))
        return ctx.refuse("5", "unknown recipient or kind");

    const bool stored = pool_.transaction(TxKind::Write, [&](Connection& db) {
        if (kind == "brotherword") {
            // A brother's word to his boss, sent from the boss screen with the writer's own uid.
            if (*recipient != *uid)
                return false;
            auto me = playerByUid(db, *uid);
            if (!me || !me->boss)
                return false;
            db.run("UPDATE players SET brother_word = ? WHERE uid = ?", {*message, *uid});
            return true;
        }
        // A boss's word to one of his brothers, written after the raid that made him boss.
        auto brother = playerByUid(db, *recipient);
        if (!brother || brother->boss != *uid)
            return false;
        db.run("UPDATE players SET boss_word = ? WHERE uid = ?", {*message, *recipient});
        return true;
    });
    if (!stored)
        return ctx.refuse(
            "5", kind == "brotherword" ? "writer has no boss" : "recipient is not a brother");
    ctx.done({{"kind", kind}});
    return "1";
}

std::string Game::rewardVideo(Context& ctx) {
    if (!keyOk(ctx.get("NiuDun")))
        return ctx.refuse("10", "wrong client key");
    const auto uid = authenticate(ctx, ctx.get("lanpade"), ctx.get("fabu"));
    if (!uid)
        return ctx.refuse("10", "bad credentials");
    const auto claimed = split(ctx.get("TaiXi"), '[');
    struct Outcome {
        bool paid;
        std::int64_t gold, blood;
    };
    const Outcome outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> Outcome {
        auto count = db.run("SELECT COUNT(*) FROM videos WHERE player = ? AND at > ?",
                            {*uid, ctx.now - 3600});
        if (count[0].integer(0) >= config_.videoLimitPerHour)
            return {false, 0, 0};
        auto me = playerByUid(db, *uid);
        if (!me)
            return {false, 0, 0};
        setGoldBlood(db, *uid, me->gold + kVideoGold, me->blood + kVideoBlood);
        db.run("INSERT INTO videos (player, at) VALUES (?, ?)", {*uid, ctx.now});
        return {true, clamp32(me->gold + kVideoGold), clamp32(me->blood + kVideoBlood)};
    });
    if (!outcome.paid)
        return ctx.refuse("2", "video limit reached");
    if (claimed.size() == 2) {
        ctx.mismatch("blood", parseInt32(claimed[0]).value_or(-1), outcome.blood);
        ctx.mismatch("gold", parseInt32(claimed[1]).value_or(-1), outcome.gold);
    }
    ctx.done();
    return "1";
}

// --- opponents for a fresh server ------------------------------------------------------------

bool Game::hasPlayers() {
    return pool_.transaction(TxKind::Read, [&](Connection& db) {
        return !db.run("SELECT uid FROM players LIMIT 1").empty();
    });
}

int Game::seed(int count) {
    static constexpr std::array<std::string_view, 16> kFirst = {
        "Ash", "Bram", "Cor", "Dun", "Eld", "Fen", "Gar", "Hal",
        "Iro", "Jor",  "Kel", "Lor", "Mor", "Nar", "Osk", "Tor"};
    static constexpr std::array<std::string_view, 8> kSecond = {"ak", "en", "ia", "ov",
                                                                "un", "is", "ar", "eth"};
    std::mt19937 rng{std::random_device{}()};
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    int added = 0;
    for (int attempt = 0; added < count && attempt < count * 20; ++attempt) {
        std::string name = std::string(kFirst[static_cast<std::size_t>(pick(0, 15))]) +
                           std::string(kSecond[static_cast<std::size_t>(pick(0, 7))]) +
                           std::to_string(pick(1, 999));
        if (!validName(name))
            continue;
        std::string layout;
        const int towers = pick(0, 16);
        for (int i = 0; i < towers; ++i) {
            layout += std::to_string(-pick(100000, 9999999)) + ":" + std::string(kTowerName) + ":" +
                      formatCoordinate(pick(200, 1000) / 10.0) +
                      ":2.0:" + formatCoordinate(pick(200, 950) / 10.0) + "]";
        }
        const std::int64_t gold = pick(2, 80) * 100;
        const std::int64_t blood = pick(0, 30);
        const std::int64_t now = clock_();
        const bool inserted = pool_.transaction(TxKind::Write, [&](Connection& db) {
            auto rows = db.run(
                "INSERT INTO players (name, pwhash, gold, blood, layout, towers, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (name) DO NOTHING RETURNING uid",
                {name, std::string(kNoLogin), gold, blood, layout, std::int64_t{towers}, now});
            return !rows.empty();
        });
        added += inserted ? 1 : 0;
    }
    logEvent(LogLevel::Info, "seeded", {{"players", std::to_string(added)}});
    return added;
}

}  // namespace tarn::server
