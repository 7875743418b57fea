/*
 * Turns the player data store into forms for the game server's endpoints, and turns payloads back
 * into changes of that store. A builder reads the store and settings into form values; once the
 * reply is in, the matching apply function tests the payload against the endpoint's codes and
 * reads it as data only when none fits. Nothing here sends or waits: the caller runs the exchange
 * and hands the payload on. The raid apply functions read the raid's figures from the store again,
 * so these must still be the ones that were encoded into the report.
 */
#include "core/Exchanges.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DataBase.h"
#include "core/Rounding.h"
#include "platform/base/Settings.h"
#include "protocol/Endpoints.h"
#include "protocol/Records.h"
#include "protocol/Rules.h"

namespace tarn {
namespace {

using protocol::decimal;
using protocol::Endpoint;
using protocol::listRecords;

// The whole payload has to equal a code, so with "10" in the table "10" is a refusal and "10[5" is
// not. The raid reports use this table lookup; the other apply functions compare with literals.
bool isRefusal(Endpoint endpoint, const std::string& payload) {
    const auto codes = protocol::info(endpoint).refusals;
    return std::find(codes.begin(), codes.end(), payload) != codes.end();
}

// The endpoint's exchange: its form from `values`, one per key in the order the endpoint's
// table sends them, and its refusal codes.
Exchange makeExchange(Endpoint endpoint, std::initializer_list<std::string> values) {
    Exchange exchange;
    exchange.endpoint = std::string(protocol::wireName(endpoint));
    // Values meet their keys by position alone: a caller that swaps two strings still compiles but
    // sends each under the other's key.
    exchange.form = protocol::formOf(endpoint, values);
    exchange.refusalCodes = protocol::refusalCodes(endpoint);
    return exchange;
}

// Both raid reports: the record, the game identifier, an empty field, the client key.
Exchange raidReport(Endpoint endpoint, std::string record, const Settings& settings) {
    // The empty third value holds the place of its key; without it the client key would move up
    // one position.
    return makeExchange(
        endpoint, {std::move(record), std::string(protocol::kGameId), "", settings.clientKey});
}

// The four list fetches that answer records ended by ']'.
ExchangeOutcome applyList(std::vector<std::string>& list, const std::string& payload,
                          bool twoIsRefusal) {
    // Codes are ruled out before the payload is read as records, otherwise a bare code would
    // replace the held list. The flag decides only what "2" means: an error, or an answer with
    // nothing in it.
    if (payload == "10" || (twoIsRefusal && payload == "2")) {
        return ExchangeOutcome::Refused;
    }
    if (payload == "2") {
        return ExchangeOutcome::NoRecords;
    }
    // The held list is replaced and not merged, so entries missing from the new payload are gone
    // afterwards.
    list = listRecords(payload);
    return ExchangeOutcome::Accepted;
}

}  // namespace

// ---- List fetches.

Exchange RankListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(Endpoint::RankList,
                        {store.meName, store.mePwd, store.meUID, settings.clientKey});
}

ExchangeOutcome ApplyRankList(DataBase& store, const std::string& payload) {
    return applyList(store.arrRank, payload, false);
}

Exchange BrotherListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(Endpoint::BrotherList,
                        {store.meName, store.mePwd, store.meUID, settings.clientKey});
}

ExchangeOutcome ApplyBrotherList(DataBase& store, const std::string& payload) {
    return applyList(store.arrBrother, payload, false);
}

Exchange EnemyListExchange(const DataBase& store, const Settings& settings) {
    // The third value goes out empty here, where the rank and brother lists send meUID.
    return makeExchange(Endpoint::EnemyList, {store.meName, store.mePwd, "", settings.clientKey});
}

ExchangeOutcome ApplyEnemyList(DataBase& store, const std::string& payload) {
    // With true, "2" comes back as Refused, so this fetch never reports NoRecords.
    return applyList(store.arrEnemyList, payload, true);
}

Exchange MyBossExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(Endpoint::MyBoss, {store.meName, store.mePwd, settings.clientKey});
}

ExchangeOutcome ApplyMyBoss(DataBase& store, const std::string& payload) {
    // The codes are tested here and not through applyList, because a success payload is one record
    // cut into fields, not a list of records.
    if (payload == "10") {
        return ExchangeOutcome::Refused;
    }
    if (payload == "2") {
        return ExchangeOutcome::NoRecords;
    }
    store.arrMyBoss = protocol::split(payload, protocol::kFieldSeparator);
    return ExchangeOutcome::Accepted;
}

Exchange EverBossListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(Endpoint::EverBossList, {store.meName, store.mePwd, settings.clientKey});
}

