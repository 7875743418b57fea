// End to end, the game's cycle as a player plays it: the real client (`tarn --headless --drive`)
// against the real tarn-server on a fresh SQLite database seeded with opponents. The player
// registers, builds two towers and uploads them, fetches the rank list, raids the richest
// opponent from it and wins, comes back home, collects the tribute of that new brother, watches
// a rewarded video and writes to the boss he has meanwhile been given. Every step goes through
// the screens' own controls; after each one the server's database and the client's store are
// read back and must agree.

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

// The server's database, read (and, for what only time would do, written) beside it.
class Database {
  public:
    explicit Database(std::string path) : path_(std::move(path)) {}

    using Rows = std::vector<std::vector<std::string>>;
    Rows query(const std::string& statement) const {
        Rows rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path_;
            sqlite3_close(db);
            return rows;
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << statement << ": " << sqlite3_errmsg(db);
        } else {
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const auto* text = sqlite3_column_text(stmt, i);
                    row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(std::move(row));
            }
            EXPECT_EQ(step, SQLITE_DONE) << statement << ": " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }
    std::string value(const std::string& statement) const {
        const Rows rows = query(statement);
        EXPECT_EQ(rows.size(), 1u) << statement;
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }
    int number(const std::string& statement) const { return std::atoi(value(statement).c_str()); }

    // One player's row as the server keeps it.
    struct Player {
        int gold = 0;
        int blood = 0;
        std::string layout;
        std::string boss;  // "" without one
        std::string brotherWord;
    };
    Player player(const std::string& uid) const {
        const Rows rows = query(
            "SELECT gold, blood, layout, COALESCE(boss, ''), brother_word FROM players "
            "WHERE uid = " +
            uid);
        EXPECT_EQ(rows.size(), 1u) << "player " << uid;
        if (rows.size() != 1) {
            return {};
        }
        return {std::atoi(rows[0][0].c_str()), std::atoi(rows[0][1].c_str()), rows[0][2],
                rows[0][3], rows[0][4]};
    }

  private:
    std::string path_;
};

// One `tarn --headless --drive` against the server.
class Client : public tarn::testing::DriverProcess {
  public:
    Client(const Server& server, const std::string& prefs)
        : tarn::testing::DriverProcess(TARN_EXE, {"--server", server.base(), "--prefs", prefs}, {},
                                       kReplyDeadline) {}

    json get(const std::string& field) { return run("get " + field).value("value", json()); }
    int number(const std::string& field) { return get(field).get<int>(); }
    std::string text(const std::string& field) { return get(field).get<std::string>(); }
    void set(const std::string& field, const json& value) {
        run("set " + field + " " + value.dump());
    }
    // Frames until no request is in flight and no scene is loading.
    void idle() { EXPECT_TRUE(run("idle").value("idle", false)) << "still busy"; }
    bool shown(const std::string& ref) { return run("shown " + ref).value("shown", false); }
    std::string scene() { return run("scene").value("scene", ""); }
    void invoke(const std::string& classAndOperation) { run("invoke " + classAndOperation); }
    void click(const std::string& ref) {
        EXPECT_TRUE(run("click " + ref).value("clicked", false)) << ref;
    }
    json advert(const std::string& event) { return run("ad " + event); }

    bool enter(const std::string& operation, const std::string& name, const std::string& pwd) {
        run("type #LoginName " + json(name).dump());
        run("type #LoginPassed " + json(pwd).dump());
        invoke("Login " + operation);
        idle();
        return scene() == "PlayerIn";
    }
    json exchange(const std::string& endpointAndArg) {
        run("exchange " + endpointAndArg);
        idle();
        const json list = run("exchanges").value("exchanges", json::array());
        EXPECT_EQ(list.size(), 1u) << endpointAndArg;
        return list.empty() ? json::object() : list[0];
    }
};

// The client's gold and blood are the server's.
void expectAgree(Client& client, const Database& db, const std::string& uid,
                 const std::string& step) {
    const Database::Player row = db.player(uid);
    EXPECT_EQ(client.number("meMoney"), row.gold) << step;
    EXPECT_EQ(client.number("meBlood"), row.blood) << step;
}

// The first entry of a list panel: every entry is a clone of one template.
std::string firstEntry(const std::string& panel) {
    return "/ListCanvas/" + panel + "/Scroll/Content/ListEntry(Clone)";
}

