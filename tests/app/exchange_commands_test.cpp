// The driver's `exchange` and `exchanges` commands against a scripted game server on loopback:
// what each endpoint sends (its ARG included), what its reply does to the store, how outcomes
// are reported, and that an exchange outlives the scene it was started in.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/login_fixture.h"
#include "app/Driver.h"
#include "app/Game.h"
#include "core/DataBase.h"

namespace tarn {
namespace {

using nlohmann::json;
using testing::GameServer;
using testing::payloadReply;
using testing::Received;

// A headless engine on the test scenes, wired like the game, with a driver.
class Session {
  public:
    // The game's classes are registered before the scene loads, so that the scene can create them.
    // The load result is kept for the test to assert, because a fatal gtest assertion cannot be
    // used in a constructor.
    explicit Session(const std::string& serverBase)
        : engine_(options(serverBase)), driver_(engine_) {
        registerGame(engine_);
        loaded_ = engine_.scenes().loadNow("Menu");
        engine_.runFrame();
        configureDriver(driver_);
    }
    bool loaded() const { return loaded_; }
    Engine& engine() { return engine_; }
    // Throws when the driver's reply is not valid JSON, which fails the test.
    json run(const std::string& line) { return json::parse(driver_.handle(line)); }

  private:
    // Static because it runs in the initializer list, before any member exists.
    static EngineOptions options(const std::string& serverBase) {
        EngineOptions options;
        options.assetsDir = TARN_TEST_ASSETS;
        options.settings.serverBase = serverBase;
        return options;
    }
    // Declared before the driver, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the driver never outlives its engine.
    Engine engine_;
    Driver driver_;
    bool loaded_ = false;
};

// The player as a screen finds him: logged in, one tower placed since, in the middle of a raid
// on player 5 (3 blood spent, 200 gold earned).
void logInAlice() {
    // The store is shared by the whole process. Resetting it removes what an earlier row or test
    // left, and the instance is fetched after the reset so that the values go into the current
    // one.
    DataBase::ResetForTests();
    DataBase& store = DataBase::GetInstance();
    store.meName = "alice";
    store.mePwd = "pw1";
    store.meUID = "17";
    store.meMoney = 1000;
    store.meBlood = 10;
    // The saved layout and the towers placed since are kept apart. An upload without an argument
    // joins them, this one first, into "1:...]2:...]".
    store.meTowerInfo = "1:Tower01(Clone):10.0:2.0:10.0]";
    store.arrayList = {"2:Tower01(Clone):20.0:2.0:20.0]"};
    store.eyUID = "5";
    store.intBlood = 3;
    store.intEarnGold = 200;
}

TEST(ExchangeCommands, EachEndpointSendsItsFormAndAppliesItsReply) {
    GameServer server;
    Session session(server.base());
    ASSERT_TRUE(session.loaded());
    const std::string key = session.engine().settings().clientKey;
    // One row is one complete exchange. It checks a single form field and a single store field,
    // enough to tell the endpoints' forms and effects apart; the complete form is compared once,
    // after the loop.
    struct Row {
        std::string line;
        std::string payload;  // what the server answers
        json report;          // the outcome reported, less "endpoint"
        std::string field;    // a form field sent, and its value
        std::string sent;
        std::string stored;  // a store field afterwards, and its value
        json value;
    };
    // A bare number other than an accepting one is a code, and the endpoint decides whether it
    // means refused or norecords. Ranking text loses its closing ']' and becomes a one-element
    // list, while "9[bob[hi" is split at '[' into three. For "30:70" the second number is added to
    // the money: 1000 + 70 = 1070. A leave replaces 3 blood and 200 gold with 5 and 300, sends
    // blood 10 - 5 = 5 with the money still at 1000, and takes the 300 once accepted, leaving 700.
    const std::vector<Row> rows = {
        {"exchange GameLoveHanYiSe",
         "1[17[alice[1000]",
         {{"outcome", "accepted"}, {"payload", "1[17[alice[1000]"}},
         "TaiXi",
         "17",
         "arrRank",
         json::array({"1[17[alice[1000"})},
        {"exchange GameKaiMeiRui",
         "2",
         {{"outcome", "refused"}, {"code", "2"}},
         "hanyise",
         "alice",
         "arrEnemyList",
         json::array()},
        {"exchange GameACMiLan",
         "2",
         {{"outcome", "norecords"}, {"code", "2"}},
         "NiuDun",
         key,
         "arrBrother",
         json::array()},
        {"exchange GameKaiTaLiYa",
         "9[bob[hi",
         {{"outcome", "accepted"}, {"payload", "9[bob[hi"}},
         "TaiXi",
         "alice",
         "arrMyBoss",
         json::array({"9", "bob", "hi"})},
        {"exchange GameBasaLong",
         "9[bob[+10[-2]",
         {{"outcome", "accepted"}, {"payload", "9[bob[+10[-2]"}},
         "lanpa",
         "pw1",
         "arrEverFour",
         json::array({"9[bob[+10[-2"})},
        // Brother money sends the screen's record unless told otherwise.
        {"exchange GameBaiRen",
         "30:70",
         {{"outcome", "accepted"}, {"payload", "30:70"}, {"first", 30}, {"second", 70}},
         "TaiXi",
         "17[[1000",
         "meMoney",
         1070},
        {"exchange GameBaiRen 17[9[5",
         "x:70",
         {{"outcome", "malformed"}, {"payload", "x:70"}},
         "TaiXi",
         "17[9[5",
         "meMoney",
         1000},
        {"exchange GameBaiRen",
         "3",
         {{"outcome", "norecords"}, {"code", "3"}},
         "yibu",
         "pw1",
         "isGetBrother",
         false},
        {"exchange GameHanYiSe",
         "1",
         {{"outcome", "accepted"}, {"payload", "1"}},
         "Basa",
         "1:Tower01(Clone):10.0:2.0:10.0]2:Tower01(Clone):20.0:2.0:20.0]",
         "meMoney",
         1000},
        {R"(exchange GameHanYiSe "7:Tower01(Clone):1.0:2.0:1.0]")",
         "10",
         {{"outcome", "refused"}, {"code", "10"}},
         "Basa",
         "7:Tower01(Clone):1.0:2.0:1.0]",
         "meMoney",
         1000},
        {"exchange GameEarnMoney 5",
         "bob[[700[4",
         {{"outcome", "accepted"}, {"payload", "bob[[700[4"}},
         "TaiXi",
         "5",
         "eyMoneyTemp",
         700},
        // A record the endpoint cannot read is an HTTP error, as the screens show it.
        {"exchange GameEarnMoney 6",
         "bob[x",
         {{"outcome", "httperror"}, {"status", 200}, {"error", "malformed success record"}},
         "Horse",
         "alice",
         "eyUID",
         "5"},
        {"exchange GameHanTaiLunTai",
         "1",
         {{"outcome", "accepted"}, {"payload", "1"}},
         "messi",
         "alice[pw1[1000[10[5[3[200[17[",
         "meBlood",
         16},
        {"exchange GameLiYanxi defeat",
         "7",
         {{"outcome", "refused"}, {"code", "7"}},
         "messi",
         "alice[pw1[1000[10[5[3[200[17",
         "meMoney",
         1000},
        // Leaving writes the charge first: 0.3 of 1000 gold, and 5 blood.
        {"exchange GameLiYanxi leave",
         "1",
         {{"outcome", "accepted"}, {"payload", "1"}},
         "messi",
         "alice[pw1[1000[5[5[5[300[17",
         "meMoney",
         700},
        {R"(exchange GameLuoBen bossword "  hello boss ")",
         "1",
         {{"outcome", "accepted"}, {"payload", "1"}},
         "meixi",
         "  hello boss ",
         "meMoney",
         1000},
        {"exchange GameLuoBen brotherword hi there",
         "5",
         {{"outcome", "refused"}, {"code", "5"}},
         "hawei",
         "17",
         "meMoney",
         1000},
        // The video's reply is not looked at.
        {"exchange GameSufeiMasuo",
         "10",
         {{"outcome", "accepted"}, {"payload", "10"}},
         "TaiXi",
         "10[1000",
         "meMoney",
         1000},
    };
    // The rows share one session and one server, so whatever the driver and the server collect
    // must be told apart from row to row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        logInAlice();
        // The reply is set before the command runs, since the request may arrive at any time after
        // that.
        server.answerPayload(row.payload);
        // The server keeps the requests of all rows, so the count is compared with the one taken
        // here.
        const std::size_t before = server.received().size();
        // "exchange " is 9 characters long, so the name starts at index 9. In "exchange
        // GameEarnMoney 5" the next space is at 22, which gives 13 characters. Without an argument
        // find returns npos, and the still huge count makes substr run to the end of the line.
        const std::string endpoint = row.line.substr(9, row.line.find(' ', 9) - 9);
        // The command answers as soon as the exchange is under way; its outcome has to be fetched
        // later.
        EXPECT_EQ(session.run(row.line), json({{"ok", true}, {"started", endpoint}}));
        // Runs the engine until nothing is outstanding. A reply without the idle key counts as not
        // idle.
        EXPECT_EQ(session.run("idle").value("idle", false), true);
        json report = row.report;
        report["endpoint"] = endpoint;
        // The list holds this row's report alone, so reading it must also empty it; otherwise the
        // second row would already see two.
        EXPECT_EQ(session.run("exchanges"),
                  json({{"ok", true}, {"exchanges", json::array({report})}, {"pending", 0}}));
        const auto received = server.received();
        // Exactly one request per command: neither a repeat nor an extra one. It is an assertion
        // that stops the test because back() needs an element.
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().endpoint, endpoint);
        EXPECT_EQ(received.back().field(row.field), row.sent);
        // A failed get has no value and yields null, which matches none of the rows.
        EXPECT_EQ(session.run("get " + row.stored).value("value", json()), row.value);
    }
    // The whole form, in order, as `requests` shows it: the recipient goes with the kind.
    logInAlice();
    server.answerPayload("1");
    // Empties the driver's record of the requests made by the rows, so that the last check sees a
    // single one.
    session.run("requests");
    session.run("exchange GameLuoBen bossword hello boss");
    session.run("idle");
    // The explicit array matters: json would turn a braced list of such two-element lists, each
    // starting with a string, into an object and lose the order of the fields.
    const auto pair = [](const std::string& name, const std::string& value) {
        return json::array({name, value});
    };
    // For bossword the recipient in hawei is eyUID, 5; the brotherword row above sent meUID, 17,
    // in the same field.
    const json sent = {
        {"path", "/ODBBaFaLiya.asmx/GameLuoBen"},
        {"fields",
         json::array({pair("hawei", "5"), pair("meixi", "hello boss"), pair("jiekexun", "alice"),
                      pair("maidang", "pw1"), pair("fengyun", key), pair("fengyan", "bossword")})}};
    EXPECT_EQ(session.run("requests"), json({{"ok", true}, {"requests", json::array({sent})}}));
}

