// End to end: raids played headless by the real client (`tarn --headless --drive`) against the
// real tarn-server, through the raid scenes' own controls. A registered raider leaves one raid
// through the leave control and pays, wins one by walking to the gold (a full-screen advert
// pauses the raid first, then the summary and the message panel come), and loses one by dying
// with no blood left; after each the client is back home and both the client's store and the
// server's database show the outcome. A guest loses a raid (reported, back to the login screen)
// and wins one (the summary, no report).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/DriverProcess.h"
#include "tests/support/ServerProcess.h"

extern char** environ;

namespace {

using nlohmann::json;
using tarn::testing::readFile;
using tarn::testing::TempDir;
using Server = tarn::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kReplyDeadline = std::chrono::seconds(20);

// The first column of the first row, as text; nothing when there is no row or it fails.
std::optional<std::string> sqlValue(const std::string& database, const std::string& query) {
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 5000) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            } else if (step == SQLITE_DONE && query.rfind("SELECT", 0) != 0) {
                value = "";
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

std::string column(const Server& server, const std::string& what, const std::string& uid) {
    return sqlValue(server.database(), "SELECT " + what + " FROM players WHERE uid = " + uid)
        .value_or("<none>");
}

// One player at the controls of `tarn --headless --drive`.
class Client : public tarn::testing::DriverProcess {
  public:
    Client(const Server& server, const std::string& prefs)
        : tarn::testing::DriverProcess(TARN_EXE, {"--server", server.base(), "--prefs", prefs}, {},
                                       kReplyDeadline) {}

    json get(const std::string& field) { return run("get " + field).value("value", json()); }
    void set(const std::string& field, const json& value) {
        run("set " + field + " " + value.dump());
    }
    std::string scene() { return run("scene").value("scene", ""); }
    bool shown(const std::string& ref) { return run("shown " + ref).value("shown", false); }
    std::string text(const std::string& ref) { return run("text " + ref).value("text", ""); }
    bool click(const std::string& ref) { return run("click " + ref).value("clicked", false); }
    void idle() { EXPECT_TRUE(run("idle").value("idle", false)) << "still busy"; }
    // Runs a second of frames at a time until the store's field has that value.
    bool framesUntil(const std::string& field, const json& value, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            if (get(field) == value) {
                return true;
            }
            run("frames 60");
        }
        return get(field) == value;
    }
    // The requests sent since the last call, for one endpoint: their form fields by name.
    std::vector<json> sent(const std::string& endpoint) {
        std::vector<json> found;
        for (const auto& request : run("requests").value("requests", json::array())) {
            if (request.value("path", "") == "/ODBBaFaLiya.asmx/" + endpoint) {
                json fields = json::object();
                for (const auto& pair : request["fields"]) {
                    fields[pair[0].get<std::string>()] = pair[1];
                }
                found.push_back(fields);
            }
        }
        return found;
    }
    // Asks the server for a raid on that player and goes there, as a granted raid does.
    bool raid(const std::string& uid) {
        run("exchange GameEarnMoney " + uid);
        idle();
        const json done = run("exchanges").value("exchanges", json::array());
        if (done.size() != 1 || done[0].value("outcome", "") != "accepted") {
            ADD_FAILURE() << "raid on " << uid << " not granted: " << done.dump();
            return false;
        }
        run("load PlayerOut");
        run("frames 2");
        run("requests");  // from here on only the raid's own requests
        return scene() == "PlayerOut";
    }
};

