// Relations between players: tribute from brothers and the messages between boss and brother.
#include <algorithm>
#include <cstdint>
#include <string>

#include "GameRules.h"

namespace tarn::server {

std::string Game::collectTribute(Context& ctx) {
    const auto uid = signIn(ctx, form::BrotherMoney::clientKey, form::BrotherMoney::name,
                            form::BrotherMoney::password);
    if (!uid)
        return "10";
    const auto record = split(ctx.get(form::BrotherMoney::record), '[');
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
            result.second = protocol::raiderShare(static_cast<std::int32_t>(total));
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

std::string Game::leaveMessage(Context& ctx) {
    const auto uid =
        signIn(ctx, form::Message::clientKey, form::Message::name, form::Message::password);
    if (!uid)
        return "10";
    const auto message = validMessage(ctx.get(form::Message::text));
    if (!message)
        return ctx.refuse("5", "message not allowed");
    const auto recipient = parseUid(ctx.get(form::Message::recipient));
    const std::string kind = ctx.get(form::Message::kind);
    if (!recipient || (kind != form::Message::brotherWord && kind != form::Message::bossWord))
        return ctx.refuse("5", "unknown recipient or kind");

    const bool stored = pool_.transaction(TxKind::Write, [&](Connection& db) {
        if (kind == form::Message::brotherWord) {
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
        return ctx.refuse("5", kind == form::Message::brotherWord ? "writer has no boss"
                                                                  : "recipient is not a brother");
    ctx.done({{"kind", kind}});
    return "1";
}

}  // namespace tarn::server
