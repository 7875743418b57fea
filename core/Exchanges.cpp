#include "core/Exchanges.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DataBase.h"
#include "core/Rounding.h"
#include "platform/base/Settings.h"

namespace tarn {
namespace {

const std::vector<std::string> kRaidReportRefusals = {"10", "6", "7", "9"};

bool isOneOf(const std::string& payload, const std::vector<std::string>& codes) {
    return std::find(codes.begin(), codes.end(), payload) != codes.end();
}

// The records of a list payload: split at every ']', then the first empty piece removed (one
// only), so "a]b]" gives a, b and a lone "]" one empty entry.
std::vector<std::string> listRecords(const std::string& payload) {
    std::vector<std::string> records = SplitText(payload, ']');
    const auto empty = std::find(records.begin(), records.end(), std::string());
    if (empty != records.end()) {
        records.erase(empty);
    }
    return records;
}

std::string joinRecord(std::initializer_list<std::string> fields) {
    std::string record;
    for (const std::string& field : fields) {
        if (&field != fields.begin()) {
            record += '[';
        }
        record += field;
    }
    return record;
}

std::string decimal(std::int32_t value) {
    return std::to_string(value);
}

Exchange makeExchange(std::string_view endpoint, FormFields form,
                      std::vector<std::string> refusalCodes) {
    Exchange exchange;
    exchange.endpoint = std::string(endpoint);
    exchange.form = std::move(form);
    exchange.refusalCodes = std::move(refusalCodes);
    return exchange;
}

Exchange raidReport(std::string_view endpoint, std::string record, const Settings& settings) {
    return makeExchange(endpoint,
                        {{"messi", std::move(record)},
                         {"pike", kGameIdentifier},
                         {"ladi", ""},
                         {"jiqi", settings.clientKey}},
                        kRaidReportRefusals);
}

// The four list fetches that answer records ended by ']'.
ExchangeOutcome applyList(std::vector<std::string>& list, const std::string& payload,
                          bool twoIsRefusal) {
    if (payload == "10" || (twoIsRefusal && payload == "2")) {
        return ExchangeOutcome::Refused;
    }
    if (payload == "2") {
        return ExchangeOutcome::NoRecords;
    }
    list = listRecords(payload);
    return ExchangeOutcome::Accepted;
}

}  // namespace

// ---- List fetches.

Exchange RankListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange("GameLoveHanYiSe",
                        {{"tawani", store.meName},
                         {"yibu", store.mePwd},
                         {"TaiXi", store.meUID},
                         {"NiuDun", settings.clientKey}},
                        {"10", "2"});
}

ExchangeOutcome ApplyRankList(DataBase& store, const std::string& payload) {
    return applyList(store.arrRank, payload, false);
}

Exchange BrotherListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange("GameACMiLan",
                        {{"tawani", store.meName},
                         {"yibu", store.mePwd},
                         {"TaiXi", store.meUID},
                         {"NiuDun", settings.clientKey}},
                        {"10", "2"});
}

ExchangeOutcome ApplyBrotherList(DataBase& store, const std::string& payload) {
    return applyList(store.arrBrother, payload, false);
}

Exchange EnemyListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange("GameKaiMeiRui",
                        {{"hanyise", store.meName},
                         {"JinTai", store.mePwd},
                         {"TaiXi", ""},
                         {"NiuDun", settings.clientKey}},
                        {"10", "2"});
}

ExchangeOutcome ApplyEnemyList(DataBase& store, const std::string& payload) {
    return applyList(store.arrEnemyList, payload, true);
}

Exchange MyBossExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(
        "GameKaiTaLiYa",
        {{"TaiXi", store.meName}, {"NiuDun", store.mePwd}, {"Xinxilan", settings.clientKey}},
        {"10", "2"});
}

ExchangeOutcome ApplyMyBoss(DataBase& store, const std::string& payload) {
    if (payload == "10") {
        return ExchangeOutcome::Refused;
    }
    if (payload == "2") {
        return ExchangeOutcome::NoRecords;
    }
    store.arrMyBoss = SplitText(payload, '[');
    return ExchangeOutcome::Accepted;
}

Exchange EverBossListExchange(const DataBase& store, const Settings& settings) {
    return makeExchange(
        "GameBasaLong",
        {{"hantaqi", store.meName}, {"lanpa", store.mePwd}, {"liyanxi", settings.clientKey}},
        {"10", "2"});
}

ExchangeOutcome ApplyEverBossList(DataBase& store, const std::string& payload) {
    return applyList(store.arrEverFour, payload, false);
}

