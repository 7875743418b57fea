// The login screen: its checks, the two account exchanges against a loopback server, the
// remembered credentials in the secret store, and the guest entry.

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "core/Login.h"
#include "core/RefusalText.h"
#include "login_fixture.h"
#include "platform/scene/FieldIO.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::LoginHarness;
using testing::payloadReply;
using testing::Received;
using testing::ServerReply;
using testing::TempDir;

// text(K) of the English resource; never empty, so that a comparison with it means something.
std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    // A fatal ASSERT may only stand in a function that returns void, so an empty text is recorded
    // as a failure here and the caller still gets its string.
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

// Each test gets its own server, folder and secret-store application, while DataBase is one
// instance shared by the whole process and has to be reset. Several harnesses opened within one
// test share the preference file and the remembered credentials, which is how a later screen sees
// what an earlier one left behind.
class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so nothing reaches a secret
        // store outside the private session.
        ASSERT_TRUE(testing::inPrivateSession()) << "run through scripts/with-services";
        DataBase::ResetForTests();
    }
    // The harness loads the scene and runs one frame before it is returned, so whatever the screen
    // should find at its start must be written before this call.
    std::unique_ptr<LoginHarness> open() {
        auto harness = std::make_unique<LoginHarness>(dir_, server_.base(), secrets_);
        EXPECT_TRUE(harness->ready());
        return harness;
    }
    std::optional<std::string> remembered(LoginHarness& h) {
        return h.engine().secrets().lookup(Login::kUserInfo);
    }

    // The harnesses are locals of the test bodies and are destroyed before these members, so the
    // server and the folder outlast every engine that uses them.
    GameServer server_;
    TempDir dir_;
    std::string secrets_ = testing::uniqueSecretApplication();
};

TEST_F(LoginTest, ChecksBeforeSendingInOrder) {
    server_.answerPayload("");
    auto h = open();
    const std::string astral = "\xF0\x9D\x84\x9E";  // one character, two UTF-16 code units
    // The registration cases sit on both sides of each limit: names of 3 to 10 code units and
    // passwords of 3 to 12 pass. They also fix the order of the checks: "ab" with an empty
    // password reports the short name, and only a name of valid length gets as far as the
    // password.
    const struct {
        bool registering;
        std::string name;
        std::string pwd;
        std::string key;  // "" when the request is sent
    } cases[] = {
        {false, "", "pw", "namenot"},
        {false, "", "", "namenot"},
        {false, "bob", "", "pwdnot"},
        {false, "b", "p", ""},  // logging in checks no lengths
        {false, " ", " ", ""},  // nor trims
        {true, "", "pw", "namenot"},
        {true, "ab", "", "nameLenth"},
        {true, "abcdefghijk", "", "nameAbove"},
        {true, "abc", "", "pwdnot"},
        {true, "abc", "pw", "pwdUnder"},
        {true, "abc", "abcdefghijklm", "pwdAbove"},
        {true, "abc", "abcdefghijkl", ""},
        {true, "abcdefghij", "abc", ""},
        {true, "中文字", "密码锁", ""},      // three code units each
        {true, astral, "abc", "nameLenth"},  // two code units
        {true, "ab" + astral, "abc", ""},    // four
        {true, astral + astral + astral + astral + astral + "a", "abc", "nameAbove"},  // 11
        {true, "abc", astral + astral + astral + astral + astral + astral + "a", "pwdAbove"},
    };
    for (const auto& c : cases) {
        // The server's list grows over all the cases, so each one is measured against the count
        // just before its press.
        const std::size_t before = server_.received().size();
        h->type(c.name, c.pwd);
        if (c.registering) {
            h->login().TarnRegister();
        } else {
            h->login().TarnLogin();
        }
        // After a refused press nothing is in flight and this returns after a single frame, while
        // the message is still up. After a sent one it waits until the reply has been handled.
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const auto received = server_.received();
        if (c.key.empty()) {
            // Fatal, because back() below needs at least one entry.
            ASSERT_EQ(received.size(), before + 1) << c.name << " / " << c.pwd;
            const Received& sent = received.back();
            EXPECT_EQ(sent.endpoint, c.registering ? "GameHanJiang" : "GameTieYing");
            EXPECT_EQ(sent.field(c.registering ? "LiYan" : "JinTai"), c.name);
            EXPECT_EQ(sent.field(c.registering ? "YanXi" : "TaiXi"), c.pwd);
        } else {
            EXPECT_EQ(received.size(), before) << c.name << " / " << c.pwd;
            EXPECT_TRUE(h->messageShown());
            EXPECT_EQ(h->message(), text(c.key)) << c.name << " / " << c.pwd;
        }
    }
}