TEST(HomeCycle, RegisterBuildRaidWinCollectWatchAndWrite) {
    const char* services = std::getenv("TARN_IN_SERVICES");
    ASSERT_TRUE(services != nullptr && std::string(services) == "1")
        << "run through scripts/with-services (the login screen keeps credentials there)";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Server server(TARN_SERVER_EXE, dir, {"--seed-if-empty", "12", "--rank-cache-ms", "0"});
    ASSERT_GT(server.port(), 0) << server.log();
    const Database db(dir.file("server.sqlite"));

    // The richest opponent heads the rank list and is the one raided. His towers stand beyond
    // firing range of his gold (50 units), so that the raid's outcome does not hang on a shot
    // fired while the test reads it back.
    const std::string uidT = db.value("SELECT uid FROM players ORDER BY gold DESC, uid LIMIT 1");
    const std::string towersT =
        "-4100001:Tower01(Clone):40.0:2.0:80.0]-4100002:Tower01(Clone):75.0:2.0:90.0]";
    db.query("UPDATE players SET layout = '" + towersT + "', towers = 2 WHERE uid = " + uidT);
    const int goldT = db.player(uidT).gold;
    ASSERT_GT(goldT, 1000) << "the seed gave no opponent more gold than a new player";

    // ---- Register through the login screen.
    Client a(server, dir.file("a.prefs.json"));
    ASSERT_TRUE(a.enter("TarnRegister", "alice", "secret1")) << server.log();
    const std::string uidA = a.text("meUID");
    ASSERT_FALSE(uidA.empty());
    expectAgree(a, db, uidA, "registered");
    EXPECT_EQ(a.number("meMoney"), 1000);
    EXPECT_EQ(db.player(uidA).layout, a.text("meTowerInfo"));

    // ---- Two towers placed in the tower panel, 200 gold each, uploaded when it closes.
    a.invoke("MangeCanvas ShowPanelTower");
    a.run("place /Player 50 1 40");
    a.invoke("CreateTower InitTower");
    a.run("place /Player 65 1 40");
    a.invoke("CreateTower InitTower");
    a.invoke("MangeCanvas ClosePanelTower");
    a.idle();
    const json placed = a.get("arrayList");
    ASSERT_EQ(placed.size(), 2u) << placed.dump();
    std::string layoutA = a.text("meTowerInfo");
    for (const auto& record : placed) {
        layoutA += record.get<std::string>();
    }
    EXPECT_EQ(db.player(uidA).layout, layoutA);
    EXPECT_EQ(a.number("meMoney"), 600);
    expectAgree(a, db, uidA, "towers uploaded");

    // ---- The rank list: the server's top players by gold, each an entry of the rank panel.
    a.invoke("MangeCanvas GetRankList");
    a.idle();
    a.run("frames 2");
    ASSERT_TRUE(a.shown("/ListCanvas/PLRankL"));
    const json rank = a.get("arrRank");
    const auto top = db.query("SELECT uid, name, gold FROM players ORDER BY gold DESC, uid");
    ASSERT_EQ(rank.size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        const auto fields = split(rank[i].get<std::string>(), '[');
        ASSERT_EQ(fields.size(), 4u) << rank[i];
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], top[i][0]);
        EXPECT_EQ(fields[2], top[i][1]);
        EXPECT_EQ(fields[3], top[i][2]);
    }
    const auto head = split(rank[0].get<std::string>(), '[');
    ASSERT_EQ(head[1], uidT);
    const std::string nameT = head[2];
    EXPECT_EQ(a.run("text " + firstEntry("PLRankL") + "/Text").value("text", ""),
              "1,  " + nameT + ":  " + std::to_string(goldT));

    // ---- A click on that entry: the server grants the raid and the client leaves for his city.
    a.click(firstEntry("PLRankL") + "/Button");
    a.idle();
    ASSERT_EQ(a.scene(), "PlayerOut") << server.log();
    EXPECT_EQ(a.text("eyUID"), uidT);
    EXPECT_EQ(a.text("eyName"), nameT);
    EXPECT_EQ(a.text("eyTowerInfo"), towersT);
    const auto grant = db.query("SELECT gold, blood, closed FROM grants WHERE raider = " + uidA +
                                " AND target = " + uidT);
    ASSERT_EQ(grant.size(), 1u);
    EXPECT_EQ(a.number("eyMoney"), std::atoi(grant[0][0].c_str()));
    EXPECT_EQ(a.number("eyMoneyTemp"), std::atoi(grant[0][0].c_str()));
    EXPECT_EQ(a.number("eyBlood"), std::atoi(grant[0][1].c_str()));
    EXPECT_EQ(grant[0][2], "0");
    // The raid scene's first frame: the towers are rebuilt and the first tanks bought.
    a.run("frames 1");
    EXPECT_EQ(a.run("objects tower").value("objects", json::array()).size(), 2u);

    // ---- The win. The gold is reached once the city can field no more tanks (its money and
    // blood spent on them, which the world tests play out); the full-screen advert has loaded
    // by then and plays before the summary.
    a.run("seconds 1");
    a.set("eyMoney", 0);
    a.set("eyBlood", 0);
    a.run("place /Player 59 1 -15");
    a.run("frames 1");
    a.idle();
    EXPECT_TRUE(a.get("boolSuccess").get<bool>());
    EXPECT_EQ(db.value("SELECT closed FROM grants WHERE raider = " + uidA), "1");
    EXPECT_EQ(
        db.number("SELECT COUNT(*) FROM raids WHERE raider = " + uidA + " AND target = " + uidT),
        1);
    EXPECT_EQ(db.player(uidT).boss, uidA);  // the raided player is now his brother
    expectAgree(a, db, uidA, "raid won");
    EXPECT_TRUE(a.advert("status").value("playing", false));
    a.advert("close");
    a.run("frames 2");
    EXPECT_TRUE(a.shown("/RaidCanvas/ShowMassage"));
    EXPECT_TRUE(a.shown("/RaidCanvas/WriteMessage"));

    // ---- Home again.
    a.invoke("MangeCanvasOut GoCity");
    a.idle();
    ASSERT_EQ(a.scene(), "PlayerIn");
    expectAgree(a, db, uidA, "home again");

    // ---- The new brother's tribute, two hours of it (the clock moved on in the database).
    db.query("UPDATE players SET tribute_from = tribute_from - 7200 WHERE uid = " + uidT);
    const int goldBefore = a.number("meMoney");
    const int brotherBefore = db.player(uidT).gold;
    a.invoke("MangeCanvas GetMoneyBrother");
    a.idle();
    EXPECT_TRUE(a.get("isGetBrother").get<bool>());
    const int collected = a.number("meMoney") - goldBefore;
    EXPECT_GT(collected, 0);
    EXPECT_EQ(db.player(uidT).gold, brotherBefore - collected);  // no boss takes a share
    expectAgree(a, db, uidA, "tribute collected");

    // ---- A rewarded video watched to its end: 10 blood and 300 gold, reported.
    a.run("seconds 1");  // the video requested at the scene's start has loaded
    const int bloodBefore = a.number("meBlood");
    const int moneyBefore = a.number("meMoney");
    a.invoke("CSJAdword ShowRewardAd");
    a.run("frames 2");
    EXPECT_TRUE(a.advert("status").value("playing", false));
    a.advert("complete");
    a.run("frames 2");
    a.idle();
    EXPECT_EQ(a.number("meBlood"), bloodBefore + 10);
    EXPECT_EQ(a.number("meMoney"), moneyBefore + 300);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM videos WHERE player = " + uidA), 1);
    expectAgree(a, db, uidA, "video watched");
    a.advert("close");
    a.run("frames 2");

    // ---- Another player raids alice and wins, so that she has a boss to write to.
    Client b(server, dir.file("b.prefs.json"));
    ASSERT_TRUE(b.enter("TarnRegister", "bob", "secret2")) << server.log();
    const std::string uidB = b.text("meUID");
    EXPECT_EQ(b.exchange("GameEarnMoney " + uidA).value("outcome", ""), "accepted");
    b.set("intEarnGold", 0);
    b.set("intBlood", 0);
    EXPECT_EQ(b.exchange("GameHanTaiLunTai").value("outcome", ""), "accepted");
    EXPECT_EQ(db.player(uidA).boss, uidB);

    // ---- The boss panel shows him; a message written there reaches him.
    a.invoke("MangeCanvas GetMyBossList");
    a.idle();
    a.run("frames 2");
    ASSERT_TRUE(a.shown("/ListCanvas/PLMyBossL"));
    EXPECT_EQ(a.get("arrMyBoss"), json::array({uidB, "bob", ""}));
    EXPECT_TRUE(
        a.run("text " + firstEntry("PLMyBossL") + "/Text").value("text", "").starts_with("bob"));
    a.click("/ListCanvas/PLMyBossL/WriteButton");
    ASSERT_TRUE(a.shown("/ListCanvas/PLMyBossL/writeBoss"));
    a.run("type #WriteInfo " + json("  Thanks for the lesson, boss.  ").dump());
    a.click("/ListCanvas/PLMyBossL/writeBoss/SendButton");
    a.idle();
    EXPECT_FALSE(a.shown("/ListCanvas/PLMyBossL/writeBoss"));
    EXPECT_EQ(db.player(uidA).brotherWord, "Thanks for the lesson, boss.");
    b.exchange("GameACMiLan");
    const json brothers = b.get("arrBrother");
    ASSERT_EQ(brothers.size(), 1u) << brothers.dump();
    const auto brother = split(brothers[0].get<std::string>(), '[');
    ASSERT_EQ(brother.size(), 4u);
    EXPECT_EQ(brother[1], "alice");
    EXPECT_EQ(brother[3], "Thanks for the lesson, boss.");
    expectAgree(a, db, uidA, "message sent");

    a.run("quit");
    b.run("quit");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
}

}  // namespace