TEST(ExchangeCommands, BadArgumentsSendNothing) {
    GameServer server;
    Session session(server.base());
    ASSERT_TRUE(session.loaded());
    logInAlice();
    // With no tower placed, an upload without a layout has nothing to send, which the last row
    // relies on.
    DataBase::GetInstance().arrayList.clear();
    // A null error stands for the general usage text of the first row. It applies to endpoints the
    // command does not know, and a name in the wrong case is one of them.
    const struct {
        const char* line;
        const char* error;
    } rows[] = {
        {"exchange",
         "usage: exchange ENDPOINT [ARG], ENDPOINT one of GameACMiLan, GameBaiRen, "
         "GameBasaLong, GameEarnMoney, GameHanTaiLunTai, GameHanYiSe, GameKaiMeiRui, "
         "GameKaiTaLiYa, GameLiYanxi, GameLoveHanYiSe, GameLuoBen, GameSufeiMasuo"},
        {"exchange GameTieYing", nullptr},
        {"exchange gamelovehanyise", nullptr},
        {"exchange GameLoveHanYiSe 17", "exchange GameLoveHanYiSe: takes no argument"},
        {"exchange GameEarnMoney", "exchange GameEarnMoney UID: needs the target's uid, one word"},
        {"exchange GameEarnMoney 5 6",
         "exchange GameEarnMoney UID: needs the target's uid, one word"},
        {"exchange GameLiYanxi", "exchange GameLiYanxi defeat|leave: needs defeat or leave"},
        {"exchange GameLiYanxi won", "exchange GameLiYanxi defeat|leave: needs defeat or leave"},
        {"exchange GameLiYanxi leave now",
         "exchange GameLiYanxi defeat|leave: needs defeat or leave"},
        {"exchange GameLuoBen hello there",
         "exchange GameLuoBen brotherword|bossword TEXT: needs brotherword or bossword, then the "
         "message"},
        {"exchange GameLuoBen bossword \"open",
         "exchange GameLuoBen brotherword|bossword TEXT: TEXT must be the rest of the line or a "
         "JSON string"},
        {"exchange GameHanYiSe",
         "exchange GameHanYiSe [LAYOUT]: no tower placed (arrayList is empty), so there is nothing "
         "to upload; give LAYOUT to send one all the same"},
    };
    // Taken from the first row, so that row has to stay first.
    const std::string usage = rows[0].error;
    for (const auto& row : rows) {
        const json reply = session.run(row.line);
        EXPECT_EQ(reply, json({{"ok", false}, {"error", row.error ? row.error : usage}}))
            << row.line;
    }
    // A leave with a bad argument writes no charge.
    EXPECT_EQ(DataBase::GetInstance().intEarnGold, 200);
    // Gives an exchange started by mistake the time to reach the server; without this wait the
    // empty list below would prove little.
    session.run("idle");
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(session.run("exchanges"),
              json({{"ok", true}, {"exchanges", json::array()}, {"pending", 0}}));
}