ExchangeOutcome ApplyEverBossList(DataBase& store, const std::string& payload) {
    return applyList(store.arrEverFour, payload, false);
}

// ---- Money from brothers.

std::string BrotherMoneyRecord(const DataBase& store) {
    // With meUID "7", no boss and meMoney 150 the record is 7[[150: the empty boss field stays, so
    // the money remains third.
    return protocol::encodeCollectionRecord({store.meUID, store.meBossID, decimal(store.meMoney)});
}

Exchange BrotherMoneyExchange(const DataBase& store, const Settings& settings,
                              const std::string& strTaixi) {
    return makeExchange(Endpoint::BrotherMoney,
                        {store.meName, store.mePwd, strTaixi, settings.clientKey});
}

BrotherMoney ApplyBrotherMoney(DataBase& store, const std::string& payload) {
    BrotherMoney result;
    // The codes differ from those of the list fetches: "2" is an error here, and "3" is the answer
    // for nothing to collect.
    if (payload == "10" || payload == "2") {
        result.outcome = ExchangeOutcome::Refused;
        return result;
    }
    if (payload == "3") {
        result.outcome = ExchangeOutcome::NoRecords;
        return result;
    }
    // No code matched, so the payload must be two amounts. If it is not, the result goes back as
    // it was constructed, with Malformed as its default outcome and the store untouched.
    auto amounts = protocol::decodeTwoAmounts(payload);
    if (!amounts) {
        return result;  // Malformed
    }
    result.outcome = ExchangeOutcome::Accepted;
    result.first = std::move(amounts->firstText);
    result.second = std::move(amounts->secondText);
    result.firstAmount = amounts->first;
    result.secondAmount = amounts->second;
    // Only the second amount is credited: "40:25" with meMoney 100 gives 125, while the 40 is just
    // handed back to the caller.
    store.meMoney = AddWrapping(store.meMoney, amounts->second);
    store.isGetBrother = true;
    return result;
}

// ---- Tower layout upload.

std::string PlacedTowerRecords(const DataBase& store) {
    std::string joined;
    for (const std::string& record : store.arrayList) {
        joined += record;  // each record ends with its own ']'
    }
    return joined;
}

std::string TowerLayoutToUpload(const DataBase& store) {
    // The two parts are joined without a separator, so meTowerInfo must be empty or end with its
    // own ']'; otherwise its last record would run into the first placed one.
    return store.meTowerInfo + PlacedTowerRecords(store);
}

Exchange TowerUploadExchange(const DataBase& store, const Settings& settings,
                             const std::string& strTower) {
    // Layout and money come before the name and password in this form, unlike in most of the
    // others.
    return makeExchange(Endpoint::LayoutUpload, {strTower, decimal(store.meMoney), store.meName,
                                                 store.mePwd, settings.clientKey});
}

ExchangeOutcome ApplyTowerUpload(const std::string& payload) {
    // Only "10" is told apart, so an empty payload also counts as accepted.
    return payload == "10" ? ExchangeOutcome::Refused : ExchangeOutcome::Accepted;
}

// ---- Asking to raid a player.

Exchange FightExchange(const DataBase& store, const Settings& settings, const std::string& strID) {
    return makeExchange(Endpoint::RaidGrant,
                        {store.meName, store.mePwd, strID, settings.clientKey});
}

ExchangeOutcome ApplyFightGrant(DataBase& store, const std::string& strID,
                                const std::string& payload) {
    if (payload == "10" || payload == "2") {
        return ExchangeOutcome::Refused;
    }
    auto grant = protocol::decodeGrantRecord(payload);
    if (!grant) {
        return ExchangeOutcome::Ignored;
    }
    // The uid comes from the argument, as the decoded grant has none. strID must therefore be the
    // one the request was built with, or the raid's result would be reported against another
    // player.
    store.eyUID = strID;
    store.eyName = std::move(grant->name);
    store.eyTowerInfo = std::move(grant->towerInfo);
    store.eyMoney = grant->gold;
    // Both money fields start from the same gold figure.
    store.eyMoneyTemp = grant->gold;
    store.eyBlood = grant->blood;
    return ExchangeOutcome::Accepted;
}

// ---- Raid reports.

std::string DefeatRecord(const DataBase& store) {
    // std::nullopt leaves the boss field out altogether, which is not the same as the empty string
    // WonRecord passes for a player without a boss.
    return protocol::encodeReportRecord(
        {store.meName, store.mePwd, decimal(store.meMoney), decimal(store.meBlood), store.eyUID,
         decimal(store.intBlood), decimal(store.intEarnGold), store.meUID, std::nullopt});
}