TEST_F(LoginTest, FormsGoOutInTheirOrderWithTheClientKey) {
    server_.answerPayload("");
    auto h = open();
    // The values contain the form's own separators. Sent without encoding, "TaiXi=p&w=" would be
    // parsed by the server as TaiXi "p" and a second field "w" with an empty value.
    h->type("na me", "p&w=");
    h->login().TarnLogin();
    h->type("reg", "pwd");
    h->login().TarnRegister();
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    auto received = server_.received();
    ASSERT_EQ(received.size(), 2u);
    // Both requests are in flight together and may arrive in either order, so the login is moved
    // to the front before the comparison.
    if (received[0].endpoint != "GameTieYing") {
        std::swap(received[0], received[1]);
    }
    const std::string key = h->engine().settings().clientKey;
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Comparing the whole vector makes a missing, additional or reordered field fail. The name
    // "hanyise" carries the client key in this form but the fixed "Tarn" in the registration form.
    EXPECT_EQ(
        received[0].fields,
        (Fields{{"hanyise", key}, {"JinTai", "na me"}, {"TaiXi", "p&w="}, {"NiuDun", "Tarn"}}));
    EXPECT_EQ(received[1].endpoint, "GameHanJiang");
    EXPECT_EQ(received[1].fields,
              (Fields{{"LiYan", "reg"}, {"YanXi", "pwd"}, {"hanyise", "Tarn"}, {"jintaixi", key}}));
}

// What the screen and the store must look like after one reply. LoginReplies first puts a text key
// into the message and replaces it with the shown text before comparing.
struct Expected {
    std::string message;  // "" when none is shown
    bool barShown;
    bool accepted;  // the store filled, the credentials remembered, "PlayerIn" loaded
};

// Relies on the caller having reset DataBase, stored "old[secret" and typed the name "alice". The
// checks are not fatal, so one bad case reports all its differences, labelled with `what`.
void expectOutcome(LoginHarness& h, const std::string& what, const Expected& e,
                   const DataBase& store, const std::optional<std::string>& remembered,
                   const std::string& acceptedRemembered) {
    EXPECT_EQ(h.messageShown(), !e.message.empty()) << what;
    if (!e.message.empty()) {
        EXPECT_EQ(h.message(), e.message) << what;
    }
    EXPECT_EQ(h.barShown(), e.barShown) << what;
    if (e.accepted) {
        EXPECT_EQ(remembered, acceptedRemembered) << what;
        EXPECT_EQ(store.meName, "alice") << what;
    } else {
        EXPECT_EQ(remembered, "old[secret") << what;  // unchanged
        EXPECT_EQ(store.meName, "") << what;
        EXPECT_EQ(store.meUID, "") << what;
    }
}

