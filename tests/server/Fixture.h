/*
 * Base class for tests that run once per Backend value. reg returns an Account, which the later
 * helpers take to name the raider or the target, so registration comes first in a test. Helpers
 * either send a request to the server or query its database directly; both need SetUp to have run,
 * as server_ and database_ are empty until then.
 */
#pragma once
// A fresh database and a tarn-server on it for each test, on SQLite or on PostgreSQL.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Db.h"
#include "Harness.h"

namespace tarn::test {

enum class Backend { Sqlite, Postgres };

// Goes out with registration, grant, win and lose, though the form field that carries it differs
// between endpoints.
inline const std::string kKey = "TarnClientKey1";

// uid stays text because requests send it as it is; the SQL helpers convert it with std::stoll,
// which throws if it does not start with a number.
struct Account {
    std::string name, password, uid;
};

class ServiceTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string newDatabase();
    void restart(std::vector<std::string> extra = {});
    static std::vector<std::string> defaultArgs();

    // Unlike call, this does not expect a 200 status and returns the full Reply, so it suits
    // requests that should be refused.
    Reply post(const std::string& endpoint, const Fields& fields) const {
        return server_->post(endpoint, fields);
    }
    // The payload of a request that must get a 200 reply.
    std::string call(const std::string& endpoint, const Fields& fields) const;

    Account reg(const std::string& name, const std::string& password = "secret1");
    std::string grant(const Account& raider, const Account& target);
    std::string win(const Account& raider, const Account& target, int earned, int used,
                    const std::string& money = "0", const std::string& blood = "0",
                    const std::string& boss = "");
    std::string lose(const Account& raider, const Account& target, int bloodLeft, int bloodFigure,
                     int goldFigure, const std::string& money = "0");

    server::Rows sql(const std::string& statement, const std::vector<server::Param>& params = {});
    std::int64_t number(const std::string& statement,
                        const std::vector<server::Param>& params = {});
    std::int64_t gold(const Account& a) {
        return number("SELECT gold FROM players WHERE uid = ?", {std::stoll(a.uid)});
    }
    std::int64_t blood(const Account& a) {
        return number("SELECT blood FROM players WHERE uid = ?", {std::stoll(a.uid)});
    }
    void setGold(const Account& a, std::int64_t value);
    std::int64_t totalGold() { return number("SELECT SUM(gold) FROM players"); }

    // Members are destroyed in reverse order, so the directory with the SQLite files outlasts the
    // server and the pool that use them.
    TempDir dir_;
    std::string database_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<server::Pool> pool_;
    int databases_ = 0;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

}  // namespace tarn::test
