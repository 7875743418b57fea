// End to end: the real client (`tarn --headless --drive`) against the real tarn-server on a
// fresh SQLite database, spoken to a line at a time as a bot would. Two players register through
// the login screen, then every exchange runs through the driver's `exchange` command; after each,
// the client's store is read back and checked against what the server's rules (docs/server.md)
// say, and against what the server itself reports (the rank list, a fresh login).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Generous per step, yet far inside the suite's time limit.
constexpr auto kReplyDeadline = std::chrono::seconds(20);

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

// One `tarn --headless --drive` against the server, with the player's steps on top.
class Client : public tarn::testing::DriverProcess {
  public:
    Client(const Server& server, const std::string& prefs)
        : tarn::testing::DriverProcess(TARN_EXE, {"--server", server.base(), "--prefs", prefs}, {},
                                       kReplyDeadline) {}

    json get(const std::string& field) { return run("get " + field).value("value", json()); }
    void set(const std::string& field, const json& value) {
        run("set " + field + " " + value.dump());
    }
    void idle() { EXPECT_TRUE(run("idle").value("idle", false)) << "still busy"; }
    // Runs one exchange to its end; its outcome as the driver reports it.
    json exchange(const std::string& endpointAndArg) {
        const json started = run("exchange " + endpointAndArg);
        EXPECT_TRUE(started.contains("started")) << endpointAndArg << " -> " << started.dump();
        idle();
        const json done = run("exchanges");
        EXPECT_EQ(done.value("pending", -1), 0) << done.dump();
        const json list = done.value("exchanges", json::array());
        EXPECT_EQ(list.size(), 1u) << endpointAndArg << " -> " << done.dump();
        return list.empty() ? json::object() : list[0];
    }
    // Registers (or logs in) through the login screen, as a player does; true once in the city.
    bool enter(const std::string& operation, const std::string& name, const std::string& pwd) {
        run("type #LoginName " + json(name).dump());
        run("type #LoginPassed " + json(pwd).dump());
        run("invoke Login " + operation);
        idle();
        return run("scene").value("scene", "") == "PlayerIn";
    }
};

// A statement on the server's database, for what only time would do otherwise.
bool sql(const std::string& database, const std::string& statement) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK;
    ok = ok && sqlite3_busy_timeout(db, 5000) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct RankEntry {
    std::string name;
    int gold = 0;
};

// The rank list as the server has it now, by uid (records position[uid[name[gold).
std::map<std::string, RankEntry> rankByUid(Client& client) {
    const json report = client.exchange("GameLoveHanYiSe");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    std::map<std::string, RankEntry> rank;
    for (const auto& record : client.get("arrRank")) {
        const auto fields = split(record.get<std::string>(), '[');
        EXPECT_EQ(fields.size(), 4u) << record;
        if (fields.size() == 4) {
            rank[fields[1]] = {fields[2], std::atoi(fields[3].c_str())};
        }
    }
    return rank;
}

std::vector<std::string> enemyUids(Client& client) {
    const json report = client.exchange("GameKaiMeiRui");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    std::vector<std::string> uids;
    for (const auto& record : client.get("arrEnemyList")) {
        uids.push_back(split(record.get<std::string>(), '[')[0]);
    }
    return uids;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Sets the raid counters as a raid does while it runs: the blood spent on tanks leaves the
// player's blood at once.
void playRaid(Client& client, int bloodUsed, int goldEarned) {
    const int blood = client.get("meBlood").get<int>();
    client.set("meBlood", blood - bloodUsed);
    client.set("intBlood", bloodUsed);
    client.set("intEarnGold", goldEarned);
}

int roundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));  // the default rounding mode: ties to even
}

