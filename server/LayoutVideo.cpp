// The tower layout upload and the rewarded video.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "GameRules.h"

namespace tarn::server {

// Replaces the player's stored layout with the uploaded one and charges kTowerPrice for each
// record the stored one lacks. Parsing and the size check come first, so a malformed upload never
// reaches the write transaction; the gold check and the update then work on the row as read under
// its lock.
std::string Game::uploadLayout(Context& ctx) {
    const auto uid = signIn(ctx, form::LayoutUpload::clientKey, form::LayoutUpload::name,
                            form::LayoutUpload::password);
    if (!uid)
        return "10";
    const auto towers = parseLayout(ctx.get(form::LayoutUpload::layout));
    if (!towers)
        return ctx.refuse("10", "layout does not parse or leaves the city");
    const auto claimedGold = parseInt32(ctx.get(form::LayoutUpload::gold));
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
    // The limit applies to distinct records: repeats within the upload do not count towards it.
    if (records.size() > kMaxTowers)
        return ctx.refuse("10", "too many towers");

    struct Outcome {
        bool ok;
        std::int64_t added, gold;
    };
    const Outcome outcome = pool_.transaction(TxKind::PlayerWrite, [&](Connection& db) -> Outcome {
        lockPlayerRow(db, *uid);
        auto me = playerByUid(db, *uid);
        if (!me)
            return {false, 0, 0};
        std::unordered_set<std::string> stored;
        // A stored layout that does not parse leaves the set empty, and then each uploaded record
        // is charged as new.
        if (auto old = parseLayout(me->layout)) {
            for (const auto& tower : *old)
                stored.insert(tower.record);
        }
        // With A, B, C stored and A, B, D, E sent, D and E are new: 2 * 200 = 400 gold. C leaves
        // the layout without a refund, as only additions enter the sum.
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
    // The client's own gold figure is only compared for the log; the balance stored is the one
    // worked out above.
    ctx.mismatch("gold", *claimedGold, outcome.gold);
    ctx.done({{"towers", std::to_string(records.size())}, {"new", std::to_string(outcome.added)}});
    return "1";
}

// Pays the fixed reward unless the player has reached the hourly limit. The count, the payment and
// the new videos row share one transaction, so no payment is stored without being counted, and a
// refused request adds nothing to the count.
std::string Game::rewardVideo(Context& ctx) {
    const auto uid = signIn(ctx, form::RewardedVideo::clientKey, form::RewardedVideo::name,
                            form::RewardedVideo::password);
    if (!uid)
        return "10";
    const auto claimed = split(ctx.get(form::RewardedVideo::totals), '[');
    struct Outcome {
        bool paid;
        std::int64_t gold, blood;
    };
    // Every paid video of a player is counted under his row lock, so the limit holds for
    // requests at once on any process.
    const Outcome outcome = pool_.transaction(TxKind::PlayerWrite, [&](Connection& db) -> Outcome {
        lockPlayerRow(db, *uid);
        // The hour slides with the request: a video paid exactly 3600 seconds ago no longer
        // counts.
        auto count = db.run("SELECT COUNT(*) FROM videos WHERE player = ? AND at > ?",
                            {*uid, ctx.now - 3600});
        if (count[0].integer(0) >= config_.videoLimitPerHour)
            return {false, 0, 0};
        auto me = playerByUid(db, *uid);
        if (!me)
            return {false, 0, 0};
        const std::int64_t gold = protocol::addBounded(me->gold, kVideoGold);
        const std::int64_t blood = protocol::addBounded(me->blood, kVideoBlood);
        setGoldBlood(db, *uid, gold, blood);
        db.run("INSERT INTO videos (player, at) VALUES (?, ?)", {*uid, ctx.now});
        return {true, gold, blood};
    });
    if (!outcome.paid)
        return ctx.refuse("2", "video limit reached");
    if (claimed.size() == 2) {
        // The form lists blood before gold. A figure that is not a number is compared, and logged,
        // as -1.
        ctx.mismatch("blood", parseInt32(claimed[0]).value_or(-1), outcome.blood);
        ctx.mismatch("gold", parseInt32(claimed[1]).value_or(-1), outcome.gold);
    }
    ctx.done();
    return "1";
}

}  // namespace tarn::server
