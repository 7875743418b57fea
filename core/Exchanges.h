#pragma once

// The game server's twelve endpoints besides the two account exchanges: for each, the exchange
// to send (endpoint, form, refusal codes; see ExchangeFrame.h) and what its payload does to the
// player data store. The screens run them from their own step routines and show their own
// messages:
//
//   Routine MangeCanvas::GetRank() {
//       DataBase& store = DataBase::GetInstance();
//       Exchange exchange = RankListExchange(store, engine().settings());
//       exchange.failed = [this](const HttpReply& reply) { ... };
//       exchange.refused = exchange.accepted = [this, &store](const std::string& payload) {
//           switch (ApplyRankList(store, payload)) { ... }
//       };
//       co_await RunExchange(engine(), std::move(exchange));
//   }
//
// Each Exchange carries every code after which the store stays as it is (the endpoint's errors
// and its "nothing there" code), and each Apply function tells them apart again, so a screen can
// hand both the refused and the accepted payload to the one Apply function.
//
// Form values are read from the store when the exchange is built, which is when it is sent.
//
// A success payload that is not what the endpoint expects (fewer fields than are read, a field
// that should be a decimal 32-bit integer and is not) leaves the store exactly as it was: the
// Apply functions parse into locals and assign only once the whole payload has been read.

#include <cstdint>
#include <string>

#include "core/ExchangeFrame.h"
#include "protocol/Rules.h"

