#include "core/AccountExchanges.h"

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "platform/base/Settings.h"

namespace tarn {
namespace {

std::optional<AccountRecord> parseAccount(std::string_view payload, std::size_t fieldCount) {
    const auto pieces = SplitText(payload, '[');
    if (pieces.size() < fieldCount) {
        return std::nullopt;
    }
    const auto money = ParseDecimal(pieces[3]);
    const auto moneyUp = ParseDecimal(pieces[4]);
    const auto blood = ParseDecimal(pieces[5]);
    if (!money || !moneyUp || !blood) {
        return std::nullopt;
    }
    AccountRecord record;
    record.uid = pieces[0];
    record.towerInfo = pieces[1];
    record.bossId = pieces[2];
    record.money = *money;
    record.moneyUp = *moneyUp;
    record.blood = *blood;
    if (fieldCount > 6) {
        record.enemyList = pieces[6];
    }
    return record;
}

void storeAccount(DataBase& store, const std::string& name, const std::string& pwd,
                  const AccountRecord& record) {
    store.meName = name;
    store.mePwd = pwd;
    store.meUID = record.uid;
    store.meTowerInfo = record.towerInfo;
    store.meBossID = record.bossId;
    store.meMoney = record.money;
    store.meMoneyUp = record.moneyUp;
    store.meBlood = record.blood;
}

}  // namespace

FormFields LoginForm(const Settings& settings, const std::string& name, const std::string& pwd) {
    return {{"hanyise", settings.clientKey},
            {"JinTai", name},
            {"TaiXi", pwd},
            {"NiuDun", kGameIdentifier}};
}

FormFields RegisterForm(const Settings& settings, const std::string& name, const std::string& pwd) {
    return {{"LiYan", name},
            {"YanXi", pwd},
            {"hanyise", kGameIdentifier},
            {"jintaixi", settings.clientKey}};
}

std::optional<AccountRecord> ParseLoginRecord(std::string_view payload) {
    return parseAccount(payload, 7);
}

std::optional<AccountRecord> ParseRegisterRecord(std::string_view payload) {
    return parseAccount(payload, 6);
}

void StoreLogin(DataBase& store, const std::string& name, const std::string& pwd,
                const AccountRecord& record) {
    storeAccount(store, name, pwd, record);
    store.enemyList = record.enemyList;
}

void StoreRegistration(DataBase& store, const std::string& name, const std::string& pwd,
                       const AccountRecord& record) {
    storeAccount(store, name, pwd, record);
}

Exchange AccountRefreshExchange(const DataBase& store, const Settings& settings) {
    Exchange exchange;
    exchange.endpoint = "GameTieYing";
    exchange.form = LoginForm(settings, store.meName, store.mePwd);
    exchange.refusalCodes = {"2", "10"};
    exchange.wellFormed = [](const std::string& payload) {
        return ParseLoginRecord(payload).has_value();
    };
    return exchange;
}

void StoreAccountFigures(DataBase& store, const AccountRecord& record) {
    store.meTowerAccepted = record.towerInfo;
    store.meBossID = record.bossId;
    store.meMoney = record.money;
    store.meMoneyUp = record.moneyUp;
    store.meBlood = record.blood;
    store.enemyList = record.enemyList;
}

}  // namespace tarn