TEST_F(LoginTest, LoginReplies) {
    // The status is judged before the payload: the record that is accepted with 200 gives
    // "datafailt" with 500. Code "1" is no refusal here, unlike in registration, and leaves the
    // bar up without a message.
    const struct {
        ServerReply reply;
        Expected expected;
    } cases[] = {
        {payloadReply("10"), {"loginfailt", false, false}},
        {payloadReply("2"), {"loginfailt", false, false}},
        {payloadReply(""), {"", true, false}},
        {{200, "<html>no payload marker</html>"}, {"", true, false}},
        {{500, testing::replyXml("17[[[100[0[7[")}, {"datafailt", false, false}},
        // A record with fewer fields, or a number that is no decimal integer, is as "".
        {payloadReply("17[[[100[0[7"), {"", true, false}},
        {payloadReply("17[[[1x[0[7["), {"", true, false}},
        {payloadReply("1"), {"", true, false}},
        {payloadReply("17[[[100[0[7["), {"", true, true}},
    };
    for (const auto& c : cases) {
        DataBase::ResetForTests();
        // The lambda holds a reference to the current case, so its request has to be answered
        // within this pass; runUntilAnswered below sees to that.
        server_.answer([&c](const Received&) { return c.reply; });
        auto h = open();
        // Stored again in each pass, after the screen has read its fields, so that a changed value
        // can only come from this login.
        ASSERT_TRUE(h->engine().secrets().store(Login::kUserInfo, "old[secret"));
        h->type("alice", "pw1");
        h->login().TarnLogin();
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const std::string what = c.reply.body;
        // The table is built before any engine exists and so holds keys; the text is looked up
        // here, while a harness is alive.
        Expected e = c.expected;
        if (!e.message.empty()) {
            e.message = text(e.message);
        }
        expectOutcome(*h, what, e, DataBase::GetInstance(), remembered(*h), "alice[pw1");
        if (e.accepted) {
            const DataBase& store = DataBase::GetInstance();
            EXPECT_EQ(store.mePwd, "pw1");
            // The payload "17[[[100[0[7[" splits at '[' into 17, two empty fields, 100, 0, 7 and
            // an empty seventh. Without the last bracket there are only six fields, and the record
            // is not accepted.
            EXPECT_EQ(store.meUID, "17");
            EXPECT_EQ(store.meTowerInfo, "");
            EXPECT_EQ(store.meBossID, "");
            EXPECT_EQ(store.meMoney, 100);
            EXPECT_EQ(store.meMoneyUp, 0);
            EXPECT_EQ(store.meBlood, 7);
            EXPECT_EQ(store.enemyList, "");
            EXPECT_TRUE(testing::runUntil(h->engine(), [&] { return h->scene() == "PlayerIn"; }));
        } else {
            // Nothing else happens: the typed fields stay, the scene stays.
            EXPECT_EQ(h->typedName(), "alice");
            EXPECT_EQ(h->typedPwd(), "pw1");
            // A scene switch takes about a hundred frames of the load counter, so 200 are enough
            // to show that none was started.
            h->engine().runFrames(200);
            EXPECT_EQ(h->scene(), "Login") << what;
            // Comparing every serialised field with a fresh store also catches a partial write,
            // such as a user id kept from "17[[[1x[0[7[" although its money field is invalid.
            EXPECT_EQ(fieldsToJson(DataBase::GetInstance()), [] {
                DataBase fresh;
                return fieldsToJson(fresh);
            }()) << what;
        }
    }
}

TEST_F(LoginTest, RegistrationReplies) {
    const struct {
        std::string payload;
        std::string message;  // key, or key + code
        std::string code;
        bool barShown;
        bool accepted;
    } cases[] = {
        {"1", "namedouble", "", false, false},
        {"2", "registFail", "2", false, false},
        {"3", "registFail", "3", false, false},
        {"4", "registFail", "4", false, false},
        {"10", "registFail", "10", false, false},
        {"", "", "", true, false},
        {"21[1:Tower01(Clone):1.0:2.0:3.0][u5[5", "", "", true, false},  // too few fields
        {"21[1:Tower01(Clone):1.0:2.0:3.0][u5[5[6[7", "", "", true, true},
    };
    for (const auto& c : cases) {
        DataBase::ResetForTests();
        // Set after the reset as a marker: registration replies carry no such field, so the value
        // must survive both refusal and acceptance.
        DataBase::GetInstance().enemyList = "kept";
        server_.answerPayload(c.payload);
        auto h = open();
        ASSERT_TRUE(h->engine().secrets().store(Login::kUserInfo, "old[secret"));
        h->type("alice", "pw2");
        h->login().TarnRegister();
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        // A refused registration has the code's meaning after it.
        Expected e{c.message.empty() ? ""
                   : c.code.empty()  ? text(c.message)
                                     : RefusalText("GameHanJiang", c.code, "registFail"),
                   c.barShown, c.accepted};
        const DataBase& store = DataBase::GetInstance();
        expectOutcome(*h, c.payload, e, store, remembered(*h), "alice[pw2");
        EXPECT_EQ(store.enemyList, "kept") << c.payload;
        if (c.accepted) {
            EXPECT_EQ(store.mePwd, "pw2");
            EXPECT_EQ(store.meUID, "21");
            // Only '[' separates fields, so the ']' that closes a tower entry stays part of the
            // text. This record is complete with six fields, where a login needs seven.
            EXPECT_EQ(store.meTowerInfo, "1:Tower01(Clone):1.0:2.0:3.0]");
            EXPECT_EQ(store.meBossID, "u5");
            EXPECT_EQ(store.meMoney, 5);
            EXPECT_EQ(store.meMoneyUp, 6);
            EXPECT_EQ(store.meBlood, 7);
            EXPECT_TRUE(testing::runUntil(h->engine(), [&] { return h->scene() == "PlayerIn"; }));
        }
    }
}