TEST(ClientServer, TwoPlayersRaidEachOtherThroughEveryExchange) {
    const char* services = std::getenv("TARN_IN_SERVICES");
    ASSERT_TRUE(services != nullptr && std::string(services) == "1")
        << "run through scripts/with-services (the login screen keeps credentials there)";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The rank list is read fresh each time, so that it shows what the exchanges just changed.
    Server server(TARN_SERVER_EXE, dir,
                  {"--seed-if-empty", "6", "--video-limit", "1", "--rank-cache-ms", "0"});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string database = dir.file("server.sqlite");

    // ---- Player A registers through the login screen.
    Client a(server, dir.file("a.prefs.json"));
    ASSERT_EQ(a.run("scene").value("scene", ""), "Login");
    ASSERT_TRUE(a.enter("TarnRegister", "raider1", "pw-raid1")) << server.log();
    const std::string uidA = a.get("meUID").get<std::string>();
    ASSERT_FALSE(uidA.empty());
    EXPECT_EQ(a.get("meMoney"), 1000);
    EXPECT_EQ(a.get("meBlood"), 10);
    EXPECT_EQ(a.get("meBossID"), "");
    EXPECT_EQ(a.get("meTowerInfo"), "");

    // ---- Lists of a new player: the rank has everybody, richest first; nothing else yet.
    auto rank = rankByUid(a);
    EXPECT_EQ(rank.size(), 7u);
    EXPECT_EQ(rank[uidA].name, "raider1");
    EXPECT_EQ(rank[uidA].gold, 1000);
    {
        int previous = 1 << 30;
        for (const auto& record : a.get("arrRank")) {
            const int gold = std::atoi(split(record.get<std::string>(), '[')[3].c_str());
            EXPECT_LE(gold, previous) << record;
            previous = gold;
        }
    }
    for (const char* endpoint : {"GameKaiTaLiYa", "GameBasaLong", "GameACMiLan"}) {
        const json report = a.exchange(endpoint);
        EXPECT_EQ(report.value("outcome", ""), "norecords") << report.dump();
        EXPECT_EQ(report.value("code", ""), "2") << report.dump();
    }
    EXPECT_EQ(a.get("arrMyBoss"), json());
    EXPECT_EQ(a.exchange("GameBaiRen").value("code", ""), "3");
    EXPECT_EQ(a.get("isGetBrother"), false);

    // ---- The enemy list: the six seeded cities, never the player himself. The richest is
    // raided.
    const auto enemies = enemyUids(a);
    EXPECT_EQ(enemies.size(), 6u);
    EXPECT_FALSE(contains(enemies, uidA));
    ASSERT_FALSE(enemies.empty());
    std::string uidT = enemies[0];
    for (const auto& uid : enemies) {
        ASSERT_TRUE(rank.count(uid)) << uid;
        uidT = rank[uid].gold > rank[uidT].gold ? uid : uidT;
    }
    const RankEntry target = rank[uidT];

    json report = a.exchange("GameEarnMoney " + uidT);
    ASSERT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(a.get("eyUID"), uidT);
    EXPECT_EQ(a.get("eyName"), target.name);
    EXPECT_EQ(a.get("eyMoney"), target.gold);
    EXPECT_EQ(a.get("eyMoneyTemp"), target.gold);
    EXPECT_GE(a.get("eyBlood").get<int>(), 0);

    // ---- A won raid: 3 blood spent, the gold earned paid in full by the target (no boss, so
    // all of it is kept), the blood back twice.
    const int earned = std::min(350, target.gold - 100);
    playRaid(a, 3, earned);
    report = a.exchange("GameHanTaiLunTai");
    EXPECT_EQ(report,
              json({{"endpoint", "GameHanTaiLunTai"}, {"outcome", "accepted"}, {"payload", "1"}}));
    int goldA = 1000 + earned;
    int bloodA = 13;
    EXPECT_EQ(a.get("meMoney"), goldA);
    EXPECT_EQ(a.get("meBlood"), bloodA);
    rank = rankByUid(a);
    EXPECT_EQ(rank[uidA].gold, goldA);
    const int goldT = target.gold - earned;
    EXPECT_EQ(rank[uidT].gold, goldT);

    // The raided city is shielded: a second fight is refused, and it leaves the enemy list.
    report = a.exchange("GameEarnMoney " + uidT);
    EXPECT_EQ(report.value("outcome", ""), "refused") << report.dump();
    EXPECT_EQ(report.value("code", ""), "2") << report.dump();
    EXPECT_FALSE(contains(enemyUids(a), uidT));
    // The report cannot be sent twice either.
    playRaid(a, 0, earned);
    EXPECT_EQ(a.exchange("GameHanTaiLunTai").value("code", ""), "6");
    EXPECT_EQ(a.get("meMoney"), goldA);

    // ---- The raided player is now a brother. An hour of tribute (2% of his gold) is made to
    // have passed on the server's clock.
    ASSERT_TRUE(sql(database,
                    "UPDATE players SET tribute_from = tribute_from - 3600 WHERE boss = " + uidA));
    const int tribute = goldT / 50;
    report = a.exchange("GameACMiLan");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(a.get("arrBrother"),
              json::array({"1[" + target.name + "[" + std::to_string(tribute) + "["}));
    report = a.exchange("GameBaiRen");
    EXPECT_EQ(report, json({{"endpoint", "GameBaiRen"},
                            {"outcome", "accepted"},
                            {"payload", "0:" + std::to_string(tribute)},
                            {"first", 0},
                            {"second", tribute}}));
    goldA += tribute;
    EXPECT_EQ(a.get("meMoney"), goldA);
    EXPECT_EQ(a.get("isGetBrother"), true);
    EXPECT_EQ(a.exchange("GameBaiRen").value("code", ""), "3");
    rank = rankByUid(a);
    EXPECT_EQ(rank[uidA].gold, goldA);
    EXPECT_EQ(rank[uidT].gold, goldT - tribute);

    // ---- A tower placed in the city (200 gold, taken when placed) and uploaded with the rest.
    const std::string tower = "-101:Tower01(Clone):12.5:2.0:30.0]";
    a.set("arrayList", json::array({tower}));
    goldA -= 200;
    a.set("meMoney", goldA);
    report = a.exchange("GameHanYiSe");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(report.value("payload", ""), "1");
    EXPECT_EQ(a.exchange("GameHanYiSe \"-102:Tower01(Clone):500.0:2.0:30.0]\"").value("code", ""),
              "10");
    EXPECT_EQ(rankByUid(a)[uidA].gold, goldA);

    // Without a boss, a word to the boss is refused.
    EXPECT_EQ(a.exchange("GameLuoBen brotherword Hello up there").value("code", ""), "5");

    // ---- Player B registers and raids A, who plays on unaware: his client learns of it only at
    // its next login.
    EXPECT_EQ(a.finish(), 0);
    Client b(server, dir.file("b.prefs.json"));
    ASSERT_TRUE(b.enter("TarnRegister", "boss2", "pw-boss2")) << server.log();
    const std::string uidB = b.get("meUID").get<std::string>();
    const auto enemiesOfB = enemyUids(b);
    EXPECT_TRUE(contains(enemiesOfB, uidA));
    EXPECT_FALSE(contains(enemiesOfB, uidT));  // still shielded
    report = b.exchange("GameEarnMoney " + uidA);
    ASSERT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(b.get("eyName"), "raider1");
    EXPECT_EQ(b.get("eyMoney"), goldA);
    EXPECT_EQ(b.get("eyTowerInfo"), tower);
    playRaid(b, 1, 350);
    EXPECT_EQ(b.exchange("GameHanTaiLunTai").value("outcome", ""), "accepted");
    EXPECT_EQ(b.get("meMoney"), 1350);
    EXPECT_EQ(b.get("meBlood"), 11);
    goldA -= 350;
    // The new boss writes to his brother (the raided player, eyUID).
    const std::string bossWord = "Pay your tribute, raider1.";
    EXPECT_EQ(b.exchange("GameLuoBen bossword " + bossWord).value("outcome", ""), "accepted");

    // ---- A fresh client logging in as A gets his uid, and the gold, blood, layout and boss the
    // server now has.
    Client again(server, dir.file("again.prefs.json"));
    ASSERT_TRUE(again.enter("TarnLogin", "raider1", "pw-raid1")) << server.log();
    EXPECT_EQ(again.get("meUID"), uidA);
    EXPECT_EQ(again.get("meMoney"), goldA);
    EXPECT_EQ(again.get("meBlood"), bloodA);
    EXPECT_EQ(again.get("meTowerInfo"), tower);
    EXPECT_EQ(again.get("meBossID"), uidB);
    EXPECT_EQ(again.get("enemyList"), "boss2");  // who raided him in the past day

    report = again.exchange("GameKaiTaLiYa");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(again.get("arrMyBoss"), json::array({uidB, "boss2", bossWord}));
    EXPECT_EQ(again.exchange("GameLuoBen brotherword Yes, boss2.").value("outcome", ""),
              "accepted");
    EXPECT_EQ(again.exchange("GameLuoBen brotherword hey").value("code", ""), "5");  // too short
    report = b.exchange("GameACMiLan");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    EXPECT_EQ(b.get("arrBrother"), json::array({"1[raider1[0[Yes, boss2."}));

    // ---- With a boss, a won raid leaves the raider 0.7 of the gold (single precision, ties to
    // even) and the boss the rest, on both sides.
    std::string uidU;
    for (const auto& uid : enemyUids(again)) {
        uidU = uid != uidB ? uid : uidU;
    }
    ASSERT_FALSE(uidU.empty());
    EXPECT_EQ(again.exchange("GameEarnMoney " + uidU).value("outcome", ""), "accepted");
    const int earnedU = std::min(350, again.get("eyMoney").get<int>());
    playRaid(again, 1, earnedU);
    EXPECT_EQ(again.exchange("GameHanTaiLunTai").value("outcome", ""), "accepted");
    const int keptU = roundHalfEven(static_cast<double>(static_cast<float>(earnedU) * 0.7f));
    goldA += keptU;
    bloodA += 1;
    EXPECT_EQ(again.get("meMoney"), goldA);
    EXPECT_EQ(again.get("meBlood"), bloodA);
    rank = rankByUid(again);
    EXPECT_EQ(rank[uidA].gold, goldA);
    int goldB = 1350 + (earnedU - keptU);
    EXPECT_EQ(rank[uidB].gold, goldB);

    // ---- An early leave from a raid on another city: the charge is 0.3 of the gold and 5 blood.
    std::string uidV;
    for (const auto& uid : enemyUids(again)) {
        uidV = uid != uidB && uid != uidT && uid != uidU ? uid : uidV;
    }
    ASSERT_FALSE(uidV.empty());
    EXPECT_EQ(again.exchange("GameEarnMoney " + uidV).value("outcome", ""), "accepted");
    const int goldV = again.get("eyMoney").get<int>();
    again.set("intEarnGold", 0);
    again.set("intBlood", 0);
    EXPECT_EQ(again.exchange("GameLiYanxi leave").value("outcome", ""), "accepted");
    const int charge = roundHalfEven(goldA * 0.3);
    EXPECT_EQ(again.get("intEarnGold"), charge);
    EXPECT_EQ(again.get("intBlood"), 5);
    goldA -= charge;
    bloodA -= 5;
    EXPECT_EQ(again.get("meMoney"), goldA);
    EXPECT_EQ(again.get("meBlood"), bloodA);
    rank = rankByUid(again);
    EXPECT_EQ(rank[uidA].gold, goldA);
    EXPECT_EQ(rank[uidV].gold, goldV + charge);  // the left city gets what the raider lost

    // ---- A rewarded video: the video screen credits 10 blood and 300 gold, then reports.
    goldA += 300;
    bloodA += 10;
    again.set("meMoney", goldA);
    again.set("meBlood", bloodA);
    EXPECT_EQ(again.exchange("GameSufeiMasuo"),
              json({{"endpoint", "GameSufeiMasuo"}, {"outcome", "accepted"}, {"payload", "1"}}));
    EXPECT_EQ(rankByUid(again)[uidA].gold, goldA);
    // A second video within the hour is not paid ("2"), but the client does not read the reply:
    // its screen would already have credited the grant.
    EXPECT_EQ(again.exchange("GameSufeiMasuo"),
              json({{"endpoint", "GameSufeiMasuo"}, {"outcome", "accepted"}, {"payload", "2"}}));
    EXPECT_EQ(rankByUid(again)[uidA].gold, goldA);

    // ---- A beats his own boss: free of him, B moves to his ever-bosses and becomes his brother.
    EXPECT_EQ(again.exchange("GameBasaLong").value("code", ""), "2");
    const auto enemiesOfA = enemyUids(again);
    ASSERT_FALSE(enemiesOfA.empty());
    EXPECT_EQ(enemiesOfA[0], uidB);  // who raided the player lately comes first
    EXPECT_EQ(again.exchange("GameEarnMoney " + uidB).value("outcome", ""), "accepted");
    playRaid(again, 2, 200);
    EXPECT_EQ(again.exchange("GameHanTaiLunTai").value("outcome", ""), "accepted");
    bloodA += 2;
    EXPECT_EQ(again.get("meBlood"), bloodA);
    // Both sides count the boss A had when he won: he keeps 0.7 of the 200 and the 60 go back
    // to B, his boss until this raid.
    EXPECT_EQ(again.get("meMoney"), goldA + 140);
    goldA += 140;
    goldB -= 140;
    rank = rankByUid(again);
    EXPECT_EQ(rank[uidA].gold, goldA);
    EXPECT_EQ(rank[uidB].gold, goldB);
    report = again.exchange("GameBasaLong");
    EXPECT_EQ(report.value("outcome", ""), "accepted") << report.dump();
    // Against B: 350 lost to his raid, his share of the raid on U, 140 won back; 2 blood used.
    const int netGold = -350 - (earnedU - keptU) + 140;
    EXPECT_EQ(again.get("arrEverFour"),
              json::array({uidB + "[boss2[" + std::to_string(netGold) + "[+2"}));
    EXPECT_EQ(again.exchange("GameKaiTaLiYa").value("code", ""), "2");
    EXPECT_EQ(again.exchange("GameACMiLan").value("outcome", ""), "accepted");
    EXPECT_EQ(again.get("arrBrother").size(), 3u);  // T, U and B
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(b.finish(), 0);

    // ---- The next login agrees with the server again.
    {
        Client last(server, dir.file("last.prefs.json"));
        ASSERT_TRUE(last.enter("TarnLogin", "raider1", "pw-raid1")) << server.log();
        EXPECT_EQ(last.get("meUID"), uidA);
        EXPECT_EQ(last.get("meMoney"), goldA);
        EXPECT_EQ(last.get("meBlood"), bloodA);
        EXPECT_EQ(last.get("meBossID"), "");
        EXPECT_EQ(last.finish(), 0);
    }

    // Every gold, blood and boss figure a client sent matched the server's own, and no password
    // reached the log.
    EXPECT_EQ(server.stop(), 0);
    std::istringstream lines(server.log());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("event=figure_mismatch"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-raid1"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-boss2"), std::string::npos) << line;
    }
}

}  // namespace
