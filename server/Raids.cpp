// Raids: the grant, and the reports of a win and of a defeat or early leave.
#include <algorithm>
#include <cstdint>
#include <string>

#include "GameRules.h"

namespace tarn::server {

std::string Game::grantRaid(Context& ctx) {
    const auto uid =
        signIn(ctx, form::RaidGrant::clientKey, form::RaidGrant::name, form::RaidGrant::password);
    if (!uid)
        return "10";
    const auto target = parseUid(ctx.get(form::RaidGrant::target));
    if (!target)
        return ctx.refuse("2", "target is not a player id");
    if (*target == *uid)
        return ctx.refuse("2", "a player cannot raid himself");

    struct Outcome {
        std::string reply;
        const char* refusal = nullptr;
    };
    const Outcome outcome = pool_.transaction(TxKind::Write, [&](Connection& db) -> Outcome {
        // Counted in the transaction that adds the grant, so that grants at once, on any
        // process, cannot pass the limit together.
        const auto recent =
            db.run("SELECT COUNT(*) FROM grants WHERE raider = ? AND created_at > ?",
                   {*uid, ctx.now - config_.grantWindowSeconds});
        if (recent[0].integer(0) >= config_.grantLimit)
            return {"", "too many grants in the grant window"};
        auto victim = playerByUid(db, *target);
        auto raider = playerByUid(db, *uid);
        if (!victim || !raider || victim->shieldUntil > ctx.now)
            return {"", "target unknown or shielded"};
        db.run("UPDATE grants SET closed = 1 WHERE raider = ? AND target = ? AND closed = 0",
               {*uid, *target});
        db.run(
            "INSERT INTO grants (raider, target, towers, gold, blood, raider_blood, raider_gold, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {*uid, *target, victim->towers, victim->gold, victim->blood, raider->blood,
             raider->gold, ctx.now});
        return {protocol::encodeGrantRecord(
            {victim->name, victim->layout, clamp32(victim->gold), clamp32(victim->blood)})};
    });
    if (outcome.refusal)
        return ctx.refuse("2", outcome.refusal);
    ctx.done({{"target", std::to_string(*target)}});
    return outcome.reply;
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

// What both reports carry: money, blood, target, blood figure, gold figure, own uid at fixed
// places from the end of the record (a win adds the boss uid after them).
struct ReportFigures {
    std::int32_t money, blood, bloodFigure, goldFigure;
    std::int64_t uid, target;
    std::string boss;
};

// What a report does to the database once its open raid is found; the shared path closes the
// grant and logs the raid after it.
struct ReportOutcome {
    std::string code;  // "1" applied, otherwise the refusal
    std::string raidOutcome;
    std::int64_t gold = 0;
};

void closeRaid(Connection& db, const RaidParties& parties, const ReportFigures& f,
               const ReportOutcome& outcome, std::int64_t now) {
    db.run("UPDATE grants SET closed = 1 WHERE id = ?", {parties.grant.id});
    db.run("INSERT INTO raids (raider, target, outcome, gold, at) VALUES (?, ?, ?, ?, ?)",
           {f.uid, f.target, outcome.raidOutcome, outcome.gold, now});
}

// What a defeat or a paid early leave does once its figures stand: the raider pays the target.
ReportOutcome settleLoss(Connection& db, const RaidParties& parties, const ReportFigures& f,
                         bool defeat) {
    const Player& raider = parties.raider;
    const Player& victim = parties.victim;
    const std::int64_t bloodLeft = f.blood;
    // A defeat never takes the raider below zero gold; a paid early leave may, as the client
    // shows it. Either way the target gains exactly what the raider loses, as far as both
    // balances stay 32-bit figures.
    const std::int64_t charged =
        defeat ? std::clamp<std::int64_t>(f.goldFigure, 0, std::max<std::int64_t>(raider.gold, 0))
               : f.goldFigure;
    const std::int64_t loss = protocol::transferable(charged, raider.gold, victim.gold);
    setGoldBlood(db, f.uid, raider.gold - loss, bloodLeft);
    db.run("UPDATE players SET gold = ? WHERE uid = ?", {victim.gold + loss, f.target});
    addLedger(db, f.uid, f.target, -loss, bloodLeft - raider.blood);
    addLedger(db, f.target, f.uid, loss, 0);
    const std::string kind = defeat ? "defeat" : "leave";
    return {"1", kind + " loss=" + std::to_string(loss), loss};
}

// A reported defeat or paid early leave.
ReportOutcome applyLoss(const Game::Context& ctx, Connection& db, const RaidParties& parties,
                        const ReportFigures& f) {
    const Grant& grant = parties.grant;
    const Player& raider = parties.raider;
    const std::int64_t bloodLeft = f.blood;
    if (bloodLeft > raider.blood - f.bloodFigure)
        return {"9", "more blood left than the raider has"};
    const std::int64_t leaveMinimum = protocol::leaveGoldMinimum(clamp32(raider.gold));
    if (f.goldFigure > std::max(earnCap(grant), leaveMinimum))
        return {"9", "gold figure above what the raid could earn"};
    ctx.mismatch("gold", f.money, raider.gold);
    // A defeat spends all the blood the raider brought; anything else is a paid early leave.
    const bool defeat = bloodLeft == 0 && f.bloodFigure >= grant.raiderBlood;
    return settleLoss(db, parties, f, defeat);
}

// A win: the target pays, relations change, the target is shielded.
ReportOutcome applyWin(const Game::Context& ctx, Connection& db, const RaidParties& parties,
                       const ReportFigures& f, std::int64_t shieldSeconds) {
    const Grant& grant = parties.grant;
    const Player& raider = parties.raider;
    const Player& victim = parties.victim;
    const std::int64_t used = f.bloodFigure, earned = f.goldFigure;
    if (used > raider.blood)
        return {"9", "more blood used than the raider has"};
    if (earned > earnCap(grant))
        return {"9", "gold above what the target's towers and tanks pay"};
    ctx.mismatch("gold", f.money, raider.gold);
    ctx.mismatch("blood", f.blood, raider.blood - used);
    ctx.mismatch("boss", f.boss.empty() ? 0 : parseUid(f.boss).value_or(-1),
                 raider.boss.value_or(0));

    // The target pays what he has; tanks bought with blood cover the rest.
    const std::int64_t affordable =
        std::min<std::int64_t>(earned, std::max<std::int64_t>(victim.gold, 0));
    const std::int64_t shortfall = earned - affordable;
    const std::int64_t bloodLost = std::min<std::int64_t>(
        std::max<std::int64_t>(victim.blood, 0), ceilDiv(shortfall, kTankReward) * kTankBloodPrice);

    // The raider's boss at the time of the raid takes his 30%, as the client reckons it,
    // also when that boss is the target himself (the share then goes back to him).
    // Kept as a flag and a uid: GCC 12 at -O3 misreads an optional reset on one branch.
    const bool hasRaiderBoss = raider.boss.has_value();
    const std::int64_t raiderBoss = raider.boss.value_or(0);
    // Relations: a brother who beats his boss is free of him; the winner becomes the target's
    // boss.
    if (hasRaiderBoss && raiderBoss == f.target) {
        moveToEverBosses(db, f.uid, f.target, ctx.now);
        db.run("UPDATE players SET boss = NULL, boss_word = '', brother_word = '' WHERE uid = ?",
               {f.uid});
    }
    if (victim.boss != f.uid) {
        if (victim.boss)
            moveToEverBosses(db, f.target, *victim.boss, ctx.now);
        db.run(
            "UPDATE players SET boss = ?, tribute_from = ?, boss_word = '', brother_word = '' "
            "WHERE uid = ?",
            {f.uid, ctx.now, f.target});
    }
    // Each share reaches its receiver as far as his balance can take it; the target pays the sum
    // of what was received, so that no gold appears or vanishes at the 32-bit bounds.
    const auto whole = static_cast<std::int32_t>(affordable);
    std::int64_t kept =
        protocol::receivable(hasRaiderBoss ? protocol::raiderShare(whole) : whole, raider.gold);
    std::int64_t bossShare = 0;
    if (hasRaiderBoss) {
        const std::int32_t due = protocol::bossShare(whole);
        if (raiderBoss == f.target) {
            bossShare = due;  // it goes back to the target, who had it
        } else if (const auto boss = playerByUid(db, raiderBoss)) {
            bossShare = protocol::receivable(due, boss->gold);
        }
    }
    const std::int64_t paid = kept + bossShare;
    setGoldBlood(db, f.uid, raider.gold + kept, protocol::addBounded(raider.blood, used));
    setGoldBlood(db, f.target, victim.gold - paid, victim.blood - bloodLost);
    db.run("UPDATE players SET shield_until = ? WHERE uid = ?",
           {ctx.now + shieldSeconds, f.target});
    if (bossShare > 0) {
        db.run("UPDATE players SET gold = gold + ? WHERE uid = ?", {bossShare, raiderBoss});
        addLedger(db, f.uid, raiderBoss, -bossShare, 0);
        addLedger(db, raiderBoss, f.uid, bossShare, 0);
    }
    addLedger(db, f.uid, f.target, paid, used);
    addLedger(db, f.target, f.uid, -paid, -bloodLost);
    if (paid != earned)
        ctx.mismatch("earned", earned, paid);
    return {"1",
            "paid=" + std::to_string(paid) + " kept=" + std::to_string(kept) +
                " boss_share=" + std::to_string(bossShare),
            paid};
}

}  // namespace

