// The player data store, the reply extraction, the account records and the exchange frame
// against a real HTTP server on loopback.

#include <limits>

#include <gtest/gtest.h>

#include "core/AccountExchanges.h"
#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "login_fixture.h"
#include "platform/scene/FieldIO.h"

namespace tarn {
namespace {

using nlohmann::json;
using testing::GameServer;
using testing::payloadReply;
using testing::replyXml;

// The store is one object for the whole process and other tests write to it, so the reset has to
// come first or their values would show up here. Names and values are checked by separate means: a
// visitor records the order in which fields() reports the members, while the JSON object gives the
// values but sorts its keys by name and so can't show the order.
TEST(DataBase, FirstInstanceHoldsTheInitialValuesInDeclarationOrder) {
    DataBase::ResetForTests();
    DataBase& store = DataBase::GetInstance();
    EXPECT_EQ(&store, &DataBase::GetInstance());
    EXPECT_EQ(DataBase::myinstance, &store);

    // The driver sees exactly these fields, in this order, with these values.
    const std::vector<std::pair<std::string, json>> expected = {
        {"isOpen", false},
        {"arrayList", json::array()},
        {"isAllBtn", true},
        {"isPlayerDeath", false},
        {"isHome", false},
        {"intNum", 0},
        {"intNumOne", 0},
        {"intEarnGold", 0},
        {"intTower2", 0},
        {"boolSuccess", false},
        {"arrEnemyList", json::array()},
        {"arrBrother", json::array()},
        {"arrRank", json::array()},
        {"arrMyBoss", nullptr},
        {"arrEverFour", json::array()},
        {"intBlood", 0},
        {"isOneOnly", false},
        {"isGetBrother", false},
        {"isGoing", false},
        {"meName", ""},
        {"mePwd", ""},
        {"meUID", ""},
        {"meTowerInfo", ""},
        {"meTowerAccepted", ""},
        {"meBossID", ""},
        {"meMoney", 0},
        {"meMoneyUp", 0},
        {"meBlood", 0},
        {"enemyList", ""},
        {"eyUID", ""},
        {"eyName", ""},
        {"eyTowerInfo", ""},
        {"eyMoney", 0},
        {"eyMoneyTemp", 0},
        {"eyBlood", 0},
    };
    // Records the field names in the order of the calls and leaves the values alone. Each overload
    // passes on to note(), so a field is listed whatever its type is.
    struct Names final : FieldVisitor {
        std::vector<std::string> names;
        void note(std::string_view n) { names.emplace_back(n); }
        void visit(std::string_view n, std::int32_t&) override { note(n); }
        void visit(std::string_view n, float&) override { note(n); }
        void visit(std::string_view n, double&) override { note(n); }
        void visit(std::string_view n, bool&) override { note(n); }
        void visit(std::string_view n, std::string&) override { note(n); }
        void visit(std::string_view n, Vec2&) override { note(n); }
        void visit(std::string_view n, Vec3&) override { note(n); }
        void visit(std::string_view n, std::vector<std::string>&) override { note(n); }
        // Serves a list that may be unset, which is not the same as empty: the table above expects
        // null for arrMyBoss but an empty array for arrayList.
        void visit(std::string_view n, std::optional<std::vector<std::string>>&) override {
            note(n);
        }
        void visit(std::string_view n, std::vector<ControlBinding>&) override { note(n); }
        void visitRef(std::string_view n, RefSlot&) override { note(n); }
        void visitRefList(std::string_view n, RefListSlot&) override { note(n); }
    } names;
    store.fields(names);
    // The loop below indexes the recorded names by the size of the expected table, so a shorter
    // list has to stop the test here instead of being read past its end.
    ASSERT_EQ(names.names.size(), expected.size());
    const json all = fieldsToJson(store);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(names.names[i], expected[i].first) << "position " << i;
        EXPECT_EQ(all.at(expected[i].first), expected[i].second) << expected[i].first;
    }
}

TEST(DataBase, SubstringTextCutsThePayloadOutOfTheReply) {
    // The marker that stands directly before the payload. It is a separate string so that one case
    // can put a second marker between "first" and "second" and show that the cut is made at the
    // first one, with the second kept as payload text.
    const std::string m = "com/\">";
    const struct {
        std::string reply;
        std::string payload;
    } cases[] = {
        {"", ""},
        {"<string>5[abc</string>", ""},  // no payload marker
        {replyXml("5[abc[[100[0[7[x"), "5[abc[[100[0[7[x"},
        {replyXml(""), ""},                      // the end follows the marker directly
        {"<string xmlns=\"a.com/\">5[abc", ""},  // marker but no end
        {"a.com/\">first" + m + "second</string>", "first" + m + "second"},  // first marker
        {"</string>x.com/\">after</string>", "after"},     // the end is looked for after it
        {replyXml("Tom &amp; Jerry"), "Tom &amp; Jerry"},  // no decoding of references
        {replyXml("中文[密码"), "中文[密码"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataBase::SubstringText(c.reply), c.payload) << c.reply;
    }
}

// Fields are split at '[', and a trailing separator opens one more, empty field. So 17[[[100[0[7[
// has seven fields and is enough for a login, while 17[[[100[0[7 has six, enough for a
// registration but one short for a login. Fields past the seventh are dropped, as "extra" shows.
TEST(AccountRecords, LoginAndRegistrationPayloads) {
    // The login flag picks the parser. An empty record means that this parser has to reject the
    // payload.
    struct Case {
        std::string payload;
        bool login;
        std::optional<AccountRecord> record;
    };
    // The numbers reach both ends of the 32-bit range, and 2147483648, one above the largest, is
    // rejected. A minus sign is accepted, as in -40; a plus sign, a blank, an exponent, a trailing
    // letter and an empty field are not.
    const Case cases[] = {
        {"17[[[100[0[7[", true, AccountRecord{"17", "", "", 100, 0, 7, ""}},
        {"17[[[100[0[7", false, AccountRecord{"17", "", "", 100, 0, 7, ""}},
        {"5[1:T:1.0:2.0:3.0][u9[-40[2147483647[-2147483648[enemies[extra", true,
         AccountRecord{"5", "1:T:1.0:2.0:3.0]", "u9", -40, std::numeric_limits<std::int32_t>::max(),
                       std::numeric_limits<std::int32_t>::min(), "enemies"}},
        // Fewer fields than the record has.
        {"17[[[100[0[7", true, std::nullopt},
        {"17[[[100[0", false, std::nullopt},
        {"1", true, std::nullopt},
        // Numbers that are not 32-bit decimal integers.
        {"17[[[1e2[0[7[", true, std::nullopt},
        {"17[[[100[ 0[7[", true, std::nullopt},
        {"17[[[100[+0[7[", true, std::nullopt},
        {"17[[[[0[7[", true, std::nullopt},
        {"17[[[100[0[2147483648[", true, std::nullopt},
        {"17[[[100[0[7x", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = c.login ? ParseLoginRecord(c.payload) : ParseRegisterRecord(c.payload);
        // Once both sides agree on whether there is a record, a filled result implies a filled
        // expectation, so the dereferences of c.record below are valid.
        ASSERT_EQ(got.has_value(), c.record.has_value()) << c.payload;
        if (got) {
            EXPECT_EQ(got->uid, c.record->uid) << c.payload;
            EXPECT_EQ(got->towerInfo, c.record->towerInfo) << c.payload;
            EXPECT_EQ(got->bossId, c.record->bossId) << c.payload;
            EXPECT_EQ(got->money, c.record->money) << c.payload;
            EXPECT_EQ(got->moneyUp, c.record->moneyUp) << c.payload;
            EXPECT_EQ(got->blood, c.record->blood) << c.payload;
            EXPECT_EQ(got->enemyList, c.record->enemyList) << c.payload;
        }
    }
}

TEST(AccountRecords, RegistrationLeavesEnemyListAsItWas) {
    DataBase::ResetForTests();
    DataBase& store = DataBase::GetInstance();
    store.enemyList = "kept";
    // The payload does carry a seventh field, but a registration must not let it reach enemyList.
    // The parse result is dereferenced at once, so the text here has to be one that parses.
    StoreRegistration(store, "bob", "pw", *ParseRegisterRecord("17[[[100[0[7[ignored"));
    EXPECT_EQ(store.enemyList, "kept");
    EXPECT_EQ(store.meUID, "17");
    EXPECT_EQ(store.meMoney, 100);
    EXPECT_EQ(store.meBlood, 7);
    // A login does replace enemyList: its empty seventh field overwrites "kept" and is not taken
    // as missing.
    StoreLogin(store, "bob", "pw", *ParseLoginRecord("17[[[100[0[7["));
    EXPECT_EQ(store.enemyList, "");
}

// The frame: one routine shape, three outcomes, run by a component of a headless engine.
class Issuer : public Component {};

// What one exchange ended in: the handler that ran and what it was given. The text stays "none" if
// no handler ran.
struct Outcome {
    std::string what;  // "failed", "refused", "accepted"
    std::string detail;
};

// Starts one exchange and runs the engine until it is answered. The handlers hold a reference to
// the local outcome, so the wait has to come before the return.
Outcome runOne(Engine& engine, Issuer& issuer, const std::string& endpoint,
               std::vector<std::string> refusals) {
    Outcome outcome{"none", ""};
    Exchange exchange;
    exchange.endpoint = endpoint;
    // The form repeats the name "a" and uses a space, '&', '=', '+' and a non-ASCII character, so
    // lost order, merged names or missing encoding would all show at the server.
    exchange.form = {{"a", "1 & 2"}, {"b", "中"}, {"a", "=x+"}};
    exchange.refusalCodes = std::move(refusals);
    exchange.failed = [&](const HttpReply& reply) {
        // The detail names each error flag that is set, which tells an HTTP error status from a
        // connection that failed.
        outcome = {"failed", std::string(reply.networkError ? "network" : "") +
                                 (reply.httpError ? "http" : "")};
    };
    exchange.refused = [&](const std::string& code) { outcome = {"refused", code}; };
    exchange.accepted = [&](const std::string& payload) { outcome = {"accepted", payload}; };
    issuer.startRoutine(RunExchange(engine, std::move(exchange)));
    EXPECT_TRUE(testing::runUntilAnswered(engine));
    return outcome;
}

TEST(ExchangeFrame, OutcomesAgainstALoopbackServer) {
    GameServer server;
    server.answer([](const testing::Received& r) -> testing::ServerReply {
        if (r.endpoint == "Broken") {
            // The body holds "1", which the matching case lists as a refusal code. The outcome
            // must still be "failed", because the status decides before the body is read.
            return {500, replyXml("1")};
        }
        if (r.endpoint == "NoMarker") {
            // Without the marker the payload is empty, so the "2" in this body must not match the
            // refusal code "2".
            return {200, "<string>2</string>"};
        }
        if (r.endpoint == "Refuse") {
            return payloadReply("10");
        }
        return payloadReply("5[x]");
    });
    EngineOptions options;
    options.settings.serverBase = server.base() + "/";  // a trailing '/' does no harm
    Engine engine(std::move(options));
    Issuer& issuer = engine.createObject("Issuer").addComponent<Issuer>();

    const struct {
        std::string endpoint;
        std::vector<std::string> refusals;
        std::string what;
        std::string detail;
    } cases[] = {
        {"Accept", {"2", "10"}, "accepted", "5[x]"}, {"Refuse", {"2", "10"}, "refused", "10"},
        {"Refuse", {"1", "Ten"}, "accepted", "10"},  // whole-text comparison only
        {"Broken", {"1"}, "failed", "http"},         // the body is not looked at
        {"NoMarker", {"2"}, "accepted", ""},         // no marker: the empty payload
    };
    for (const auto& c : cases) {
        const Outcome outcome = runOne(engine, issuer, c.endpoint, c.refusals);
        EXPECT_EQ(outcome.what, c.what) << c.endpoint;
        EXPECT_EQ(outcome.detail, c.detail) << c.endpoint;
    }
    // The form reached the endpoint's path with its fields in order, UTF-8 and form-encoded.
    const auto received = server.received();
    // Guards the access to received[0], which belongs to the first case because runOne finishes
    // each exchange before the next one starts.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].endpoint, "Accept");
    const std::vector<std::pair<std::string, std::string>> form = {
        {"a", "1 & 2"}, {"b", "中"}, {"a", "=x+"}};
    EXPECT_EQ(received[0].fields, form);
}

TEST(ExchangeFrame, NetworkFailureWhenNothingListens) {
    int port = 0;
    {
        // Taking a port from a server that has just been closed gives a number on which nothing
        // listens. The inner scope ends the server before the exchange is sent.
        GameServer closed;  // bound, then gone: its port refuses connections
        const std::string base = closed.base();
        // The last colon is the one before the port; the first belongs to the scheme.
        port = std::stoi(base.substr(base.rfind(':') + 1));
    }
    EngineOptions options;
    options.settings.serverBase = "http://127.0.0.1:" + std::to_string(port);
    Engine engine(std::move(options));
    Issuer& issuer = engine.createObject("Issuer").addComponent<Issuer>();
    const Outcome outcome = runOne(engine, issuer, "GameTieYing", {"2"});
    EXPECT_EQ(outcome.what, "failed");
    EXPECT_EQ(outcome.detail, "network");
}

TEST(ExchangeFrame, ReplyAfterTheIssuerIsGoneIsNotHandled) {
    GameServer server;
    server.answerPayload("5");
    EngineOptions options;
    options.settings.serverBase = server.base();
    Engine engine(std::move(options));
    Object& object = engine.createObject("Issuer");
    Issuer& issuer = object.addComponent<Issuer>();
    bool handled = false;
    Exchange exchange;
    exchange.endpoint = "GameTieYing";
    exchange.accepted = [&](const std::string&) { handled = true; };
    issuer.startRoutine(RunExchange(engine, std::move(exchange)));
    // Destroys the issuer while its exchange is still open. The reply still arrives, but the
    // routine that would call the accepted handler went away with its component.
    engine.destroy(object);
    ASSERT_TRUE(testing::runUntilAnswered(engine));
    // Two more frames give a routine left over by mistake the chance to run its handler before the
    // check.
    engine.runFrames(2);
    EXPECT_FALSE(handled);
    // Shows that the request did go out, so the silent handler is due to the destroyed issuer and
    // not to an exchange that was never sent.
    EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
}  // namespace tarn
