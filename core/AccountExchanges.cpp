/*
 * Builds the login and registration forms, reads the reply records and copies an accepted record
 * into the player data store. Storing checks nothing, so a caller parses first and stores only
 * when a record came back. Fields common to both records are written by one helper.
 */
#include "core/AccountExchanges.h"

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "platform/base/Settings.h"
#include "protocol/Endpoints.h"

namespace tarn {
namespace {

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
    // The client key comes first here and last in RegisterForm. The list carries no field names,
    // so position alone tells the values apart.
    return protocol::formOf(protocol::Endpoint::Login,
                            {settings.clientKey, name, pwd, std::string(protocol::kGameId)});
}

FormFields RegisterForm(const Settings& settings, const std::string& name, const std::string& pwd) {
    return protocol::formOf(protocol::Endpoint::Register,
                            {name, pwd, std::string(protocol::kGameId), settings.clientKey});
}

std::optional<AccountRecord> ParseLoginRecord(std::string_view payload) {
    return protocol::decodeLoginRecord(payload);
}

std::optional<AccountRecord> ParseRegisterRecord(std::string_view payload) {
    return protocol::decodeRegistrationRecord(payload);
}

void StoreLogin(DataBase& store, const std::string& name, const std::string& pwd,
                const AccountRecord& record) {
    storeAccount(store, name, pwd, record);
    store.enemyList = record.enemyList;
}

void StoreRegistration(DataBase& store, const std::string& name, const std::string& pwd,
                       const AccountRecord& record) {
    // The store's enemyList is left as it was, because a registration record brings none.
    storeAccount(store, name, pwd, record);
}

}  // namespace tarn
