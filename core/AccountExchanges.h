#pragma once

// The two account exchanges: log in and register. Both answer success with one record whose
// fields are separated by '[': id, tower layout, boss id, gold, a second gold amount, blood, and
// (log in only) a seventh text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ExchangeFrame.h"
#include "platform/base/Http.h"
#include "protocol/Records.h"

namespace tarn {

class DataBase;
struct Settings;

using protocol::AccountRecord;

// The form of the login, in the order sent.
FormFields LoginForm(const Settings& settings, const std::string& name, const std::string& pwd);
// The form of the registration, in the order sent.
FormFields RegisterForm(const Settings& settings, const std::string& name, const std::string& pwd);

// A login record (7 fields) or a registration record (6 fields); fields past those are not
// read. Absent when there are fewer fields or a number is not a 32-bit decimal integer, so that
// a malformed record never reaches the store half-read ("" is no record either).
std::optional<AccountRecord> ParseLoginRecord(std::string_view payload);
std::optional<AccountRecord> ParseRegisterRecord(std::string_view payload);

// Writes an accepted account into the store: the name and password sent, then the record's
// fields in their order; enemyList only from a login.
void StoreLogin(DataBase& store, const std::string& name, const std::string& pwd,
                const AccountRecord& record);
void StoreRegistration(DataBase& store, const std::string& name, const std::string& pwd,
                       const AccountRecord& record);

// The login exchange sent again, quietly, with the name and password the store holds: how the
// client learns the service's own figures after a raid report, instead of reckoning them.
Exchange AccountRefreshExchange(const DataBase& store, const Settings& settings);
// The service's figures from a login record: boss, gold, second gold amount, blood, the seventh
// text, and the layout it holds (meTowerAccepted, which the home city rebuilds from). The name,
// password, uid and the login layout that uploads build on stay as they are.
void StoreAccountFigures(DataBase& store, const AccountRecord& record);

}  // namespace tarn