TEST(ExchangeCommands, OutlivesASceneSwitchAndReportsTransportFailures) {
    GameServer server;
    // The reply is chosen by endpoint, not by arrival, because two exchanges are under way
    // together and their order at the server is not fixed.
    server.answer([](const Received& received) {
        if (received.endpoint == "GameKaiTaLiYa") {
            return testing::ServerReply{500, "inside trouble"};
        }
        return payloadReply("1[17[alice[1000]");
    });
    Session session(server.base());
    ASSERT_TRUE(session.loaded());
    logInAlice();
    session.run("exchange GameLoveHanYiSe");
    session.run("exchange GameKaiTaLiYa");
    // No frame has run since the two commands, so neither reply has been handled. Reading the
    // reports does not drop what is pending, as both still finish below.
    EXPECT_EQ(session.run("exchanges"),
              json({{"ok", true}, {"exchanges", json::array()}, {"pending", 2}}));
    // The scene the exchanges were started in goes before their replies are handled.
    ASSERT_TRUE(session.engine().scenes().loadNow("Second"));
    EXPECT_TRUE(session.run("idle").value("idle", false));
    const json done = session.run("exchanges");
    // The count is checked first, since the loop below would pass on an empty list.
    ASSERT_EQ(done["exchanges"].size(), 2u) << done;
    EXPECT_EQ(done["pending"], 0);
    // Replies may finish in either order, so each report is recognised by its endpoint.
    for (const json& report : done["exchanges"]) {
        if (report["endpoint"] == "GameLoveHanYiSe") {
            EXPECT_EQ(report["outcome"], "accepted") << report;
        } else {
            EXPECT_EQ(report["outcome"], "httperror") << report;
            EXPECT_EQ(report["status"], 500) << report;
        }
    }
    // The accepted reply still reached the store, although the scene that was loaded when it was
    // requested is gone.
    EXPECT_EQ(DataBase::GetInstance().arrRank, std::vector<std::string>{"1[17[alice[1000"});
    // After the HTTP error the list has no value at all, which is different from an empty list.
    EXPECT_FALSE(DataBase::GetInstance().arrMyBoss.has_value());

    // Nobody listens at the address any more.
    std::string closed;
    {
        // The server lives just long enough to hand out an address. Once it is destroyed the
        // address is still well formed, but connections to it fail.
        GameServer gone;
        closed = gone.base();
    }
    // Changed while the engine is running: the address must be read from the settings for each
    // exchange, not kept from the start.
    session.engine().settings().serverBase = closed;
    session.run("exchange GameACMiLan");
    EXPECT_TRUE(session.run("idle").value("idle", false));
    const json failed = session.run("exchanges")["exchanges"];
    ASSERT_EQ(failed.size(), 1u) << failed;
    EXPECT_EQ(failed[0]["endpoint"], "GameACMiLan");
    // No HTTP reply came at all, so the outcome differs from the httperror of the 500 above.
    EXPECT_EQ(failed[0]["outcome"], "network") << failed;
    // The wording comes from the transport and may vary, so the test asks just for some text.
    EXPECT_FALSE(failed[0].value("error", "").empty()) << failed;
}

}  // namespace
}  // namespace tarn