std::string Game::reportLoss(Context& ctx) {
    return raidReport(ctx, false);
}
std::string Game::reportWin(Context& ctx) {
    return raidReport(ctx, true);
}

std::string Game::raidReport(Context& ctx, bool win) {
    if (ctx.get(form::RaidReport::game) != kGameId || !keyOk(ctx.get(form::RaidReport::clientKey)))
        return ctx.refuse("10", "wrong client key or game");
    const auto record = protocol::decodeReportRecord(ctx.get(form::RaidReport::record), win);
    if (!record)
        return ctx.refuse("9", "malformed raid record");
    ctx.name = record->name;
    const auto money = parseInt32(record->money), blood = parseInt32(record->blood),
               bloodFigure = parseInt32(record->bloodFigure),
               goldFigure = parseInt32(record->goldFigure);
    const auto target = parseUid(record->target);
    if (!money || !blood || !bloodFigure || !goldFigure)
        return ctx.refuse("9", "figures are not numbers");
    if (!win && record->name == kGuestName) {
        // A guest's raid on the built-in city: nothing to keep.
        logEvent(LogLevel::Debug, "guest_defeat", {{"addr", ctx.address}});
        return "1";
    }
    const auto uid = authenticate(ctx, record->name, record->password);
    if (!uid || record->uid != std::to_string(*uid))
        return ctx.refuse("7", "bad credentials");
    if (!target)
        return ctx.refuse("6", "no raid granted on that target");
    if (*bloodFigure < 0 || *goldFigure < 0)
        return ctx.refuse("9", "negative figures");
    if (!win && *blood < 0)
        return ctx.refuse("9", "negative blood left");
    const ReportFigures figures{
        *money, *blood, *bloodFigure, *goldFigure, *uid, *target, record->boss.value_or("")};

    std::string why;
    const std::string code = pool_.transaction(TxKind::Write, [&](Connection& db) -> std::string {
        auto parties = openRaid(db, *uid, *target, ctx.now - config_.grantSeconds, why);
        if (!parties)
            return "6";
        const ReportOutcome outcome =
            win ? applyWin(ctx, db, *parties, figures, config_.shieldSeconds)
                : applyLoss(ctx, db, *parties, figures);
        why = outcome.raidOutcome;
        if (outcome.code == "1")
            closeRaid(db, *parties, figures, outcome, ctx.now);
        return outcome.code;
    });
    if (code != "1")
        return ctx.refuse(code, why);
    ctx.done({{"target", std::to_string(*target)}, {"outcome", why}});
    return code;
}