// ---- Money from brothers.

std::string BrotherMoneyRecord(const DataBase& store) {
    return joinRecord({store.meUID, store.meBossID, decimal(store.meMoney)});
}

Exchange BrotherMoneyExchange(const DataBase& store, const Settings& settings,
                              const std::string& strTaixi) {
    return makeExchange("GameBaiRen",
                        {{"tawani", store.meName},
                         {"yibu", store.mePwd},
                         {"TaiXi", strTaixi},
                         {"NiuDun", settings.clientKey}},
                        {"10", "2", "3"});
}

BrotherMoney ApplyBrotherMoney(DataBase& store, const std::string& payload) {
    BrotherMoney result;
    if (payload == "10" || payload == "2") {
        result.outcome = ExchangeOutcome::Refused;
        return result;
    }
    if (payload == "3") {
        result.outcome = ExchangeOutcome::NoRecords;
        return result;
    }
    const std::vector<std::string> amounts = SplitText(payload, ':');
    if (amounts.size() < 2) {
        return result;  // Malformed
    }
    const auto first = ParseDecimal(amounts[0]);
    const auto second = ParseDecimal(amounts[1]);
    if (!first || !second) {
        return result;  // Malformed
    }
    result.outcome = ExchangeOutcome::Accepted;
    result.first = amounts[0];
    result.second = amounts[1];
    result.firstAmount = *first;
    result.secondAmount = *second;
    store.meMoney = AddWrapping(store.meMoney, *second);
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
    return store.meTowerInfo + PlacedTowerRecords(store);
}

Exchange TowerUploadExchange(const DataBase& store, const Settings& settings,
                             const std::string& strTower) {
    return makeExchange("GameHanYiSe",
                        {{"Basa", strTower},
                         {"zhale", decimal(store.meMoney)},
                         {"hanyise", store.meName},
                         {"jintaixi", store.mePwd},
                         {"hanjiang", settings.clientKey}},
                        {"10"});
}

ExchangeOutcome ApplyTowerUpload(DataBase& store, const std::string& strTower,
                                 const std::string& payload) {
    if (payload == "10") {
        return ExchangeOutcome::Refused;
    }
    // Each upload is the login layout followed by every tower placed since, so of two replies
    // that arrive out of order the longer layout is the later one.
    if (strTower.size() >= store.meTowerAccepted.size()) {
        store.meTowerAccepted = strTower;
    }
    return ExchangeOutcome::Accepted;
}

const std::string& HomeTowerLayout(const DataBase& store) {
    return store.meTowerAccepted.empty() ? store.meTowerInfo : store.meTowerAccepted;
}

// ---- Asking to raid a player.

namespace {

// A grant: exactly four '['-separated fields, the amounts decimal 32-bit integers.
struct FightGrant {
    std::string name;
    std::string towers;
    std::int32_t money = 0;
    std::int32_t blood = 0;
};

std::optional<FightGrant> readFightGrant(const std::string& payload) {
    std::vector<std::string> fields = SplitText(payload, '[');
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const auto money = ParseDecimal(fields[2]);
    const auto blood = ParseDecimal(fields[3]);
    if (!money || !blood) {
        return std::nullopt;
    }
    return FightGrant{std::move(fields[0]), std::move(fields[1]), *money, *blood};
}

}  // namespace

Exchange FightExchange(const DataBase& store, const Settings& settings, const std::string& strID) {
    Exchange exchange = makeExchange("GameEarnMoney",
                                     {{"Horse", store.meName},
                                      {"AoMeng", store.mePwd},
                                      {"TaiXi", strID},
                                      {"NiuDun", settings.clientKey}},
                                     {"10", "2"});
    exchange.wellFormed = [](const std::string& payload) {
        return readFightGrant(payload).has_value();
    };
    return exchange;
}

ExchangeOutcome ApplyFightGrant(DataBase& store, const std::string& strID,
                                const std::string& payload) {
    if (payload == "10" || payload == "2") {
        return ExchangeOutcome::Refused;
    }
    std::optional<FightGrant> grant = readFightGrant(payload);
    if (!grant) {
        return ExchangeOutcome::Ignored;
    }
    store.eyUID = strID;
    store.eyName = std::move(grant->name);
    store.eyTowerInfo = std::move(grant->towers);
    store.eyMoney = grant->money;
    store.eyMoneyTemp = grant->money;
    store.eyBlood = grant->blood;
    return ExchangeOutcome::Accepted;
}

// ---- Raid reports.