TEST(RaidEnd, ARaidEndsInEachOfTheThreeWaysAndTheServerAgrees) {
    const char* services = std::getenv("TARN_IN_SERVICES");
    ASSERT_TRUE(services != nullptr && std::string(services) == "1")
        << "run through scripts/with-services (the login screen keeps credentials there)";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Server server(TARN_SERVER_EXE, dir,
                  {"--db-connections", "2", "--seed-if-empty", "3", "--log-level", "debug"});
    ASSERT_GT(server.port(), 0) << server.log();

    Client a(server, dir.file("a.prefs.json"));
    a.run("type #LoginName \"raider1\"");
    a.run("type #LoginPassed \"pw-raid1\"");
    a.run("invoke Login TarnRegister");
    a.idle();
    ASSERT_EQ(a.scene(), "PlayerIn") << server.log();
    const std::string uidA = a.get("meUID").get<std::string>();
    ASSERT_EQ(a.get("meMoney"), 1000);
    ASSERT_EQ(a.get("meBlood"), 10);

    // Three seeded cities, made plain: no towers; one rich, one with a single gold piece.
    std::vector<std::string> cities;
    for (int i = 0; i < 3; ++i) {
        const auto uid =
            sqlValue(server.database(), "SELECT uid FROM players WHERE uid <> " + uidA +
                                            " ORDER BY uid LIMIT 1 OFFSET " + std::to_string(i));
        ASSERT_TRUE(uid.has_value());
        cities.push_back(*uid);
    }
    const std::string leaveCity = cities[0];
    const std::string winCity = cities[1];
    const std::string lossCity = cities[2];
    for (const auto& uid : cities) {
        const bool poor = uid == winCity;
        ASSERT_TRUE(sqlValue(server.database(),
                             std::string("UPDATE players SET layout = '', towers = 0, gold = ") +
                                 (poor ? "1" : "5000") + ", blood = " + (poor ? "0" : "10") +
                                 " WHERE uid = " + uid));
    }

    // ---- Leave: the charge is offered, declined, offered again and paid; home at once.
    ASSERT_TRUE(a.raid(leaveCity));
    ASSERT_TRUE(a.click("/RaidCanvas/HomeButton"));
    EXPECT_TRUE(a.shown("/RaidCanvas/PanelYesNO"));
    const std::string price = a.text("/RaidCanvas/PanelYesNO");
    EXPECT_NE(price.find(":300\n"), std::string::npos) << price;
    EXPECT_EQ(price.substr(price.size() - 2), ":5") << price;
    ASSERT_TRUE(a.click("/RaidCanvas/PanelYesNO/CancelButton"));
    a.run("frames 30");
    EXPECT_EQ(a.scene(), "PlayerOut");
    EXPECT_TRUE(a.sent("GameLiYanxi").empty());
    ASSERT_TRUE(a.click("/RaidCanvas/HomeButton"));
    ASSERT_TRUE(a.click("/RaidCanvas/PanelYesNO/ConfirmButton"));
    a.idle();
    EXPECT_EQ(a.scene(), "PlayerIn");
    const auto leaveReports = a.sent("GameLiYanxi");
    ASSERT_EQ(leaveReports.size(), 1u);
    EXPECT_EQ(leaveReports[0].value("messi", ""),
              "raider1[pw-raid1[1000[5[" + leaveCity + "[5[300[" + uidA);
    EXPECT_EQ(a.get("meMoney"), 700);
    EXPECT_EQ(a.get("meBlood"), 5);
    EXPECT_EQ(column(server, "gold", uidA), "700");
    EXPECT_EQ(column(server, "blood", uidA), "5");
    EXPECT_EQ(column(server, "gold", leaveCity), "5300");  // the city gets what the raider paid
    EXPECT_EQ(column(server, "boss", leaveCity), "");      // a leave changes no relation
    EXPECT_EQ(sqlValue(server.database(), "SELECT outcome FROM raids WHERE target = " + leaveCity),
              "leave loss=300");

    // ---- Win: the one tank takes the city's last gold piece, the raider runs to the gold.
    ASSERT_TRUE(a.raid(winCity));
    EXPECT_EQ(a.get("eyMoney"), 0);  // spent on the tank
    a.run("press /RaidHud/SpeedButton");
    a.run("stick 0 1");
    ASSERT_TRUE(a.framesUntil("boolSuccess", true, 20)) << a.run("find /Player").dump();
    a.run("stick 0 0");
    a.run("release /RaidHud/SpeedButton");
    a.idle();
    const auto wonReports = a.sent("GameHanTaiLunTai");
    ASSERT_EQ(wonReports.size(), 1u);
    EXPECT_EQ(wonReports[0].value("messi", ""),
              "raider1[pw-raid1[700[5[" + winCity + "[0[0[" + uidA + "[");
    // The full-screen advert plays first, with the raid paused under it.
    EXPECT_EQ(a.run("timescale").value("timescale", -1.0), 0.0);
    EXPECT_FALSE(a.shown("/RaidCanvas/ShowMassage"));
    const json tankBefore = a.run("objects tower02").value("objects", json::array());
    a.run("frames 30");
    EXPECT_EQ(a.run("objects tower02").value("objects", json::array()), tankBefore);
    a.run("ad close");
    a.run("frames 2");
    EXPECT_EQ(a.run("timescale").value("timescale", -1.0), 1.0);
    EXPECT_TRUE(a.shown("/RaidCanvas/ShowMassage"));
    EXPECT_EQ(a.text("/RaidCanvas/ShowMassage").find("Victory! Gold earned:0"), 0u)
        << a.text("/RaidCanvas/ShowMassage");
    // The raider leaves the raided player a word, then goes home for nothing.
    EXPECT_TRUE(a.shown("/RaidCanvas/WriteMessage"));
    a.run("type #WriteInfo \"  Pay your tribute.  \"");
    ASSERT_TRUE(a.click("/RaidCanvas/WriteMessage/SubmitButton"));
    a.idle();
    EXPECT_FALSE(a.shown("/RaidCanvas/WriteMessage"));
    const auto words = a.sent("GameLuoBen");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].value("fengyan", ""), "bossword");
    EXPECT_EQ(words[0].value("hawei", ""), winCity);
    ASSERT_TRUE(a.click("/RaidCanvas/ShowMassage/DeathHomeButton"));
    a.idle();
    EXPECT_EQ(a.scene(), "PlayerIn");
    EXPECT_TRUE(a.sent("GameLiYanxi").empty());
    EXPECT_EQ(a.get("meMoney"), 700);
    EXPECT_EQ(a.get("meBlood"), 5);
    // The server: the raided city is the raider's brother now, shielded, with his word.
    EXPECT_EQ(column(server, "boss", winCity), uidA);
    EXPECT_EQ(column(server, "boss_word", winCity), "Pay your tribute.");
    EXPECT_NE(column(server, "shield_until", winCity), "0");
    EXPECT_EQ(column(server, "gold", uidA), "700");
    EXPECT_EQ(sqlValue(server.database(), "SELECT outcome FROM raids WHERE target = " + winCity),
              "paid=0 kept=0 boss_share=0");

    // ---- Defeat: the rich city's zone kills the raider five times for a blood each, then for
    // good; the defeat is reported and the player goes home.
    ASSERT_TRUE(a.raid(lossCity));
    a.run("press /RaidHud/SpeedButton");
    a.run("stick 0 1");
    ASSERT_TRUE(a.framesUntil("isOneOnly", true, 90)) << a.run("find /Player").dump();
    a.run("stick 0 0");
    a.run("release /RaidHud/SpeedButton");
    a.idle();
    EXPECT_EQ(a.get("meBlood"), 0);
    EXPECT_EQ(a.get("intBlood"), 5);
    EXPECT_EQ(a.get("isPlayerDeath"), true);
    EXPECT_TRUE(a.shown("/RaidCanvas/ShowMassage"));
    EXPECT_EQ(a.text("/RaidCanvas/ShowMassage"), "You have no blood left. The raid is lost!");
    const auto defeatReports = a.sent("GameLiYanxi");
    ASSERT_EQ(defeatReports.size(), 1u);
    EXPECT_EQ(defeatReports[0].value("messi", ""),
              "raider1[pw-raid1[700[0[" + lossCity + "[5[0[" + uidA);
    ASSERT_TRUE(a.click("/RaidCanvas/ShowMassage/DeathHomeButton"));
    a.idle();
    EXPECT_EQ(a.scene(), "PlayerIn");
    EXPECT_TRUE(a.sent("GameLiYanxi").empty());
    EXPECT_EQ(a.get("meMoney"), 700);
    EXPECT_EQ(column(server, "blood", uidA), "0");
    EXPECT_EQ(column(server, "gold", uidA), "700");
    EXPECT_EQ(column(server, "gold", lossCity), "5000");
    EXPECT_EQ(sqlValue(server.database(), "SELECT outcome FROM raids WHERE target = " + lossCity),
              "defeat loss=0");
    EXPECT_EQ(a.finish(), 0);

    EXPECT_EQ(server.stop(), 0);
    std::istringstream lines(server.log());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("event=figure_mismatch"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-raid1"), std::string::npos) << line;
    }
}

