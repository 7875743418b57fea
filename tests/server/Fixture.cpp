/*
 * Gives each parameterised test its own database and server process, drives the server with form
 * posts and looks at the outcome through direct SQL. SetUp picks the database and starts the
 * server; the game helpers build their fields, send them through call and, apart from reg, hand
 * back the bare payload. sql and number reach the same database without going through the server.
 * database_ ties both routes together and stays the same across restart, so a restarted server is
 * given the data of the one before.
 */
#include "Fixture.h"

namespace tarn::test {

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::vector<std::string> ServiceTest::defaultArgs() {
    return {"--video-limit", "3", "--log-level", "info"};
}

std::string ServiceTest::newDatabase() {
    if (GetParam() == Backend::Postgres)
        return Postgres::instance().newDatabase();
    // The counter keeps SQLite files within one test apart: tarn-0.db, then tarn-1.db.
    return dir_.file("tarn-" + std::to_string(databases_++) + ".db");
}

void ServiceTest::SetUp() {
    database_ = newDatabase();
    server_ = std::make_unique<ServerProcess>(database_, defaultArgs());
}

void ServiceTest::TearDown() {
    // server_ is null here if starting it threw in SetUp or restart. The log has to be read before
    // server_ is reset below.
    if (server_ && HasFailure())
        std::cerr << "--- server log ---\n" << server_->log();
    pool_.reset();
    server_.reset();
}

void ServiceTest::restart(std::vector<std::string> extra) {
    // Destroying the old process waits for it to exit, so two servers never run on the database at
    // once.
    server_.reset();
    auto args = defaultArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(database_, args);
}

std::string ServiceTest::call(const std::string& endpoint, const Fields& fields) const {
    const Reply reply = server_->post(endpoint, fields);
    EXPECT_EQ(reply.status, 200) << endpoint << ": " << reply.body;
    return reply.payload;
}

Account ServiceTest::reg(const std::string& name, const std::string& password) {
    const std::string payload =
        call("GameHanJiang",
             {{"LiYan", name}, {"YanXi", password}, {"hanyise", "Tarn"}, {"jintaixi", kKey}});
    const auto bracket = payload.find('[');
    // EXPECT does not stop the test. A payload such as 17[x gives uid 17, but without a bracket
    // the whole payload becomes the uid.
    EXPECT_NE(bracket, std::string::npos) << "registration of " << name << " refused: " << payload;
    return Account{name, password, payload.substr(0, bracket)};
}

std::string ServiceTest::grant(const Account& raider, const Account& target) {
    return call("GameEarnMoney", {{"Horse", raider.name},
                                  {"AoMeng", raider.password},
                                  {"TaiXi", target.uid},
                                  {"NiuDun", kKey}});
}

std::string ServiceTest::win(const Account& raider, const Account& target, int earned, int used,
                             const std::string& money, const std::string& blood,
                             const std::string& boss) {
    // The fields are told apart by position alone, and used goes before earned, the reverse of the
    // parameter order. For earned 5 and used 2 with the defaults: ann[secret1[0[0[12[2[5[11[ where
    // the empty boss leaves a closing bracket.
    const std::string messi = raider.name + "[" + raider.password + "[" + money + "[" + blood +
                              "[" + target.uid + "[" + std::to_string(used) + "[" +
                              std::to_string(earned) + "[" + raider.uid + "[" + boss;
    return call("GameHanTaiLunTai",
                {{"messi", messi}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", kKey}});
}

std::string ServiceTest::lose(const Account& raider, const Account& target, int bloodLeft,
                              int bloodFigure, int goldFigure, const std::string& money) {
    // Differs from win in the fourth field, which is bloodLeft, and in ending on the raider's uid
    // with no bracket after it.
    const std::string messi = raider.name + "[" + raider.password + "[" + money + "[" +
                              std::to_string(bloodLeft) + "[" + target.uid + "[" +
                              std::to_string(bloodFigure) + "[" + std::to_string(goldFigure) + "[" +
                              raider.uid;
    return call("GameLiYanxi", {{"messi", messi}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", kKey}});
}

server::Rows ServiceTest::sql(const std::string& statement,
                              const std::vector<server::Param>& params) {
    // Opened by the first query and kept until TearDown, even over a restart, since database_ does
    // not change.
    if (!pool_)
        pool_ = std::make_unique<server::Pool>(database_, 1);
    return pool_->transaction(server::TxKind::Write,
                              [&](server::Connection& db) { return db.run(statement, params); });
}

std::int64_t ServiceTest::number(const std::string& statement,
                                 const std::vector<server::Param>& params) {
    auto rows = sql(statement, params);
    if (rows.empty() || rows[0].cells.empty()) {
        ADD_FAILURE() << "no value from " << statement;
        // The test is already marked as failed; this 0 only lets it run on and was not read from
        // the database.
        return 0;
    }
    return rows[0].integer(0);
}

void ServiceTest::setGold(const Account& a, std::int64_t value) {
    sql("UPDATE players SET gold = ? WHERE uid = ?", {value, std::stoll(a.uid)});
}

}  // namespace tarn::test
