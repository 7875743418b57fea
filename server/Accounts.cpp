// Accounts: login, registration, and the opponents a fresh server starts with.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "GameRules.h"

namespace tarn::server {

namespace {

// What a login answers, in one statement and so one round trip: the player (kind 0), the gold
// and tribute start of each of his brothers (kind 1) and his last five raiders, newest first
// (kind 2).
constexpr const char* kLoginRead =
    "SELECT 0, uid, boss, gold, blood, layout FROM players WHERE uid = ? "
    "UNION ALL SELECT 1, gold, tribute_from, NULL, NULL, NULL FROM players WHERE boss = ? "
    "UNION ALL SELECT 2, at, id, NULL, NULL, name FROM (SELECT r.at, r.id, p.name FROM raids r "
    "JOIN players p ON p.uid = r.raider WHERE r.target = ? AND r.at > ? "
    "ORDER BY r.at DESC, r.id DESC LIMIT 5) recent "
    "ORDER BY 1, 2 DESC, 3 DESC";

}  // namespace

// Lends out the statement text, so that a caller can run it itself with the parameters from
// loginFromMemory() and pass the rows to loginReply().
const char* Game::loginStatement() {
    return kLoginRead;
}

// Prepares a login without touching the database: it succeeds only if the password store's peek()
// yields a uid for this name and password. A wrong key, a wrong game and a missing uid all give
// nullopt, so the caller learns no reason and has no refusal to send.
std::optional<Game::LoginRead> Game::loginFromMemory(const Form& form) {
    if (!keyOk(field(form, form::Login::clientKey)) || field(form, form::Login::game) != kGameId)
        return std::nullopt;
    const auto uid =
        passwords_.peek(field(form, form::Login::name), field(form, form::Login::password));
    if (!uid)
        return std::nullopt;
    const std::int64_t now = clock_();
    // The uid fills the first three placeholders of kLoginRead (own row, brothers, raids suffered)
    // and the cutoff the fourth. The same clock reading goes along, because loginReply() needs it
    // to work out the tribute.
    return LoginRead{{*uid, *uid, *uid, now - kRecentRaidSeconds}, now};
}

// Turns the rows of kLoginRead into the reply. The statement sorts by kind, so the player's own
// row comes first; if it is missing, the answer is "2", as for a wrong password. Columns change
// meaning with the kind: column 1 is the uid, a brother's gold or the time of a raid.
std::string Game::loginReply(const Rows& rows, std::int64_t now) const {
    if (rows.empty() || rows[0].integer(0) != 0)
        return "2";
    const Row& me = rows[0];
    std::int64_t gathered = 0;
    std::string raiders;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.integer(0) == 1) {
            // Summed in 64 bits over all brothers and cut to 32 bits only when the record is
            // built.
            gathered += tributeOwed(row.integer(1), row.integer(2), now);
        } else {
            // Rows arrive newest first, so the names do too, as in "Ash,Bram". Someone who raided
            // twice is listed twice, since each raid has its own row.
            if (!raiders.empty())
                raiders += ',';
            raiders += row.text(5);
        }
    }
    // The record's order differs from the row's: the layout comes before the boss, and the
    // gathered tribute stands between gold and blood. A player without a boss gets an empty field.
    return protocol::encodeLoginRecord({std::to_string(me.integer(1)), me.text(5),
                                        me.isNull(2) ? "" : std::to_string(me.integer(2)),
                                        clamp32(me.integer(3)), clamp32(gathered),
                                        clamp32(me.integer(4)), raiders});
}

// The login with full authentication and refusal codes. It must pass the same four parameters as
// loginFromMemory(), since both feed loginReply().
std::string Game::login(Context& ctx) {
    if (!keyOk(ctx.get(form::Login::clientKey)) || ctx.get(form::Login::game) != kGameId)
        return ctx.refuse("10", "wrong client key or game");
    const auto uid = authenticate(ctx, ctx.get(form::Login::name), ctx.get(form::Login::password));
    if (!uid)
        return ctx.refuse("2", "unknown name or wrong password");
    return loginReply(pool_.query(kLoginRead, {*uid, *uid, *uid, ctx.now - kRecentRaidSeconds}),
                      ctx.now);
}

