// The wire and the account, list, layout, message and video rules, against a real tarn-server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Fixture.h"

namespace tarn::test {
namespace {

using Service = ServiceTest;

// Fixes the order of the checks as well as their results: an unknown path gives 404 even for GET,
// while a known path with another method gives 405, even when the body is a proper form.
TEST_P(Service, FrameAnswersOnlyFormPostsToKnownEndpoints) {
    struct Case {
        std::string method, path, body, type;
        int status;
    };
    const std::string login = "/ODBBaFaLiya.asmx/GameTieYing";
    // Each 400 row breaks the form in its own way: %zz is not hex, %C3 decodes to a lone UTF-8
    // lead byte, a repeats, the body is 20000 bytes long, or the content type is JSON. The last
    // row leaves out most login fields and still gets 200, because a well-formed form is refused
    // in the payload and not by the HTTP status.
    const std::vector<Case> cases = {
        {"GET", login, "", "", 405},
        {"PUT", login, "a=b", "application/x-www-form-urlencoded", 405},
        {"POST", "/ODBBaFaLiya.asmx/GameNoSuch", "a=b", "application/x-www-form-urlencoded", 404},
        {"POST", "/other", "a=b", "application/x-www-form-urlencoded", 404},
        {"GET", "/", "", "", 404},
        {"POST", login, "hanyise=%zz", "application/x-www-form-urlencoded", 400},
        {"POST", login, "hanyise=%C3", "application/x-www-form-urlencoded", 400},  // cut UTF-8
        {"POST", login, "a=1&a=2", "application/x-www-form-urlencoded", 400},
        {"POST", login, std::string(20000, 'a'), "application/x-www-form-urlencoded", 400},
        {"POST", login, "{\"a\":1}", "application/json", 400},
        {"POST", login, "hanyise=x", "application/x-www-form-urlencoded", 200},
    };
    for (const auto& c : cases) {
        const Reply reply = server_->raw(c.method, c.path, c.body, c.type);
        // The body is cut to 40 bytes here so that a failure of the 20000-byte case does not flood
        // the test output.
        EXPECT_EQ(reply.status, c.status)
            << c.method << " " << c.path << " " << c.body.substr(0, 40);
    }
}

TEST_P(Service, ReplyIsAnXmlStringCarryingThePayload) {
    // The value in hanyise is not kKey, so the answer is the refusal code 10, short and fixed,
    // which lets the whole string element be compared below.
    const Reply reply = post(
        "GameTieYing", {{"hanyise", "wrong"}, {"JinTai", "x"}, {"TaiXi", "y"}, {"NiuDun", "Tarn"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
    EXPECT_TRUE(reply.body.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << reply.body;
    EXPECT_NE(reply.body.find("<string xmlns=\"http://tarn.game.com/\">10</string>"),
              std::string::npos)
        << reply.body;
    EXPECT_EQ(reply.payload, "10");
}

TEST_P(Service, RegistrationCodes) {
    // Must come before the table, since the first case expects Alice to exist already.
    reg("Alice");
    struct Case {
        std::string name, password, game, key, code;
    };
    // Each row breaks a single rule and keeps the other fields valid, so the code can only come
    // from that rule: 1 for a name in use or reserved, 2 for a malformed name, 3 for a password of
    // 2 or 13 characters, 10 for a wrong key or game.
    const std::vector<Case> cases = {
        {"Alice", "secret1", "Tarn", kKey, "1"},        // taken
        {"Tourist", "secret1", "Tarn", kKey, "1"},      // the guests' name
        {"Al", "secret1", "Tarn", kKey, "2"},           // too short
        {"Abcdefghijk", "secret1", "Tarn", kKey, "2"},  // 11 code units
        {" Bobby", "secret1", "Tarn", kKey, "2"},       // blank at an end
        {"Bob[x", "secret1", "Tarn", kKey, "2"},
        {"Bob]x", "secret1", "Tarn", kKey, "2"},
        {"Bob:x", "secret1", "Tarn", kKey, "2"},
        {"Bob&x", "secret1", "Tarn", kKey, "2"},
        {"Bob<x", "secret1", "Tarn", kKey, "2"},
        {"Bob\"x", "secret1", "Tarn", kKey, "2"},
        {"Bob'x", "secret1", "Tarn", kKey, "2"},
        {"Bob\tx", "secret1", "Tarn", kKey, "2"},
        {"Bobby", "ab", "Tarn", kKey, "3"},
        {"Bobby", "abcdefghijklm", "Tarn", kKey, "3"},
        {"Bobby", "secret1", "Tarn", "TarnClientKey2", "10"},
        {"Bobby", "secret1", "Other", kKey, "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("GameHanJiang", {{"LiYan", c.name},
                                        {"YanXi", c.password},
                                        {"hanyise", c.game},
                                        {"jintaixi", c.key}}),
                  c.code)
            << c.name << " / " << c.password;
    }
    // Ten code units, some outside ASCII; a password with the record separator in it.
    const Account wide = reg("Zoë😀abcde", "pw[with]x");
    // Length is counted in UTF-16 code units, where the emoji takes two: 3 + 2 + 5 = 10 is
    // accepted. The name below adds one letter and reaches 11, though it has only ten code points,
    // so counting code points would wrongly let it in.
    EXPECT_FALSE(wide.uid.empty());
    EXPECT_EQ(call("GameHanJiang", {{"LiYan", "Zoë😀abcdef"},
                                    {"YanXi", "secret1"},
                                    {"hanyise", "Tarn"},
                                    {"jintaixi", kKey}}),
              "2");
}

TEST_P(Service, NewAccountRecordAndLogin) {
    const std::string record =
        call("GameHanJiang",
             {{"LiYan", "Carol"}, {"YanXi", "Zq9pw"}, {"hanyise", "Tarn"}, {"jintaixi", kKey}});
    // The uid is assigned by the server, so it is read from the reply and used to build the
    // expected records.
    const auto uid = record.substr(0, record.find('['));
    // The fields after the uid are an empty layout, another empty field, 1000 gold, 0 and 10
    // blood.
    EXPECT_EQ(record, uid + "[[[1000[0[10");
    // Login returns the same record with one more separator at its end, so the two replies are not
    // interchangeable for a parser.
    EXPECT_EQ(
        call("GameTieYing",
             {{"hanyise", kKey}, {"JinTai", "Carol"}, {"TaiXi", "Zq9pw"}, {"NiuDun", "Tarn"}}),
        uid + "[[[1000[0[10[");
    struct Case {
        std::string key, name, password, game, code;
    };
    // A wrong password and an unknown name share code 2, so the reply does not tell which names
    // exist. A wrong key or game gives 10 although name and password are right.
    for (const Case& c : std::vector<Case>{{kKey, "Carol", "wrong", "Tarn", "2"},
                                           {kKey, "Nobody", "Zq9pw", "Tarn", "2"},
                                           {"nope", "Carol", "Zq9pw", "Tarn", "10"},
                                           {kKey, "Carol", "Zq9pw", "Trn", "10"}}) {
        EXPECT_EQ(call("GameTieYing", {{"hanyise", c.key},
                                       {"JinTai", c.name},
                                       {"TaiXi", c.password},
                                       {"NiuDun", c.game}}),
                  c.code);
    }
    // Finding the name first proves that the log was captured and covers this account; without it,
    // the check for the missing password would also pass on an empty log.
    EXPECT_NE(server_->log().find("name=Carol"), std::string::npos);
    EXPECT_EQ(server_->log().find("Zq9pw"), std::string::npos)
        << "the password never reaches the log";
}

TEST_P(Service, RepeatedFailedLoginsAreDelayed) {
    const Account a = reg("Dave", "rightpw");
    auto login = [&](const std::string& pw) {
        return call("GameTieYing",
                    {{"hanyise", kKey}, {"JinTai", "Dave"}, {"TaiXi", pw}, {"NiuDun", "Tarn"}});
    };
    // Three failures in a row are enough to start the delay that the next login runs into.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login("wrong"), "2");
    EXPECT_EQ(login("rightpw"), "2") << "attempts right after repeated failures are not checked";
    // Ages the recorded failure by an hour in the database instead of waiting for the delay to
    // pass.
    sql("UPDATE login_failures SET last_at = last_at - 3600");
    EXPECT_NE(login("rightpw"), "2");
    // A successful login removes the failure rows, so earlier mistakes do not count towards a
    // later delay.
    EXPECT_EQ(number("SELECT COUNT(*) FROM login_failures"), 0);
}

TEST_P(Service, RegistrationsFromOneAddressAreLimited) {
    // A limit of two lets the third registration hit it.
    restart({"--register-limit", "2"});
    reg("Eve01");
    reg("Eve02");
    // Name, password, game and key are all valid here, so code 4 can only come from the limit.
    EXPECT_EQ(
        call("GameHanJiang",
             {{"LiYan", "Eve03"}, {"YanXi", "secret"}, {"hanyise", "Tarn"}, {"jintaixi", kKey}}),
        "4");
    // Moves both registrations back by 601 seconds, just over ten minutes, which takes them out of
    // the counted period.
    sql("UPDATE registrations SET at = at - 601");
    reg("Eve03");
}

TEST_P(Service, EveryCredentialedEndpointChecksKeyAndPassword) {
    const Account a = reg("Frank", "frankpw");
    const Account b = reg("Gina");
    struct Case {
        std::string endpoint;
        // Builds the endpoint's form from a password and a key, so that the loop below can spoil
        // one of them and keep the other right.
        std::function<Fields(const std::string& pw, const std::string& key)> form;
        std::string badPassword, badKey;
    };
    // Packs a raid report into one field separated by '[': name, password, 1000, 10, the target's
    // uid, two zeros and the raider's own uid. A won raid has one more '[' at the end. The
    // password travels inside this record, not in a field of its own.
    auto raid = [&](const std::string& pw, const std::string& key, bool won) {
        std::string messi =
            a.name + "[" + pw + "[1000[10[" + b.uid + "[0[0[" + a.uid + (won ? "[" : "");
        return Fields{{"messi", messi}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", key}};
    };
    // The two raid endpoints answer a bad password with 7 where the others answer 10; a bad key
    // gives 10 everywhere.
    const std::vector<Case> cases = {
        {"GameLoveHanYiSe",
         [&](auto pw, auto key) {
             return Fields{{"tawani", a.name}, {"yibu", pw}, {"TaiXi", a.uid}, {"NiuDun", key}};
         },
         "10", "10"},
        {"GameACMiLan",
         [&](auto pw, auto key) {
             return Fields{{"tawani", a.name}, {"yibu", pw}, {"TaiXi", a.uid}, {"NiuDun", key}};
         },
         "10", "10"},
        {"GameKaiMeiRui",
         [&](auto pw, auto key) {
             return Fields{{"hanyise", a.name}, {"JinTai", pw}, {"TaiXi", ""}, {"NiuDun", key}};
         },
         "10", "10"},
        {"GameKaiTaLiYa",
         [&](auto pw, auto key) {
             return Fields{{"TaiXi", a.name}, {"NiuDun", pw}, {"Xinxilan", key}};
         },
         "10", "10"},
        {"GameBasaLong",
         [&](auto pw, auto key) {
             return Fields{{"hantaqi", a.name}, {"lanpa", pw}, {"liyanxi", key}};
         },
         "10", "10"},
        {"GameBaiRen",
         [&](auto pw, auto key) {
             return Fields{
                 {"tawani", a.name}, {"yibu", pw}, {"TaiXi", a.uid + "[[1000"}, {"NiuDun", key}};
         },
         "10", "10"},
        {"GameHanYiSe",
         [&](auto pw, auto key) {
             return Fields{{"Basa", ""},
                           {"zhale", "1000"},
                           {"hanyise", a.name},
                           {"jintaixi", pw},
                           {"hanjiang", key}};
         },
         "10", "10"},
        {"GameEarnMoney",
         [&](auto pw, auto key) {
             return Fields{{"Horse", a.name}, {"AoMeng", pw}, {"TaiXi", b.uid}, {"NiuDun", key}};
         },
         "10", "10"},
        {"GameLiYanxi", [&](auto pw, auto key) { return raid(pw, key, false); }, "7", "10"},
        {"GameHanTaiLunTai", [&](auto pw, auto key) { return raid(pw, key, true); }, "7", "10"},
        {"GameLuoBen",
         [&](auto pw, auto key) {
             return Fields{{"hawei", a.uid}, {"meixi", "hello boss"}, {"jiekexun", a.name},
                           {"maidang", pw},  {"fengyun", key},        {"fengyan", "brotherword"}};
         },
         "10", "10"},
        {"GameSufeiMasuo",
         [&](auto pw, auto key) {
             return Fields{
                 {"lanpade", a.name}, {"fabu", pw}, {"TaiXi", "20[1300"}, {"NiuDun", key}};
         },
         "10", "10"},
    };
    for (const auto& c : cases) {
        // Only the password is wrong in this call and only the key in the next, so each check is
        // shown to work without help from the other.
        EXPECT_EQ(call(c.endpoint, c.form("frankpX", kKey)), c.badPassword) << c.endpoint;
        EXPECT_EQ(call(c.endpoint, c.form("frankpw", "TarnClientKeyX")), c.badKey) << c.endpoint;
        // Long past the login delay the right password still works for every endpoint.
        sql("DELETE FROM login_failures");
    }
    // Refused requests must leave no trace. Had the video request been honoured, for example, gold
    // would be 1300 and blood 20.
    EXPECT_EQ(gold(a), 1000);
    EXPECT_EQ(blood(a), 10);
}

TEST_P(Service, RankListIsOneReadingForAMomentThenReadAgain) {
    restart({"--rank-cache-ms", "500"});
    const Account me = reg("Rina");
    const Fields form{
        {"tawani", me.name}, {"yibu", me.password}, {"TaiXi", me.uid}, {"NiuDun", kKey}};
    // This first call makes the reading that the later calls are compared with.
    const std::string before = call("GameLoveHanYiSe", form);
    EXPECT_EQ(before, "1[" + me.uid + "[Rina[1000]");
    setGold(me, 4321);
    // Holds only if this request arrives within 500 ms of the first reading, so slow steps should
    // not be put between the two.
    EXPECT_EQ(call("GameLoveHanYiSe", form), before) << "within the moment the reading stands";
    std::string now = before;
    // Polls until the list changes, for five seconds at most, instead of sleeping for a fixed
    // time. If it never changes, now still equals before and the final comparison fails.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         now == before && std::chrono::steady_clock::now() < until;) {
        now = call("GameLoveHanYiSe", form);
    }
    EXPECT_EQ(now, "1[" + me.uid + "[Rina[4321]");
}

// However long the service takes to read the list again (here its one worker is busy with
// registrations), no reading older than rank-cache-ms is served.
TEST_P(Service, RankListIsNeverOlderThanItsSetting) {
    using Clock = std::chrono::steady_clock;
    // Must equal the --rank-cache-ms value passed to restart below, because the deadline for fresh
    // lists is computed from it.
    constexpr auto kCache = std::chrono::milliseconds(300);
    // Each registration holds the worker for a costly password hash.
    restart({"--rank-cache-ms", "300", "--workers", "1", "--pwhash-opslimit", "3",
             "--pwhash-memlimit", "33554432"});
    const Account me = reg("Fresh");
    const Fields form{
        {"tawani", me.name}, {"yibu", me.password}, {"TaiXi", me.uid}, {"NiuDun", kKey}};
    // Puts a reading with the old gold of 1000 in place before the load starts; without it there
    // would be nothing stale to serve.
    ASSERT_EQ(call("GameLoveHanYiSe", form), "1[" + me.uid + "[Fresh[1000]");

    // From here to the joins only EXPECT checks are used. A failing ASSERT would return early and
    // destroy joinable threads, which ends the whole program.
    std::vector<std::thread> busy;
    for (int i = 0; i < 24; ++i) {
        // The index is captured by value because the loop variable changes while the thread runs.
        // Replies are ignored, since these registrations serve only as load.
        busy.emplace_back([this, i] {
            post("GameHanJiang", {{"LiYan", "Busy" + std::to_string(i)},
                                  {"YanXi", "secret1"},
                                  {"hanyise", "Tarn"},
                                  {"jintaixi", kKey}});
        });
    }
    // Gives the registrations time to reach the service, so the gold changes while its worker is
    // busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setGold(me, 4321);
    // Taken after the update has returned, so a reading begun later than this must see 4321.
    const auto changed = Clock::now();
    // A reading begun before the change is kCache old by the time a request sent this long after
    // the change reaches the service (however slow its reply is to come back).
    const auto mustBeNew = changed + kCache + std::chrono::milliseconds(10);
    int checked = 0, stale = 0;
    while (Clock::now() < changed + std::chrono::milliseconds(1500)) {
        // The send time decides whether a reply counts, not its arrival. A request sent 200 ms
        // after the change may still show 1000 and is skipped; one sent after 310 ms may not.
        const auto sent = Clock::now();
        const std::string list = call("GameLoveHanYiSe", form);
        if (sent < mustBeNew)
            continue;
        ++checked;
        // Adds one when the list still shows the old gold, and zero otherwise.
        stale += list.find("[Fresh[1000]") != std::string::npos;
    }
    for (auto& t : busy)
        t.join();
    // Without this the test would pass with no list checked, for instance if slow replies used up
    // the whole 1500 ms.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(stale, 0) << "of " << checked << " lists read after the change had aged";
}

// A zero byte in any field is refused before it reaches the database: PostgreSQL would cut
// the text there, and a name with one logged in as the name before it.
TEST_P(Service, ZeroBytesAreRefusedInEveryField) {
    const Account a = reg("Zero", "zeropw1");
    // Built by count and character, because a string made from the literal "\0" would stop at the
    // zero and be empty.
    const std::string nul(1, '\0');
    struct Case {
        std::string endpoint;
        Fields form;
    };
    // Covers names, passwords, message text and the packed raid record. In the first row, a name
    // cut at the zero byte would be Zero with its right password, and the login would succeed.
    const std::vector<Case> cases = {
        {"GameTieYing",
         {{"hanyise", kKey},
          {"JinTai", "Zero" + nul + "x"},
          {"TaiXi", "zeropw1"},
          {"NiuDun", "Tarn"}}},
        {"GameTieYing",
         {{"hanyise", kKey}, {"JinTai", "Zero"}, {"TaiXi", "zeropw1" + nul}, {"NiuDun", "Tarn"}}},
        {"GameHanJiang",
         {{"LiYan", "Zero" + nul + "2"},
          {"YanXi", "secret1"},
          {"hanyise", "Tarn"},
          {"jintaixi", kKey}}},
        {"GameHanJiang",
         {{"LiYan", "Zerotwo"},
          {"YanXi", "sec" + nul + "ret"},
          {"hanyise", "Tarn"},
          {"jintaixi", kKey}}},
        {"GameLuoBen",
         {{"hawei", a.uid},
          {"meixi", "hello" + nul + "boss"},
          {"jiekexun", a.name},
          {"maidang", a.password},
          {"fengyun", kKey},
          {"fengyan", "brotherword"}}},
        {"GameLiYanxi",
         {{"messi", "Zero" + nul + "[zeropw1[0[0[1[0[0[" + a.uid},
          {"pike", "Tarn"},
          {"ladi", ""},
          {"jiqi", kKey}}},
    };
    for (const auto& c : cases) {
        const Reply reply = post(c.endpoint, c.form);
        // Refused with an HTTP status, as malformed forms are, and not with a code in a 200 reply.
        EXPECT_EQ(reply.status, 400) << c.endpoint << ": " << reply.payload;
    }
    // Only the account made at the start exists, so neither refused registration stored a
    // shortened name or password.
    EXPECT_EQ(number("SELECT COUNT(*) FROM players"), 1);
    EXPECT_EQ(
        call("GameTieYing",
             {{"hanyise", kKey}, {"JinTai", "Zero"}, {"TaiXi", "zeropw1"}, {"NiuDun", "Tarn"}}),
        a.uid + "[[[1000[0[10[");
}

TEST_P(Service, RankListIsTheTopFiftyByGold) {
    const Account me = reg("Hank");
    // Runs the server binary's seed command on the same database. With Hank there are 61 players,
    // enough for the cut at fifty to matter.
    ASSERT_EQ(runProgram({serverBinary(), "--db", database_, "--log-level", "warn", "seed", "60"}),
              0);
    setGold(me, 999999);
    const std::string payload =
        call("GameLoveHanYiSe",
             {{"tawani", me.name}, {"yibu", me.password}, {"TaiXi", me.uid}, {"NiuDun", kKey}});
    // Splits a list into records ended by ']' and fields separated by '['. For example,
    // "1[7[Hank[999999]" becomes one record with the fields 1, 7, Hank and 999999.
    auto records = [](const std::string& text) {
        std::vector<std::vector<std::string>> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find(']', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> fields;
            std::string rec = text.substr(start, end - start);
            // The loop has no condition of its own: it ends after the field that has no '[' behind
            // it, so empty fields are kept and the last one is not lost.
            for (std::size_t s = 0, e;; s = e + 1) {
                e = rec.find('[', s);
                fields.push_back(rec.substr(s, e == std::string::npos ? std::string::npos : e - s));
                if (e == std::string::npos)
                    break;
            }
            out.push_back(fields);
        }
        EXPECT_EQ(start, text.size()) << "every record ends with ]";
        return out;
    };
    const auto rows = records(payload);
    // Stops the test here on a wrong count, since the lines below index into the rows.
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", me.uid, "Hank", "999999"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        // Compared as numbers, because as text "999" would rank above "1000". Equal gold is
        // allowed between neighbours.
        EXPECT_GE(std::stoll(rows[i - 1][3]), std::stoll(rows[i][3]));
    }
    // Seeded cities are well-formed layouts a raider can be granted.
    const std::string city = grant(me, Account{"", "", rows[1][1]});
    // Three separators mean four fields in the granted city's record.
    EXPECT_EQ(std::count(city.begin(), city.end(), '['), 3) << city;
    EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE towers > 0") > 10, true);
}

TEST_P(Service, LayoutUploadChargesNewTowersOnly) {
    const Account a = reg("Ivan");
    // Makes one layout entry, such as "-1:Tower01(Clone):56.8:2.0:60.0]". The coordinates are
    // passed as text because their exact spelling matters to the server.
    auto tower = [](int id, const std::string& x, const std::string& z) {
        return std::to_string(id) + ":Tower01(Clone):" + x + ":2.0:" + z + "]";
    };
    // The gold argument is the total the client claims to have left after paying, not the price.
    auto upload = [&](const std::string& layout, const std::string& gold) {
        return call("GameHanYiSe", {{"Basa", layout},
                                    {"zhale", gold},
                                    {"hanyise", a.name},
                                    {"jintaixi", a.password},
                                    {"hanjiang", kKey}});
    };
    const std::string three =
        tower(-1, "56.8", "60.0") + tower(-2, "67.8", "65.3") + tower(-3, "10.0", "98.0");
    // Three towers at 200 each take the starting 1000 down to 400.
    EXPECT_EQ(upload(three, "400"), "1");
    EXPECT_EQ(gold(a), 400);
    // The client resends what it sent before, repeats included: only the new tower is paid for.
    EXPECT_EQ(upload(three + tower(-2, "67.8", "65.3") + tower(-4, "20.5", "30.0"), "200"), "1");
    EXPECT_EQ(gold(a), 200);
    // The stored layout holds the repeated tower once, at its first position, with the new one
    // appended.
    EXPECT_EQ(
        call("GameTieYing",
             {{"hanyise", kKey}, {"JinTai", a.name}, {"TaiXi", a.password}, {"NiuDun", "Tarn"}}),
        a.uid + "[" + three + tower(-4, "20.5", "30.0") + "[[200[0[10[");
    EXPECT_EQ(upload(three + tower(-4, "20.5", "30.0") + tower(-5, "1.0", "1.0") +
                         tower(-6, "2.0", "2.0"),
                     "-200"),
              "10")
        << "two new towers cost 400 and the player has 200";
    // The upload is refused as a whole: neither of the two towers is bought and nothing is
    // charged.
    EXPECT_EQ(gold(a), 200);

    // With this much gold, a layout below cannot be refused for lack of money, so code 10 must
    // come from its form or its number of towers.
    setGold(a, 1000000);
    // Coordinates need exactly one decimal, so 1 and 1.25 both fail, and negative ones are
    // refused. The edge lies at 98.0, which the third tower above used successfully.
    const std::vector<std::string> invalid = {
        "-1:Tower02(Clone):1.0:2.0:3.0]",   // another kind
        "-1:Tower01(Clone):1.0:2.0:98.1]",  // beyond the city's far edge
        "-1:Tower01(Clone):-0.5:2.0:3.0]",    "-1:Tower01(Clone):1.25:2.0:3.0]",
        "-1:Tower01(Clone):1:2.0:3.0]",
        "-1:Tower01(Clone):1.0:2.0:3.0",  // no closing ']'
        "-1:Tower01(Clone):1.0:2.0]",         "x:Tower01(Clone):1.0:2.0:3.0]",
        "-1:Tower01(Clone):1.0:2.0:3.0:4.0]", "-1:Tower01(Clone):1.0:2.0:3.0]]",
        "-1:Tower01(Clone):1.0:2.0:3.0][x",
    };
    for (const auto& layout : invalid)
        EXPECT_EQ(upload(layout, "0"), "10") << layout;
    std::string many;
    // Ids and x positions all differ and x stays between 0.0 and 64.0, inside the city, so the 65
    // towers break nothing but the limit on their number.
    for (int i = 0; i < 65; ++i)
        many += tower(-100 - i, std::to_string(i) + ".0", "5.0");
    EXPECT_EQ(upload(many, "0"), "10");
    EXPECT_EQ(gold(a), 1000000);
    // Cuts the text just before the last entry, which leaves 64. The claimed total of 0 is far
    // from the true remainder, yet the upload is accepted, so the claim does not decide the
    // result.
    EXPECT_EQ(upload(many.substr(0, many.find(tower(-164, "64.0", "5.0"))), "0"), "1")
        << "64 towers are allowed";
}

TEST_P(Service, RewardedVideoPaysUpToTheHourlyLimit) {
    const Account a = reg("Judy");
    // The totals are the blood and gold the client expects after the reward, in that order.
    auto watch = [&](const std::string& totals) {
        return call(
            "GameSufeiMasuo",
            {{"lanpade", a.name}, {"fabu", a.password}, {"TaiXi", totals}, {"NiuDun", kKey}});
    };
    // Each video pays 10 blood and 300 gold, so 10 and 1000 become 20 and 1300.
    EXPECT_EQ(watch("20[1300"), "1");
    EXPECT_EQ(watch("999[99999"), "1");  // claimed totals are only compared, never taken
    EXPECT_EQ(watch("40[1900"), "1");
    // The fourth video within the hour is refused with 2, although its totals are what a further
    // reward would give.
    EXPECT_EQ(watch("50[2200"), "2");
    // Three rewards of 300 on top of 1000. The claim of 99999 left no mark except the mismatch
    // entry in the log.
    EXPECT_EQ(gold(a), 1900);
    EXPECT_EQ(blood(a), 40);
    EXPECT_NE(server_->log().find("figure_mismatch"), std::string::npos);
    // Moves the paid videos just past one hour back, so they no longer count towards the limit.
    sql("UPDATE videos SET at = at - 3601");
    EXPECT_EQ(watch("50[2200"), "1");
}

TEST_P(Service, MessagesTravelAlongTheBossRelationEscaped) {
    const Account boss = reg("Kate");
    const Account brother = reg("Leo");
    const Account other = reg("Mia");
    grant(boss, brother);
    // Winning the granted raid makes Kate the boss of Leo, the relation that the messages below
    // depend on. Mia stays outside it.
    ASSERT_EQ(win(boss, brother, 0, 0), "1");
    // The uid in to is the brother's for both kinds: a boss names the brother written to, while a
    // brother sends his own uid.
    auto write = [&](const Account& from, const std::string& to, const std::string& text,
                     const std::string& kind) {
        return call("GameLuoBen", {{"hawei", to},
                                   {"meixi", text},
                                   {"jiekexun", from.name},
                                   {"maidang", from.password},
                                   {"fengyun", kKey},
                                   {"fengyan", kind}});
    };
    struct Case {
        const Account* from;
        std::string to, text, kind, code;
    };
    // Text is trimmed before it is measured: "  abcd  " has eight characters but is refused as
    // four. Relation, length, forbidden characters and unknown kind all share code 5.
    const std::vector<Case> cases = {
        {&boss, brother.uid, "  pay <up> & \"smile\" 'now'  ", "bossword", "1"},
        {&brother, brother.uid, "yes boss", "brotherword", "1"},
        {&boss, other.uid, "not my brother", "bossword", "5"},
        {&boss, boss.uid, "I have no boss", "brotherword", "5"},
        {&brother, boss.uid, "wrong uid sent", "brotherword", "5"},
        {&brother, brother.uid, "  abcd  ", "brotherword", "5"},
        {&brother, brother.uid, std::string(201, 'x'), "brotherword", "5"},
        {&brother, brother.uid, "has [ inside", "brotherword", "5"},
        {&brother, brother.uid, "line\nbreak", "brotherword", "5"},
        {&brother, brother.uid, "fine words", "shout", "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(*c.from, c.to, c.text, c.kind), c.code) << c.text;
    // Exactly 200 characters are accepted, one fewer than the refused row above.
    EXPECT_EQ(write(brother, brother.uid, std::string(200, 'y'), "brotherword"), "1");
    // Sent after the long message so that it is the latest one, which is what the boss's list
    // shows further down.
    EXPECT_EQ(write(brother, brother.uid, "yes boss", "brotherword"), "1");

    // Uses post to look at the raw body, where the XML escapes are visible. The expected text also
    // shows that the outer blanks were dropped.
    const Reply mine =
        post("GameKaiTaLiYa",
             {{"TaiXi", brother.name}, {"NiuDun", brother.password}, {"Xinxilan", kKey}});
    EXPECT_NE(
        mine.body.find(">" + boss.uid +
                       "[Kate[pay &lt;up&gt; &amp; &quot;smile&quot; &apos;now&apos;</string>"),
        std::string::npos)
        << mine.body;
    EXPECT_EQ(call("GameACMiLan", {{"tawani", boss.name},
                                   {"yibu", boss.password},
                                   {"TaiXi", boss.uid},
                                   {"NiuDun", kKey}}),
              "1[Leo[0[yes boss]");
    // Kate has no boss, so the request that gave Leo his boss's message gives her code 2.
    EXPECT_EQ(call("GameKaiTaLiYa",
                   {{"TaiXi", boss.name}, {"NiuDun", boss.password}, {"Xinxilan", kKey}}),
              "2");
}

TEST_P(Service, EnemiesPutRecentRaidersFirstAndNeverTheAsker) {
    const Account me = reg("Nina");
    std::vector<Account> others;
    // Fourteen candidates are more than the ten the list holds, so the cut is tested too.
    for (int i = 0; i < 14; ++i)
        others.push_back(reg("Foe" + std::to_string(i)));
    // The raider is the account registered last, so leading the list cannot be a result of
    // registration order.
    const Account& raider = others[13];
    grant(raider, me);
    ASSERT_EQ(lose(raider, me, 0, 10, 0), "1");
    auto enemies = [&] {
        return call(
            "GameKaiMeiRui",
            {{"hanyise", me.name}, {"JinTai", me.password}, {"TaiXi", ""}, {"NiuDun", kKey}});
    };
    const std::string list = enemies();
    EXPECT_TRUE(list.starts_with(raider.uid + "[Foe13]")) << list;
    // Ten records are returned out of the fourteen possible ones.
    EXPECT_EQ(std::count(list.begin(), list.end(), ']'), 10);
    EXPECT_EQ(list.find("[Nina]"), std::string::npos);
    // A shielded city is not offered.
    sql("UPDATE players SET shield_until = ? WHERE uid <> ?",
        {std::int64_t{4000000000}, std::stoll(me.uid)});
    // With every other player shielded the reply is empty, not an error code, and the asker, who
    // has no shield from this update, is not used to fill it.
    EXPECT_EQ(enemies(), "");
}

// Together with the next line this runs every test above once on SQLite and once on PostgreSQL, so
// SQL added to a test must be valid in both.
INSTANTIATE_TEST_SUITE_P(Sqlite, Service, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, Service, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace tarn::test