// A win over a city poorer than the loot: the service pays only what the target had, and the
// client comes home with the service's figures, not its own sum.
TEST(RaidEnd, AfterAWinTheClientHoldsTheServicesFigures) {
    const char* services = std::getenv("TARN_IN_SERVICES");
    ASSERT_TRUE(services != nullptr && std::string(services) == "1")
        << "run through scripts/with-services (the login screen keeps credentials there)";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Server server(TARN_SERVER_EXE, dir, {"--db-connections", "2", "--seed-if-empty", "1"});
    ASSERT_GT(server.port(), 0) << server.log();

    Client a(server, dir.file("a.prefs.json"));
    a.run("type #LoginName \"raider2\"");
    a.run("type #LoginPassed \"pw-raid2\"");
    a.run("invoke Login TarnRegister");
    a.idle();
    ASSERT_EQ(a.scene(), "PlayerIn") << server.log();
    const std::string uidA = a.get("meUID").get<std::string>();
    ASSERT_EQ(a.get("meMoney"), 1000);
    const auto target =
        sqlValue(server.database(), "SELECT uid FROM players WHERE uid <> " + uidA + " LIMIT 1");
    ASSERT_TRUE(target.has_value());
    // 100 gold: one tank is supplied and the city can fight no more; a tank's loot is 350.
    ASSERT_TRUE(sqlValue(server.database(),
                         "UPDATE players SET layout = '', towers = 0, gold = 100, blood = 0 "
                         "WHERE uid = " +
                             *target));

    ASSERT_TRUE(a.raid(*target));
    a.set("intEarnGold", 350);  // the tank's loot, as if it had been shot
    a.run("press /RaidHud/SpeedButton");
    a.run("stick 0 1");
    ASSERT_TRUE(a.framesUntil("boolSuccess", true, 20)) << a.run("find /Player").dump();
    a.run("stick 0 0");
    a.run("release /RaidHud/SpeedButton");
    a.idle();
    ASSERT_EQ(a.sent("GameHanTaiLunTai").size(), 1u);
    a.run("ad close");
    a.run("frames 2");
    ASSERT_TRUE(a.click("/RaidCanvas/ShowMassage/DeathHomeButton"));
    a.idle();
    ASSERT_EQ(a.scene(), "PlayerIn");
    EXPECT_EQ(sqlValue(server.database(), "SELECT outcome FROM raids WHERE target = " + *target),
              "paid=100 kept=100 boss_share=0");
    // The service paid 100, not the 350 the client would have added.
    EXPECT_EQ(column(server, "gold", uidA), "1100");
    EXPECT_EQ(a.get("meMoney"), 1100);
    EXPECT_EQ(std::to_string(a.get("meBlood").get<int>()), column(server, "blood", uidA));
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(server.stop(), 0);
}