std::string EarlyLeaveRecord(const DataBase& store) {
    // Blood is sent with the charge already taken off, money without it: meBlood 20, intBlood 5,
    // meMoney 300 and intEarnGold 90 send blood 15 and money 300.
    return protocol::encodeReportRecord({store.meName, store.mePwd, decimal(store.meMoney),
                                         decimal(SubtractWrapping(store.meBlood, store.intBlood)),
                                         store.eyUID, decimal(store.intBlood),
                                         decimal(store.intEarnGold), store.meUID, std::nullopt});
}

std::string WonRecord(const DataBase& store) {
    return protocol::encodeReportRecord(
        {store.meName, store.mePwd, decimal(store.meMoney), decimal(store.meBlood), store.eyUID,
         decimal(store.intBlood), decimal(store.intEarnGold), store.meUID, store.meBossID});
}

LeaveCharge LeaveChargeOf(const DataBase& store) {
    // This only computes. The caller has to write the charge into intEarnGold and intBlood before
    // EarlyLeaveRecord is called. With meMoney 1000, intEarnGold 120, meBlood 10 and intBlood 3
    // the charge is 300 gold and 5 blood.
    return protocol::leaveCharge(store.meMoney, store.meBlood, store.intEarnGold, store.intBlood);
}

Exchange DefeatReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport(Endpoint::LossReport, DefeatRecord(store), settings);
}

ExchangeOutcome ApplyDefeatReport(DataBase& store, const std::string& payload) {
    if (isRefusal(Endpoint::LossReport, payload)) {
        return ExchangeOutcome::Refused;
    }
    // A loss larger than the purse empties it: 100 less 130 gives -30, stored as 0. Blood is not
    // changed on this path.
    const std::int32_t left = SubtractWrapping(store.meMoney, store.intEarnGold);
    store.meMoney = left < 0 ? 0 : left;
    return ExchangeOutcome::Accepted;
}

Exchange EarlyLeaveReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport(Endpoint::LossReport, EarlyLeaveRecord(store), settings);
}

ExchangeOutcome ApplyEarlyLeaveReport(DataBase& store, const std::string& payload) {
    if (isRefusal(Endpoint::LossReport, payload)) {
        return ExchangeOutcome::Refused;
    }
    // This gives the same blood total that EarlyLeaveRecord sent, as long as neither figure
    // changed while the reply was awaited.
    store.meBlood = SubtractWrapping(store.meBlood, store.intBlood);
    store.meMoney = SubtractWrapping(store.meMoney, store.intEarnGold);
    return ExchangeOutcome::Accepted;
}

Exchange WonReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport(Endpoint::WinReport, WonRecord(store), settings);
}

ExchangeOutcome ApplyWonReport(DataBase& store, const std::string& payload) {
    if (isRefusal(Endpoint::WinReport, payload)) {
        return ExchangeOutcome::Refused;
    }
    // A player with a boss keeps only the raider's share: 100 earned gold adds 70, against the
    // full 100 without a boss.
    if (store.meBossID.empty()) {
        store.meMoney = AddWrapping(store.meMoney, store.intEarnGold);
    } else {
        store.meMoney = AddWrapping(store.meMoney, protocol::raiderShare(store.intEarnGold));
    }
    // Every blood unit spent in the raid comes back twice.
    store.meBlood = AddWrapping(store.meBlood, AddWrapping(store.intBlood, store.intBlood));
    return ExchangeOutcome::Accepted;
}

// ---- Written message.

Exchange MessageExchange(const DataBase& store, const Settings& settings, MessageKind kind,
                         const std::string& strMessage) {
    // One flag picks both the recipient and the kind word, so the two cannot disagree. For a
    // message from the raid screen eyUID must still name the raided player.
    const bool fromBossScreen = kind == MessageKind::BrotherWord;
    using Words = protocol::form::Message;
    return makeExchange(
        Endpoint::Message,
        {fromBossScreen ? store.meUID : store.eyUID, strMessage, store.meName, store.mePwd,
         settings.clientKey, std::string(fromBossScreen ? Words::brotherWord : Words::bossWord)});
}

ExchangeOutcome ApplyMessageUpload(const std::string& payload) {
    return payload == "10" || payload == "5" ? ExchangeOutcome::Refused : ExchangeOutcome::Accepted;
}

// ---- Rewarded video.

Exchange RewardedVideoExchange(const DataBase& store, const Settings& settings) {
    // Blood comes before money here, the reverse of the raid reports. Only totals are sent, so the
    // grant must be in the store before the exchange is built.
    return makeExchange(Endpoint::RewardedVideo,
                        {store.meName, store.mePwd,
                         protocol::joinFields({decimal(store.meBlood), decimal(store.meMoney)}),
                         settings.clientKey});
}

}  // namespace tarn