namespace tarn {

class DataBase;
struct Settings;

// What a payload came to.
enum class ExchangeOutcome : std::uint8_t {
    Accepted,   // success: the store holds what the endpoint stores (possibly nothing)
    Refused,    // one of the endpoint's error codes (the payload); the store is unchanged
    NoRecords,  // the endpoint's "nothing there" code; the store is unchanged
    Ignored,    // a raid grant of another shape than four fields with decimal amounts: nothing is
                // stored and nothing happens
    Malformed,  // brother money that is not two decimal integers joined by ':': nothing is
                // stored, so the gold is not credited and the collection may be asked again
};

// ---- List fetches. A list payload is records each ended by ']'. The new list replaces the held
// one, less its first empty piece (normally the one after the last ']', so a lone "]" leaves one
// empty entry and "" an empty list).

// RankList. "10" Refused; "2" NoRecords (no rank list); else arrRank := the records.
Exchange RankListExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyRankList(DataBase& store, const std::string& payload);

// BrotherList. "10" Refused; "2" NoRecords (no brothers); else arrBrother := the records.
Exchange BrotherListExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyBrotherList(DataBase& store, const std::string& payload);

// EnemyList. "10" and "2" Refused (no empty outcome); else arrEnemyList := the records.
Exchange EnemyListExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyEnemyList(DataBase& store, const std::string& payload);

// MyBoss. "10" Refused; "2" NoRecords (no boss); else arrMyBoss := the payload's
// '['-separated fields, nothing removed ("" gives one empty field).
Exchange MyBossExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyMyBoss(DataBase& store, const std::string& payload);

// EverBossList. "10" Refused; "2" NoRecords (empty list); else arrEverFour := the records.
Exchange EverBossListExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyEverBossList(DataBase& store, const std::string& payload);

// ---- BrotherMoney: money gathered from brothers.

// The request record meUID[meBossID[meMoney (two adjacent '[' when the player has no boss).
std::string BrotherMoneyRecord(const DataBase& store);
Exchange BrotherMoneyExchange(const DataBase& store, const Settings& settings,
                              const std::string& strTaixi);
struct BrotherMoney {
    ExchangeOutcome outcome = ExchangeOutcome::Malformed;
    // When Accepted: the two amounts as received (the summary writes them so) and as numbers.
    std::string first;
    std::string second;
    std::int32_t firstAmount = 0;
    std::int32_t secondAmount = 0;
};
// "10" and "2" Refused; "3" NoRecords (nothing to collect); first:second, two decimal integers
// (further ':' pieces are not read): meMoney += second, isGetBrother := true, Accepted. Any
// other payload Malformed.
BrotherMoney ApplyBrotherMoney(DataBase& store, const std::string& payload);

// ---- LayoutUpload: tower layout upload.

// The towers placed since the process started: the non-empty entries of arrayList joined in
// order. Empty when none was placed, and then nothing is uploaded.
std::string PlacedTowerRecords(const DataBase& store);
// The layout an upload sends: the one received at login, then every tower placed since.
std::string TowerLayoutToUpload(const DataBase& store);
Exchange TowerUploadExchange(const DataBase& store, const Settings& settings,
                             const std::string& strTower);
// "10" Refused; anything else Accepted. Nothing is stored either way.
ExchangeOutcome ApplyTowerUpload(const std::string& payload);

// ---- RaidGrant: asking to raid the player with uid strID.

Exchange FightExchange(const DataBase& store, const Settings& settings, const std::string& strID);
// "10" and "2" Refused. Exactly four '['-separated fields with decimal amounts: eyUID := strID,
// eyName, eyTowerInfo, eyMoney and eyMoneyTemp, eyBlood := the fields; Accepted, and the screen
// loads the raid. Anything else Ignored.
ExchangeOutcome ApplyFightGrant(DataBase& store, const std::string& strID,
                                const std::string& payload);

// ---- Raid reports, in the report's record field: fields joined with '[', none at the end.

// meName[mePwd[meMoney[meBlood[eyUID[intBlood[intEarnGold[meUID
std::string DefeatRecord(const DataBase& store);
// meName[mePwd[meMoney[meBlood−intBlood[eyUID[intBlood[intEarnGold[meUID, the leave charge
// already written into intEarnGold and intBlood.
std::string EarlyLeaveRecord(const DataBase& store);
// meName[mePwd[meMoney[meBlood[eyUID[intBlood[intEarnGold[meUID[meBossID
std::string WonRecord(const DataBase& store);

// The charge for leaving a raid still under way, from the store as it stands: gold 200 with no
// gold, else max(intEarnGold, meMoney × 0.3 rounded); blood 2 with fewer than 6, else
// max(intBlood, 5).
using LeaveCharge = protocol::LeaveCharge;
LeaveCharge LeaveChargeOf(const DataBase& store);

// LossReport, defeat. "10", "6", "7", "9" Refused; else Accepted and meMoney -= intEarnGold,
// not below 0.
Exchange DefeatReportExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyDefeatReport(DataBase& store, const std::string& payload);

// LossReport, early leave. "10", "6", "7", "9" Refused; else Accepted, meBlood -= intBlood and
// meMoney -= intEarnGold (no lower bound).
Exchange EarlyLeaveReportExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyEarlyLeaveReport(DataBase& store, const std::string& payload);

// WinReport. "10", "6", "7", "9" Refused; else Accepted: meMoney += intEarnGold without a
// boss, or intEarnGold × 0.7 (single precision, ties to even) with one; meBlood += 2 × intBlood.
Exchange WonReportExchange(const DataBase& store, const Settings& settings);
ExchangeOutcome ApplyWonReport(DataBase& store, const std::string& payload);

// ---- Message: a written message.

enum class MessageKind : std::uint8_t {
    BrotherWord,  // from the boss screen: recipient meUID, kind "brotherword"
    BossWord,     // from the raid screen: recipient eyUID (the raided player), kind "bossword"
};
Exchange MessageExchange(const DataBase& store, const Settings& settings, MessageKind kind,
                         const std::string& strMessage);
// "10" and "5" Refused; anything else Accepted. Nothing is stored.
ExchangeOutcome ApplyMessageUpload(const std::string& payload);

// ---- RewardedVideo: the totals after a rewarded video's grant, meBlood[meMoney. No refusal
// codes: the reply is not looked at.
Exchange RewardedVideoExchange(const DataBase& store, const Settings& settings);

}  // namespace tarn