TEST(RaidEnd, AGuestLosesWithAReportAndWinsWithoutOne) {
    const char* services = std::getenv("TARN_IN_SERVICES");
    ASSERT_TRUE(services != nullptr && std::string(services) == "1")
        << "run through scripts/with-services (the login screen keeps credentials there)";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Server server(TARN_SERVER_EXE, dir,
                  {"--db-connections", "2", "--seed-if-empty", "3", "--log-level", "debug"});
    ASSERT_GT(server.port(), 0) << server.log();
    Client guest(server, dir.file("guest.prefs.json"));

    // ---- Defeat: a guest without blood dies in the guarded gold's zone.
    ASSERT_TRUE(guest.click("/Canvas/GuestButton"));
    guest.idle();
    ASSERT_EQ(guest.scene(), "PlayerTourist");
    guest.set("meBlood", 0);
    guest.run("requests");
    guest.run("press /RaidHud/SpeedButton");
    guest.run("stick 0 1");
    ASSERT_TRUE(guest.framesUntil("isOneOnly", true, 20)) << guest.run("find /Player").dump();
    guest.run("stick 0 0");
    guest.run("release /RaidHud/SpeedButton");
    guest.idle();
    const auto defeats = guest.sent("GameLiYanxi");
    ASSERT_EQ(defeats.size(), 1u);
    EXPECT_EQ(defeats[0].value("messi", "").rfind("Tourist[", 0), 0u) << defeats[0].dump();
    EXPECT_FALSE(guest.shown("/RaidCanvas/AllMessage"));  // no failure to show
    EXPECT_EQ(guest.get("meMoney"), 2000);
    ASSERT_TRUE(guest.click("/RaidCanvas/ShowMassage/DeathHomeButton"));
    guest.idle();
    EXPECT_EQ(guest.scene(), "Login");

    // ---- Win: the guest city's gold is reached once its defenders are down (the towers and
    // the tank are taken as destroyed); the summary shows, nothing is reported. No advert this
    // time, so the summary comes at once.
    guest.run("ad fill fullscreen fail");
    ASSERT_TRUE(guest.click("/Canvas/GuestButton"));
    // Before the raid scene comes up: a city with a single gold piece and no blood for tanks.
    guest.set("eyMoney", 1);
    guest.set("eyBlood", 0);
    guest.idle();
    ASSERT_EQ(guest.scene(), "PlayerTourist");
    // The one tank the gold's single piece buys waits at the supply point, on the guest's way
    // to the gold: it is parked at the east waypoint and held there, as if it were destroyed.
    guest.run("frames 3");
    ASSERT_EQ(guest.get("intNum"), 1);
    ASSERT_TRUE(guest.run("place #tower02 90 0 30.5").value("ok", false));
    ASSERT_TRUE(guest.run("field #tower02 NavAgent.speed 0").value("ok", false));
    guest.run("requests");
    guest.run("press /RaidHud/SpeedButton");
    guest.run("stick 0 1");
    ASSERT_TRUE(guest.framesUntil("isPlayerDeath", false, 1));
    for (int i = 0; i < 20 && guest.run("find /Player")["position"][2].get<double>() > 5.0; ++i) {
        guest.run("frames 30");
    }
    guest.set("intNumOne", 0);
    guest.set("intNum", 0);
    ASSERT_TRUE(guest.framesUntil("boolSuccess", true, 10)) << guest.run("find /Player").dump();
    guest.run("stick 0 0");
    guest.run("release /RaidHud/SpeedButton");
    guest.run("frames 2");
    EXPECT_TRUE(guest.shown("/RaidCanvas/ShowMassage"));
    EXPECT_EQ(guest.text("/RaidCanvas/ShowMassage").find("Victory! Gold earned:"), 0u)
        << guest.text("/RaidCanvas/ShowMassage");
    EXPECT_FALSE(guest.shown("/RaidCanvas/WriteMessage"));
    guest.idle();
    EXPECT_TRUE(guest.sent("GameHanTaiLunTai").empty());
    ASSERT_TRUE(guest.click("/RaidCanvas/ShowMassage/DeathHomeButton"));
    guest.idle();
    EXPECT_EQ(guest.scene(), "Login");
    EXPECT_TRUE(guest.sent("GameLiYanxi").empty());
    EXPECT_EQ(guest.finish(), 0);

    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.log().find("guest_defeat"), std::string::npos) << server.log();
}

}  // namespace