// Registers a player in three steps: a read transaction for early refusals, the password hash, and
// a write transaction that checks again and inserts. The first character of the reply can't tell
// success from refusal, because a successful reply begins with the new uid.
std::string Game::registerPlayer(Context& ctx) {
    const std::string name = ctx.get(form::Register::name);
    const std::string password = ctx.get(form::Register::password);
    ctx.name = name;
    if (ctx.get(form::Register::game) != kGameId || !keyOk(ctx.get(form::Register::clientKey)))
        return ctx.refuse("10", "wrong client key or game");
    if (!validName(name))
        return ctx.refuse("2", "name not allowed");
    if (!validPassword(password))
        return ctx.refuse("3", "password not allowed");
    if (name == kGuestName)
        return ctx.refuse("1", "name reserved for guests");

    // Only completed registrations are counted, as a row is added only beside a new player. With a
    // limit of 5 and a window of 600 seconds, a sixth attempt is refused until one of the five is
    // at least 600 seconds old.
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

    // Hashing is slow on purpose, so it runs between the two transactions and keeps neither of
    // them open.
    const auto hash = passwords_.hash(password);
    if (!hash)
        throw std::runtime_error("password hashing failed");
    std::string outcome;
    try {
        outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> std::string {
            // Both checks are repeated because another request may have taken the name or used up
            // the limit while the hash was being computed.
            if (tooMany(db))
                return "4";
            if (taken(db))
                return "1";
            auto rows = db.run(
                "INSERT INTO players (name, pwhash, gold, blood, created_at) VALUES (?, ?, ?, ?, "
                "?) RETURNING uid",
                {name, *hash, kStartGold, kStartBlood, ctx.now});
            db.run("INSERT INTO registrations (address, at) VALUES (?, ?)", {ctx.address, ctx.now});
            return protocol::encodeRegistrationRecord({std::to_string(rows[0].integer(0)), "", "",
                                                       static_cast<std::int32_t>(kStartGold), 0,
                                                       static_cast<std::int32_t>(kStartBlood), ""});
        });
    } catch (const DbError& e) {
        // Two registrations of one name can both pass the check above; the database's uniqueness
        // rule then decides, and the loser is answered as if the name had been taken. Other
        // database errors go on to the caller.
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

bool Game::hasPlayers() {
    return pool_.transaction(TxKind::Read, [&](Connection& db) {
        return !db.run("SELECT uid FROM players LIMIT 1").empty();
    });
}

void Game::warm() {
    // Reads that match nothing, on each connection: they prepare the statements and fill the
    // database's caches for the tables every request touches.
    pool_.eachConnection([&](Connection& db) {
        playerByUid(db, -1);
        db.run("SELECT uid, pwhash FROM players WHERE name = ?", {std::string()});
        db.run("SELECT failures, last_at FROM login_failures WHERE name = ?", {std::string()});
        db.run(kLoginRead, {std::int64_t{-1}, std::int64_t{-1}, std::int64_t{-1}, std::int64_t{0}});
        db.run("SELECT uid, name, gold FROM players ORDER BY gold DESC, uid LIMIT ?",
               {std::int64_t{1}});
    });
}

// Adds up to count opponents and returns how many were really added. Rejected and duplicate names
// use up attempts, of which there are 20 per wanted player, so the result can be smaller than
// count.
int Game::seed(int count) {
    static constexpr std::array<std::string_view, 16> kFirst = {
        "Ash", "Bram", "Cor", "Dun", "Eld", "Fen", "Gar", "Hal",
        "Iro", "Jor",  "Kel", "Lor", "Mor", "Nar", "Osk", "Tor"};
    static constexpr std::array<std::string_view, 8> kSecond = {"ak", "en", "ia", "ov",
                                                                "un", "is", "ar", "eth"};
    std::mt19937 rng{std::random_device{}()};
    auto pick = [&](int low, int high) {
        // Both bounds are included, so the 0 to 15 and 0 to 7 used below must follow the sizes of
        // the two name tables.
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    int added = 0;
    for (int attempt = 0; added < count && attempt < count * 20; ++attempt) {
        // Gives names such as "Ashak7". There are 16 * 8 * 999 = 127872 combinations, so repeats
        // become common with large counts.
        std::string name = std::string(kFirst[static_cast<std::size_t>(pick(0, 15))]) +
                           std::string(kSecond[static_cast<std::size_t>(pick(0, 7))]) +
                           std::to_string(pick(1, 999));
        if (!validName(name))
            continue;
        std::string layout;
        const int towers = pick(0, 16);
        for (int i = 0; i < towers; ++i) {
            // One entry per tower: a negative number, the tower name and three coordinates, closed
            // by ']'. A pick of 455 becomes 45.5; the middle coordinate is fixed. No towers leaves
            // the layout empty.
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
            // A name already in use inserts nothing and returns no row, which is how a duplicate
            // is told from a new player.
            return !rows.empty();
        });
        added += inserted ? 1 : 0;
    }
    logEvent(LogLevel::Info, "seeded", {{"players", std::to_string(added)}});
    return added;
}

}  // namespace tarn::server