// An open grant past its report window is a raid left without a report (the game closed in
// the middle of it): it is settled as the paid early leave the raider would have confirmed,
// charged from what the grant recorded of him (nothing earned, no blood spent yet), and the
// target receives what the raider loses.
int Game::settleExpiredGrants(std::int64_t now) {
    constexpr std::int64_t kBatch = 200;
    const std::int64_t expired = now - config_.grantSeconds;
    int settled = 0;
    for (;;) {
        const Rows due = pool_.query(
            "SELECT id FROM grants WHERE closed = 0 AND created_at < ? ORDER BY id LIMIT ?",
            {expired, kBatch});
        for (const Row& row : due) {
            const std::int64_t id = row.integer(0);
            const auto outcome =
                pool_.transaction(TxKind::Write, [&](Connection& db) -> std::optional<std::string> {
                    // Another process may have settled it since the list was read.
                    auto rows = db.run(
                        "SELECT raider, target, towers, gold, blood, raider_blood, raider_gold "
                        "FROM grants WHERE id = ? AND closed = 0",
                        {id});
                    if (rows.empty())
                        return std::nullopt;
                    const Row& g = rows[0];
                    auto raider = playerByUid(db, g.integer(0));
                    auto victim = playerByUid(db, g.integer(1));
                    if (!raider || !victim) {
                        db.run("UPDATE grants SET closed = 1 WHERE id = ?", {id});
                        return std::nullopt;
                    }
                    const RaidParties parties{
                        Grant{id, g.integer(2), g.integer(3), g.integer(4), g.integer(5)},
                        std::move(*raider), std::move(*victim)};
                    const protocol::LeaveCharge charge =
                        protocol::leaveCharge(clamp32(g.integer(6)), clamp32(g.integer(5)), 0, 0);
                    const ReportFigures figures{clamp32(parties.raider.gold),
                                                clamp32(parties.raider.blood - charge.blood),
                                                charge.blood,
                                                charge.gold,
                                                parties.raider.uid,
                                                parties.victim.uid,
                                                std::string()};
                    const ReportOutcome applied = settleLoss(db, parties, figures, false);
                    closeRaid(db, parties, figures, applied, now);
                    return applied.raidOutcome;
                });
            if (outcome) {
                ++settled;
                logEvent(LogLevel::Info, "grant_settled",
                         {{"grant", std::to_string(id)}, {"outcome", *outcome}});
            }
        }
        if (due.size() < static_cast<std::size_t>(kBatch))
            return settled;
    }
}

}  // namespace tarn::server