TEST_F(LoginTest, TransportFailuresShowTheirTexts) {
    server_.answer([](const Received&) { return ServerReply{503, "busy"}; });
    auto h = open();
    // Drains the lines of the start-up, so the search below sees only what this exchange logged.
    h->engine().log().takeLines();
    h->type("alice", "pw2");
    h->login().TarnRegister();
    ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
    EXPECT_EQ(h->message(), text("datafailt"));
    EXPECT_FALSE(h->barShown());
    const auto lines = h->engine().log().takeLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info: GameHanJiang: HTTP error true"),
              lines.end());

    // Nothing listens: a network failure.
    int port = 0;
    {
        // Binding a real server finds a free port, and leaving the block closes it again, so a
        // connection to that port is refused.
        GameServer closed;
        port = std::stoi(closed.base().substr(closed.base().rfind(':') + 1));
    }
    LoginHarness offline(dir_, "http://127.0.0.1:" + std::to_string(port), secrets_);
    ASSERT_TRUE(offline.ready());
    offline.type("alice", "pw1");
    offline.login().TarnLogin();
    ASSERT_TRUE(testing::runUntilAnswered(offline.engine()));
    // No reply at all gives a different text from a reply with an error status, which showed
    // "datafailt" above.
    EXPECT_EQ(offline.message(), text("netfailt"));
    EXPECT_FALSE(offline.barShown());
}

TEST_F(LoginTest, RememberedValueFillsTheFields) {
    const struct {
        std::string value;
        std::string name;
        std::string pwd;
    } cases[] = {
        {"bob[pw", "bob", "pw"},
        {"a[b[c", "a", "b"},  // a name with '[' is restored only up to it
        {"solo", "solo", ""},
        {"[pw", "", "pw"},
        {"", "", ""},
        {"中文[密码 ü", "中文", "密码 ü"},
    };
    for (const auto& c : cases) {
        {
            // Written through a separate store under the same application name, before the screen
            // opens, because the fields are filled only when the scene starts.
            auto writer = makeSecretServiceStore(secrets_);
            ASSERT_TRUE(writer->store(Login::kUserInfo, c.value)) << writer->lastError();
        }
        auto h = open();
        EXPECT_EQ(h->typedName(), c.name) << c.value;
        EXPECT_EQ(h->typedPwd(), c.pwd) << c.value;
    }
}

