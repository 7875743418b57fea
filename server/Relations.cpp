// Relations between players: tribute from brothers and the messages between boss and brother.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "GameRules.h"

namespace tarn::server {

// Recomputes the tribute from stored rows inside one write transaction; the client's record is
// only checked for form and compared with those rows. The reply is "10" when sign-in fails, "2"
// for a bad record, "3" when both amounts come out as zero, and otherwise the boss's share
// followed by the collector's own.
std::string Game::collectTribute(Context& ctx) {
    const auto uid = signIn(ctx, form::BrotherMoney::clientKey, form::BrotherMoney::name,
                            form::BrotherMoney::password);
    if (!uid)
        return "10";
    // The record has the form uid[boss[gold, so "7[3[500" is player 7 with boss 3 and 500 gold; an
    // empty middle field means no boss.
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
        // A difference from the stored row does not end the collection, and the sums below use
        // only stored values. The parseUid result can be dereferenced because a non-empty field
        // was checked before the transaction.
        ctx.mismatch("gold", *claimedMoney, me->gold);
        ctx.mismatch("boss", record[1].empty() ? 0 : *parseUid(record[1]), me->boss.value_or(0));
        struct Due {
            std::int64_t brother, gold, owed;
        };
        std::vector<Due> dues;
        std::int64_t total = 0;
        for (const auto& row :
             db.run("SELECT uid, gold, tribute_from FROM players WHERE boss = ? ORDER BY uid",
                    {*uid})) {
            const std::int64_t owed = tributeOwed(row.integer(1), row.integer(2), ctx.now);
            if (owed <= 0)
                continue;
            dues.push_back({row.integer(0), row.integer(1), owed});
            total += owed;
        }
        // No row has been written yet; the zero outcome becomes reply "3".
        if (total == 0)
            return {};
        // The collector and his boss each receive their share as far as their balances can take
        // it; the brothers pay, in order, exactly what was received.
        const auto whole = static_cast<std::int32_t>(std::min(total, protocol::kInt32Max));
        Outcome result;
        if (me->boss) {
            // Each share is limited by its own receiver's balance, and what one cannot take is not
            // passed to the other. If the boss's row is not found, his share stays 0.
            result.second = protocol::receivable(protocol::raiderShare(whole), me->gold);
            if (const auto boss = playerByUid(db, *me->boss))
                result.first = protocol::receivable(protocol::bossShare(whole), boss->gold);
        } else {
            result.second = protocol::receivable(whole, me->gold);
        }
        std::int64_t unpaid = result.first + result.second;
        for (const Due& due : dues) {
            // With 60 to pay and debts of 30, 50 and 20, the first brother pays 30, the second 30,
            // and the loop ends before the third, whose gold and tribute_from stay as they were.
            const std::int64_t paid = std::min(due.owed, unpaid);
            if (paid == 0)
                break;
            db.run("UPDATE players SET gold = ?, tribute_from = ? WHERE uid = ?",
                   {due.gold - paid, ctx.now, due.brother});
            addLedger(db, due.brother, *uid, -paid, 0);
            addLedger(db, *uid, due.brother, paid, 0);
            unpaid -= paid;
        }
        if (result.first > 0) {
            // Added in SQL rather than written from the balance read earlier, since the loop above
            // may have changed this row if the boss is also one of the paying brothers.
            db.run("UPDATE players SET gold = gold + ? WHERE uid = ?", {result.first, *me->boss});
            addLedger(db, *uid, *me->boss, -result.first, 0);
            addLedger(db, *me->boss, *uid, result.first, 0);
        }
        // Only the kept part is added, which matches the ledger: if the brothers pay 100 and 20
        // goes to the boss, the collector's entries are +100 and -20, and his gold rises by 80.
        db.run("UPDATE players SET gold = ? WHERE uid = ?", {me->gold + result.second, *uid});
        return result;
    });
    if (outcome.first == 0 && outcome.second == 0)
        return ctx.refuse("3", "nothing to collect");
    ctx.done(
        {{"boss_share", std::to_string(outcome.first)}, {"kept", std::to_string(outcome.second)}});
    return protocol::encodeTwoAmounts({static_cast<std::int32_t>(outcome.first),
                                       static_cast<std::int32_t>(outcome.second), "", ""});
}

// Both kinds of message are stored in the brother's row, brother_word by himself and boss_word by
// his boss, and a new message replaces the previous one of its kind.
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
        // A brother without a boss has an empty optional here, which never equals a uid, so he is
        // refused as well.
        if (!brother || brother->boss != *uid)
            return false;
        db.run("UPDATE players SET boss_word = ? WHERE uid = ?", {*message, *recipient});
        return true;
    });
    // False means that the relation did not hold in the rows read by the transaction, and no
    // message was written.
    if (!stored)
        return ctx.refuse("5", kind == form::Message::brotherWord ? "writer has no boss"
                                                                  : "recipient is not a brother");
    ctx.done({{"kind", kind}});
    return "1";
}

}  // namespace tarn::server
