#pragma once

// The two account exchanges: log in and register. Both answer success with one record whose
// fields are separated by '[': id, tower layout, boss id, gold, a second gold amount, blood, and
// (log in only) a seventh text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// a malformed record never reaches the store half-read.
std::optional<AccountRecord> ParseLoginRecord(std::string_view payload);
std::optional<AccountRecord> ParseRegisterRecord(std::string_view payload);

// Writes an accepted account into the store: the name and password sent, then the record's
// fields in their order; enemyList only from a login.
void StoreLogin(DataBase& store, const std::string& name, const std::string& pwd,
                const AccountRecord& record);
void StoreRegistration(DataBase& store, const std::string& name, const std::string& pwd,
                       const AccountRecord& record);

}  // namespace tarn