TEST_F(LoginTest, PlainPreferenceOfAnOlderVersionMovesIntoTheSecretStore) {
    const auto prefsFile = dir_.path() / "prefs.json";
    {
        // The same file that coreOptions gives to the engine. The block ends before the engine
        // opens it, and the harness below is closed in the same way before the file is read again.
        Preferences old(prefsFile);
        ASSERT_TRUE(old.setString(Login::kUserInfo, "old[pw"));
        ASSERT_TRUE(old.setString("other", "kept"));
    }
    {
        auto h = open();
        EXPECT_EQ(h->typedName(), "old");
        EXPECT_EQ(h->typedPwd(), "pw");
        EXPECT_EQ(remembered(*h), "old[pw");
    }
    Preferences after(prefsFile);
    EXPECT_FALSE(after.hasKey(Login::kUserInfo));
    EXPECT_EQ(after.getString("other"), "kept");

    // When both are there the protected copy wins and the plain one goes.
    ASSERT_TRUE(after.setString(Login::kUserInfo, "older[x"));
    {
        auto h = open();
        EXPECT_EQ(h->typedName(), "old");
        EXPECT_EQ(remembered(*h), "old[pw");
    }
    // A new object reads the file as the engine left it; `after` was opened before that change.
    EXPECT_FALSE(Preferences(prefsFile).hasKey(Login::kUserInfo));
}

TEST_F(LoginTest, GuestEntryWritesTheGuestSetUpAndNothingElse) {
    DataBase& store = DataBase::GetInstance();
    // These fields are not part of the guest set-up. Values that stand out make it visible if the
    // entry clears or overwrites one of them.
    store.meTowerInfo = "1:Tower01(Clone):1.0:2.0:3.0]";
    store.meBossID = "boss";
    store.eyMoneyTemp = 77;
    store.meMoneyUp = 5;
    store.enemyList = "e";
    store.arrayList = {"x"};
    store.isAllBtn = false;
    auto h = open();
    ASSERT_TRUE(h->engine().secrets().store(Login::kUserInfo, "old[secret"));
    // Copied after the scene has started, so it is the state right before the press, and only the
    // fields assigned below may differ afterwards.
    DataBase expected = store;
    expected.eyUID = "1111";
    expected.eyName = "Tourist";
    // Sixteen towers in two groups of eight. The second group repeats the first one's x values
    // with z lower by 35.2, for example 95.2 and 60.0 at x 56.8.
    expected.eyTowerInfo =
        "-3280601:Tower01(Clone):56.8:2.0:95.2]-3280602:Tower01(Clone):67.8:2.0:100.5]"
        "-3280605:Tower01(Clone):80.3:2.0:93.2]-3280606:Tower01(Clone):87.3:2.0:100.6]"
        "-3280607:Tower01(Clone):43.1:2.0:110.9]-3280608:Tower01(Clone):35.7:2.0:98.2]"
        "-3280609:Tower01(Clone):28.2:2.0:111.8]-3280610:Tower01(Clone):27.2:2.0:90.8]"
        "-328080:Tower01(Clone):56.8:2.0:60.0]-328112:Tower01(Clone):67.8:2.0:65.3]"
        "-328144:Tower01(Clone):80.3:2.0:58.0]-328176:Tower01(Clone):87.3:2.0:65.4]"
        "-328240:Tower01(Clone):43.1:2.0:75.7]-328272:Tower01(Clone):35.7:2.0:63.0]"
        "-328304:Tower01(Clone):28.2:2.0:76.6]-328336:Tower01(Clone):27.2:2.0:55.6]";
    expected.eyMoney = 3000;
    expected.eyBlood = 30;
    expected.meUID = "2222";
    expected.meName = "Tourist";
    expected.mePwd = h->engine().settings().guestPassword;
    expected.meMoney = 2000;
    expected.meBlood = 50;
    // Makes sure the setting holds a password at all, since two empty strings would also compare
    // equal.
    ASSERT_EQ(expected.mePwd.size(), 4u);

    h->login().LoginEmple();
    EXPECT_TRUE(h->barShown());
    // Compared before any further frame runs, so the whole set-up must be written during the press
    // itself and not when the scene loads.
    EXPECT_EQ(fieldsToJson(store), fieldsToJson(expected));
    EXPECT_TRUE(testing::runUntil(h->engine(), [&] { return h->scene() == "PlayerTourist"; }));
    // Checked after the switch, so it covers the whole way in: a guest needs no exchange with the
    // server.
    EXPECT_TRUE(server_.received().empty());
    EXPECT_EQ(remembered(*h), "old[secret");
}

}  // namespace
}  // namespace tarn