std::string DefeatRecord(const DataBase& store) {
    return joinRecord({store.meName, store.mePwd, decimal(store.meMoney), decimal(store.meBlood),
                       store.eyUID, decimal(store.intBlood), decimal(store.intEarnGold),
                       store.meUID});
}

std::string EarlyLeaveRecord(const DataBase& store) {
    return joinRecord({store.meName, store.mePwd, decimal(store.meMoney),
                       decimal(SubtractWrapping(store.meBlood, store.intBlood)), store.eyUID,
                       decimal(store.intBlood), decimal(store.intEarnGold), store.meUID});
}

std::string WonRecord(const DataBase& store) {
    return joinRecord({store.meName, store.mePwd, decimal(store.meMoney), decimal(store.meBlood),
                       store.eyUID, decimal(store.intBlood), decimal(store.intEarnGold),
                       store.meUID, store.meBossID});
}

LeaveCharge LeaveChargeOf(const DataBase& store) {
    LeaveCharge charge;
    if (store.meMoney <= 0) {
        charge.gold = 200;
    } else {
        const double share = static_cast<double>(store.meMoney) * 0.3;
        charge.gold = std::max(store.intEarnGold, RoundHalfEven(share));
    }
    charge.blood = store.meBlood < 6 ? 2 : std::max(store.intBlood, 5);
    return charge;
}

Exchange DefeatReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport("GameLiYanxi", DefeatRecord(store), settings);
}

ExchangeOutcome ApplyDefeatReport(DataBase& store, const std::string& payload) {
    if (isOneOf(payload, kRaidReportRefusals)) {
        return ExchangeOutcome::Refused;
    }
    const std::int32_t left = SubtractWrapping(store.meMoney, store.intEarnGold);
    store.meMoney = left < 0 ? 0 : left;
    return ExchangeOutcome::Accepted;
}

Exchange EarlyLeaveReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport("GameLiYanxi", EarlyLeaveRecord(store), settings);
}

ExchangeOutcome ApplyEarlyLeaveReport(DataBase& store, const std::string& payload) {
    if (isOneOf(payload, kRaidReportRefusals)) {
        return ExchangeOutcome::Refused;
    }
    store.meBlood = SubtractWrapping(store.meBlood, store.intBlood);
    store.meMoney = SubtractWrapping(store.meMoney, store.intEarnGold);
    return ExchangeOutcome::Accepted;
}

Exchange WonReportExchange(const DataBase& store, const Settings& settings) {
    return raidReport("GameHanTaiLunTai", WonRecord(store), settings);
}

ExchangeOutcome ApplyWonReport(DataBase& store, const std::string& payload) {
    if (isOneOf(payload, kRaidReportRefusals)) {
        return ExchangeOutcome::Refused;
    }
    if (store.meBossID.empty()) {
        store.meMoney = AddWrapping(store.meMoney, store.intEarnGold);
    } else {
        // The boss takes its share; the product is a single-precision one, as the game has it.
        const float kept = static_cast<float>(store.intEarnGold) * 0.7f;
        store.meMoney = AddWrapping(store.meMoney, RoundHalfEven(kept));
    }
    // Every blood unit spent in the raid comes back twice.
    store.meBlood = AddWrapping(store.meBlood, AddWrapping(store.intBlood, store.intBlood));
    return ExchangeOutcome::Accepted;
}

// ---- Written message.

Exchange MessageExchange(const DataBase& store, const Settings& settings, MessageKind kind,
                         const std::string& strMessage) {
    const bool fromBossScreen = kind == MessageKind::BrotherWord;
    return makeExchange("GameLuoBen",
                        {{"hawei", fromBossScreen ? store.meUID : store.eyUID},
                         {"meixi", strMessage},
                         {"jiekexun", store.meName},
                         {"maidang", store.mePwd},
                         {"fengyun", settings.clientKey},
                         {"fengyan", fromBossScreen ? "brotherword" : "bossword"}},
                        {"10", "5"});
}

ExchangeOutcome ApplyMessageUpload(const std::string& payload) {
    return payload == "10" || payload == "5" ? ExchangeOutcome::Refused : ExchangeOutcome::Accepted;
}

// ---- Rewarded video.

Exchange RewardedVideoExchange(const DataBase& store, const Settings& settings) {
    return makeExchange("GameSufeiMasuo",
                        {{"lanpade", store.meName},
                         {"fabu", store.mePwd},
                         {"TaiXi", joinRecord({decimal(store.meBlood), decimal(store.meMoney)})},
                         {"NiuDun", settings.clientKey}},
                        {});
}

}  // namespace tarn
