// Every endpoint against a real HTTP server on loopback: the form it sends (names, order,
// values), how each refusal code and success payload comes back, and what the store holds.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

constexpr const char* kClientKey = "K3y-For-Tests!";  // 14 characters, like the real one

// The game's web service as far as the client sees it: every endpoint answers the XML string
// document with the payload set by the test, and keeps what it was sent.
class ServiceStub {
  public:
    // One request as it arrived: the endpoint's name from the path and the decoded form in the
    // order sent.
    struct Seen {
        std::string endpoint;
        FormFields fields;
    };

    // Registers the handler first, then binds, then starts the listening thread. Binding on the
    // constructing thread means port_ is set before the constructor returns, so base() can be used
    // at once. The payload goes into the reply as it is, without XML escaping.
    ServiceStub() {
        server_.Post(R"(/ODBBaFaLiya\.asmx/(\w+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         // The library calls the handler on its own threads, while the test sets
                         // payload_ and takes seen_ from another.
                         std::lock_guard lock(mutex_);
                         seen_.push_back({req.matches[1], decodeForm(req.body)});
                         res.set_content(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<string xmlns=\"http://tarn.example.com/\">" +
                                 payload_ + "</string>",
                             "text/xml; charset=utf-8");
                     });
        // The system picks a free port, so test programs running at the same time don't collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes the listening call return, and only then can join() finish. The join is needed
    // because destroying a std::thread that is still joinable ends the process.
    ~ServiceStub() {
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Holds for requests handled from now on, so it has to be called before the exchange is
    // started.
    void answer(std::string payload) {
        std::lock_guard lock(mutex_);
        payload_ = std::move(payload);
    }
    // Hands over the requests and empties the list in one step under the lock, so the next call
    // reports just what came in since this one.
    std::vector<Seen> takeSeen() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

  private:
    // The body in the order sent (the library's parameter map is sorted by name).
    static FormFields decodeForm(const std::string& body) {
        FormFields fields;
        // Without this check the loop would run once on an empty body and add a field with an
        // empty name and value.
        if (body.empty()) {
            return fields;
        }
        std::size_t start = 0;
        // The body is split at '&' first and decoded afterwards, so an encoded '&' or '=' inside a
        // value can't break a field apart: yibu=p%26ss%3D1+%2B%25 becomes yibu with the value
        // p&ss=1 +%. After the last field, start is one past the size, which ends the loop.
        while (start <= body.size()) {
            // find() returns npos when no '&' is left; min() turns that into the end of the body.
            const std::size_t end = std::min(body.find('&', start), body.size());
            const std::string pair = body.substr(start, end - start);
            const std::size_t eq = pair.find('=');
            // The second argument makes the library read '+' as a space, as form encoding
            // requires. An encoded plus sign, %2B, still comes out as '+'.
            fields.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                                httplib::detail::decode_url(pair.substr(eq + 1), true));
            start = end + 1;
        }
        return fields;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards payload_ and seen_, which the test's thread and the server's threads both use.
    std::mutex mutex_;
    std::string payload_;
    std::vector<Seen> seen_;
};

// Runs one exchange as a screen does: from its own step routine, through the frame.
class ExchangeRunner : public Component {
  public:
    // Set after the awaited frame has ended, whichever handler ran, so it is the flag to wait for;
    // the other three tell how it ended.
    bool finished = false;
    bool failed = false;
    bool refused = false;  // the frame matched one of the exchange's refusal codes
    bool accepted = false;
    // The refusal code or the accepted text. It stays empty after a failure, since that handler
    // stores no text.
    std::string payload;

    // Needed before each run, because one runner serves all the exchanges of a test and an old
    // finished flag would end the next wait at once.
    void reset() {
        finished = failed = refused = accepted = false;
        payload.clear();
    }

    // Takes the exchange by value so that it lives in the coroutine's own frame while the routine
    // is suspended. The three handlers are set here and replace whatever the exchange brought
    // along. They hold this, so the runner has to outlive the routine.
    Routine Run(Exchange exchange) {
        exchange.failed = [this](const HttpReply&) { failed = true; };
        exchange.refused = [this](const std::string& code) {
            refused = true;
            payload = code;
        };
        exchange.accepted = [this](const std::string& text) {
            accepted = true;
            payload = text;
        };
        co_await RunExchange(engine(), std::move(exchange));
        finished = true;
    }
};

// Points the engine at the stub and keeps its preferences in the temporary directory, away from a
// player's own file. The service has to be bound already, as its address is copied here.
EngineOptions optionsFor(const ServiceStub& service) {
    EngineOptions options;
    options.settings.serverBase = service.base();
    options.settings.clientKey = kClientKey;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-exchanges-prefs.json";
    return options;
}

// Joins the stub service, an engine, a runner component and a store of its own. A test builds an
// exchange from store_, passes it to send(), and then looks at what the service saw or applies the
// returned payload to store_.
class ExchangesTest : public ::testing::Test {
  protected:
    ExchangesTest() : engine_(optionsFor(service_)) {
        runner_ = &engine_.createObject("Screen").addComponent<ExchangeRunner>();
        // A logged-in player in a raid, with a boss.
        store_.meName = "Ann Lee";
        // The space, '&', '=', '+' and '%' all have a meaning in form encoding, so a value sent
        // without encoding would arrive changed.
        store_.mePwd = "p&ss=1 +%";
        store_.meUID = "u17";
        store_.meBossID = "u3";
        store_.meMoney = 1000;
        store_.meBlood = 9;
        store_.meTowerInfo = "1:TowerA:1.0:0.0:2.0]";
        store_.eyUID = "u42";
        store_.intBlood = 2;
        store_.intEarnGold = 350;
    }

    // Sends the exchange, the service answering `payload`, and waits for the routine to end.
    // Returns the payload the routine was handed (refused or accepted).
    std::string send(Exchange exchange, const std::string& payload = "") {
        service_.answer(payload);
        runner_->reset();
        runner_->startRoutine(runner_->Run(std::move(exchange)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Two limits stop a hanging exchange, the 20-second deadline and the number of frames. The
        // frames have to be run here, because the routine moves on only while the engine runs.
        for (int frame = 0; frame < 10'000'000 && !runner_->finished; ++frame) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            engine_.runFrame();
            // Lets the server's threads have the processor between frames, since this loop doesn't
            // sleep.
            std::this_thread::yield();
        }
        EXPECT_TRUE(runner_->finished) << "the exchange never completed";
        EXPECT_FALSE(runner_->failed);
        return runner_->payload;
    }

    const Settings& settings() { return engine_.settings(); }

    ServiceStub service_;
    // Declared after service_ because its options are built from the service's address. Members
    // are destroyed in reverse order, so the engine is gone before the server stops.
    Engine engine_;
    // Points to a component that the engine created; the fixture doesn't delete it.
    ExchangeRunner* runner_ = nullptr;
    // A plain store owned by the fixture, not the shared instance from GetInstance(), so each test
    // starts with fresh values.
    DataBase store_;
};

// ---- The forms.

TEST_F(ExchangesTest, EveryEndpointSendsItsFieldsInOrderWithTheStoresValues) {
    // Exchanges that take just the store and the settings are listed by function name, and those
    // with a further argument are wrapped in a lambda. The joined records follow the store: the
    // defeat record holds name, password, gold 1000, blood 9, enemy u42, blood lost 2, gold lost
    // 350 and the player's own u17. An early leave sends blood 7, which is 9 - 2, and a won raid
    // adds the boss id u3 at the end.
    const struct {
        std::function<Exchange(const DataBase&, const Settings&)> build;
        std::string endpoint;
        FormFields fields;
    } cases[] = {
        {RankListExchange,
         "GameLoveHanYiSe",
         {{"tawani", "Ann Lee"}, {"yibu", "p&ss=1 +%"}, {"TaiXi", "u17"}, {"NiuDun", kClientKey}}},
        {BrotherListExchange,
         "GameACMiLan",
         {{"tawani", "Ann Lee"}, {"yibu", "p&ss=1 +%"}, {"TaiXi", "u17"}, {"NiuDun", kClientKey}}},
        {EnemyListExchange,
         "GameKaiMeiRui",
         {{"hanyise", "Ann Lee"}, {"JinTai", "p&ss=1 +%"}, {"TaiXi", ""}, {"NiuDun", kClientKey}}},
        {MyBossExchange,
         "GameKaiTaLiYa",
         {{"TaiXi", "Ann Lee"}, {"NiuDun", "p&ss=1 +%"}, {"Xinxilan", kClientKey}}},
        {EverBossListExchange,
         "GameBasaLong",
         {{"hantaqi", "Ann Lee"}, {"lanpa", "p&ss=1 +%"}, {"liyanxi", kClientKey}}},
        {[](const DataBase& s, const Settings& k) {
             // The record joins the player's uid, the boss id and the gold with '[', which gives
             // u17[u3[1000.
             return BrotherMoneyExchange(s, k, BrotherMoneyRecord(s));
         },
         "GameBaiRen",
         {{"tawani", "Ann Lee"},
          {"yibu", "p&ss=1 +%"},
          {"TaiXi", "u17[u3[1000"},
          {"NiuDun", kClientKey}}},
        {[](const DataBase& s, const Settings& k) {
             return TowerUploadExchange(s, k, TowerLayoutToUpload(s));
         },
         "GameHanYiSe",
         {{"Basa", "1:TowerA:1.0:0.0:2.0]"},
          {"zhale", "1000"},
          {"hanyise", "Ann Lee"},
          {"jintaixi", "p&ss=1 +%"},
          {"hanjiang", kClientKey}}},
        {[](const DataBase& s, const Settings& k) { return FightExchange(s, k, "u99"); },
         "GameEarnMoney",
         {{"Horse", "Ann Lee"}, {"AoMeng", "p&ss=1 +%"}, {"TaiXi", "u99"}, {"NiuDun", kClientKey}}},
        {DefeatReportExchange,
         "GameLiYanxi",
         {{"messi", "Ann Lee[p&ss=1 +%[1000[9[u42[2[350[u17"},
          {"pike", "Tarn"},
          {"ladi", ""},
          {"jiqi", kClientKey}}},
        {EarlyLeaveReportExchange,
         "GameLiYanxi",
         {{"messi", "Ann Lee[p&ss=1 +%[1000[7[u42[2[350[u17"},
          {"pike", "Tarn"},
          {"ladi", ""},
          {"jiqi", kClientKey}}},
        {WonReportExchange,
         "GameHanTaiLunTai",
         {{"messi", "Ann Lee[p&ss=1 +%[1000[9[u42[2[350[u17[u3"},
          {"pike", "Tarn"},
          {"ladi", ""},
          {"jiqi", kClientKey}}},
        {[](const DataBase& s, const Settings& k) {
             // For this kind the first field is the player's own meUID, and the last one names the
             // kind.
             return MessageExchange(s, k, MessageKind::BrotherWord, "Hello boss");
         },
         "GameLuoBen",
         {{"hawei", "u17"},
          {"meixi", "Hello boss"},
          {"jiekexun", "Ann Lee"},
          {"maidang", "p&ss=1 +%"},
          {"fengyun", kClientKey},
          {"fengyan", "brotherword"}}},
        {[](const DataBase& s, const Settings& k) {
             // For this kind the first field is eyUID. The text mixes non-ASCII characters with
             // '&', so both UTF-8 and the escaping are put to the test.
             return MessageExchange(s, k, MessageKind::BossWord, "你好，城主 & co");
         },
         "GameLuoBen",
         {{"hawei", "u42"},
          {"meixi", "你好，城主 & co"},
          {"jiekexun", "Ann Lee"},
          {"maidang", "p&ss=1 +%"},
          {"fengyun", kClientKey},
          {"fengyan", "bossword"}}},
        {RewardedVideoExchange,
         "GameSufeiMasuo",
         {{"lanpade", "Ann Lee"},
          {"fabu", "p&ss=1 +%"},
          {"TaiXi", "9[1000"},
          {"NiuDun", kClientKey}}},
    };
    // No reply is applied to the store here, so all the cases are built from the same values.
    for (const auto& c : cases) {
        send(c.build(store_, settings()), "ok");
        const auto seen = service_.takeSeen();
        // Stops before seen[0] is read if nothing arrived, and also catches an exchange that is
        // sent twice.
        ASSERT_EQ(seen.size(), 1u) << c.endpoint;
        EXPECT_EQ(seen[0].endpoint, c.endpoint);
        EXPECT_EQ(seen[0].fields, c.fields) << c.endpoint;
    }
}

TEST_F(ExchangesTest, FormsCarryTheStoreAsItStandsWhenBuilt) {
    // No boss: the brother-money record has two adjacent separators; negative gold in decimal.
    store_.meBossID = "";
    // The changes come before the builders are called, because an exchange takes its values from
    // the store when it is built.
    store_.meMoney = -200;
    store_.meBlood = 19;
    send(BrotherMoneyExchange(store_, settings(), BrotherMoneyRecord(store_)));
    send(RewardedVideoExchange(store_, settings()));
    send(WonReportExchange(store_, settings()));
    const auto seen = service_.takeSeen();
    ASSERT_EQ(seen.size(), 3u);
    // An empty boss id keeps its place: u17, nothing, -200 gives u17[[-200, so the number of
    // fields stays the same.
    EXPECT_EQ(seen[0].fields[2], (std::pair<std::string, std::string>{"TaiXi", "u17[[-200"}));
    // This record is blood followed by gold, without a uid.
    EXPECT_EQ(seen[1].fields[2], (std::pair<std::string, std::string>{"TaiXi", "19[-200"}));
    // The won record ends with the empty boss id, after its separator.
    EXPECT_EQ(seen[2].fields[0].second, "Ann Lee[p&ss=1 +%[-200[19[u42[2[350[u17[");
}

TEST_F(ExchangesTest, EarlyLeaveSendsTheGoldBeforeAndTheBloodAfterTheCharge) {
    store_.meMoney = 2000;
    store_.meBlood = 9;
    store_.intBlood = 7;
    store_.intEarnGold = 350;
    // The raid screen writes the charge into the store before it reports.
    const LeaveCharge charge = LeaveChargeOf(store_);
    store_.intEarnGold = charge.gold;
    store_.intBlood = charge.blood;
    send(EarlyLeaveReportExchange(store_, settings()), "ok");
    const auto seen = service_.takeSeen();
    ASSERT_EQ(seen.size(), 1u);
    // The gold goes out as it was, 2000, while the blood goes out already reduced, 9 - 7 = 2. The
    // charge itself follows as 7 and 600.
    EXPECT_EQ(seen[0].fields[0].second, "Ann Lee[p&ss=1 +%[2000[2[u42[7[600[u17");
    // The store's own totals change at this point and not on sending: 2000 - 600 = 1400 gold and 9
    // - 7 = 2 blood.
    ASSERT_EQ(ApplyEarlyLeaveReport(store_, runner_->payload), ExchangeOutcome::Accepted);
    EXPECT_EQ(store_.meMoney, 1400);
    EXPECT_EQ(store_.meBlood, 2);
}

// Every closing of the tower panel uploads the login layout followed by every tower placed since
// the process started, those of earlier uploads included; nothing placed, nothing to upload.
TEST_F(ExchangesTest, TowerUploadSendsTheLoginLayoutAndEveryTowerPlacedSince) {
    EXPECT_EQ(PlacedTowerRecords(store_), "");
    // A list with one empty entry counts as nothing placed, just like an empty list.
    store_.arrayList = {""};
    EXPECT_EQ(PlacedTowerRecords(store_), "");

    // The empty entry in the middle adds nothing to the upload, not even a separator, because each
    // record brings its own closing ']'.
    store_.arrayList = {"2:TowerB:3.0:0.0:4.0]", "", "3:TowerA:5.0:0.0:6.0]"};
    send(TowerUploadExchange(store_, settings(), TowerLayoutToUpload(store_)), "1");
    // Appended to the same list, which the first upload did not clear, so the second upload has to
    // carry records 1 to 4 and not just the new one.
    store_.arrayList.push_back("4:TowerC:7.0:0.0:8.0]");
    store_.meMoney = 800;
    send(TowerUploadExchange(store_, settings(), TowerLayoutToUpload(store_)), "1");

    const auto seen = service_.takeSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].fields[0].second,
              "1:TowerA:1.0:0.0:2.0]2:TowerB:3.0:0.0:4.0]3:TowerA:5.0:0.0:6.0]");
    EXPECT_EQ(seen[1].fields[0].second,
              "1:TowerA:1.0:0.0:2.0]2:TowerB:3.0:0.0:4.0]3:TowerA:5.0:0.0:6.0]"
              "4:TowerC:7.0:0.0:8.0]");
    // The second field is the gold at the time of this upload, 800, and not the 1000 that the
    // first one sent.
    EXPECT_EQ(seen[1].fields[1].second, "800");
    // An accepted upload stores nothing: the login layout and the placed towers stay.
    EXPECT_EQ(ApplyTowerUpload(runner_->payload), ExchangeOutcome::Accepted);
    EXPECT_EQ(store_.meTowerInfo, "1:TowerA:1.0:0.0:2.0]");
    // Three towers and the one empty entry, which is skipped in the upload but stays in the list.
    EXPECT_EQ(store_.arrayList.size(), 4u);
}

// ---- Payloads: each refusal code, each success and what is stored.

struct PayloadCase {
    // Goes into the trace message together with the payload, so a failing case can be found in the
    // table.
    const char* name;
    std::string payload;
    ExchangeOutcome outcome;
    std::function<void(const DataBase&)> check;  // what the store holds afterwards
};

// Every bound field of the store, one "name=value" line each: two stores with the same dump
// hold the same data.
class StoreDump final : public FieldVisitor {
  public:
    static std::string of(const DataBase& store) {
        // Visiting needs a store that can be changed, because the visitor takes references to
        // non-const values. Working on a copy lets of() accept a const store.
        DataBase copy = store;
        StoreDump dump;
        copy.fields(dump);
        return dump.out_.str();
    }

    void visit(std::string_view name, std::int32_t& value) override { line(name) << value; }
    void visit(std::string_view name, float& value) override { line(name) << value; }
    void visit(std::string_view name, double& value) override { line(name) << value; }
    void visit(std::string_view name, bool& value) override { line(name) << value; }
    void visit(std::string_view name, std::string& value) override { line(name) << value; }
    void visit(std::string_view name, Vec2& value) override {
        line(name) << value.x << ',' << value.y;
    }
    void visit(std::string_view name, Vec3& value) override {
        line(name) << value.x << ',' << value.y << ',' << value.z;
    }
    // The braces keep apart lists that would otherwise read the same: no items gives nothing, one
    // empty item gives {}, and the items a and b give {a}{b}, unlike the single item ab.
    void visit(std::string_view name, std::vector<std::string>& value) override {
        std::ostream& out = line(name);
        for (const std::string& item : value) {
            out << '{' << item << '}';
        }
    }
    void visit(std::string_view name, std::optional<std::vector<std::string>>& value) override {
        // An unset list is written as "none", so it differs in the dump from a list that is set
        // but empty.
        if (!value) {
            line(name) << "none";
            return;
        }
        visit(name, *value);
    }
    void visit(std::string_view name, std::vector<ControlBinding>& value) override {
        // Writes the number of bindings, not their contents.
        line(name) << value.size();
    }
    void visitRef(std::string_view name, RefSlot& slot) override {
        // Compares by address: two dumps agree here when both slots refer to the same object.
        line(name) << static_cast<const void*>(slot.get());
    }
    void visitRefList(std::string_view name, RefListSlot& slots) override {
        line(name) << slots.size();
    }

  private:
    // Begins a new line with the name and returns the stream, so the caller can append the value
    // to it. The line break comes first, which leaves the first line of a dump empty.
    std::ostream& line(std::string_view name) {
        out_ << '\n' << name << '=';
        return out_;
    }

    std::ostringstream out_;
};

using ApplyFn = std::function<ExchangeOutcome(DataBase&, const std::string&)>;
using BuildFn = std::function<Exchange(const DataBase&, const Settings&)>;

class ExchangePayloadsTest : public ExchangesTest {
  protected:
    // Each case on a fresh copy of the store, through the server and the frame; the frame's
    // refusal codes and the endpoint's outcomes must agree: exactly the payloads that leave the
    // store as it is (Refused, NoRecords) go to the refused handler.
    void run(const BuildFn& build, const ApplyFn& apply, const std::vector<PayloadCase>& cases) {
        // Taken when run() is called, so a test has to set up its starting values in store_ before
        // that.
        const DataBase initial = store_;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", payload '" + c.payload + "'");
            store_ = initial;
            const std::string payload = send(build(store_, settings()), c.payload);
            // Refused payloads come back as the matched code and accepted ones as the text, so in
            // both cases the result must equal what the service was told to answer.
            EXPECT_EQ(payload, c.payload);
            const ExchangeOutcome outcome = apply(store_, payload);
            EXPECT_EQ(outcome, c.outcome);
            // Malformed and Ignored are not among these, although their cases expect an unchanged
            // store too. The frame knows just the refusal codes and accepts such a text; it is the
            // apply step that then turns it down.
            const bool keepsStore =
                outcome == ExchangeOutcome::Refused || outcome == ExchangeOutcome::NoRecords;
            EXPECT_EQ(runner_->refused, keepsStore);
            EXPECT_EQ(runner_->accepted, !keepsStore);
            // The store keeps what the case left in it. After run() returns, store_ therefore
            // holds the result of the last case and not the starting values.
            c.check(store_);
        }
    }
};

using Lists = std::vector<std::string>;

TEST_F(ExchangePayloadsTest, RankList) {
    // A value no case sends, so a list that was cleared or replaced on a refusal can't go
    // unnoticed.
    store_.arrRank = {"held"};
    run(RankListExchange, ApplyRankList,
        {
            {"two records", "1[u9[Bob[5000]2[u3[Ann[4000]", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // Each ']' closes a record, so the one at the end doesn't open a third, empty
                 // record.
                 EXPECT_EQ(s.arrRank, (Lists{"1[u9[Bob[5000", "2[u3[Ann[4000"}));
             }},
            {"a single ']'", "]", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.arrRank, Lists{""}); }},
            {"empty", "", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.arrRank, Lists{}); }},
            {"error", "10", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_EQ(s.arrRank, Lists{"held"}); }},
            {"no rank list", "2", ExchangeOutcome::NoRecords,
             [](const DataBase& s) { EXPECT_EQ(s.arrRank, Lists{"held"}); }},
        });
}

TEST_F(ExchangePayloadsTest, BrotherList) {
    store_.arrBrother = {"held"};
    run(BrotherListExchange, ApplyBrotherList,
        {
            {"records", "3[Bo[120[hi]1[Cy[5[]", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // The second record has an empty last field. Its closing '[' has to stay, or the
                 // record would have one field fewer than the first.
                 EXPECT_EQ(s.arrBrother, (Lists{"3[Bo[120[hi", "1[Cy[5["}));
             }},
            {"error", "10", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_EQ(s.arrBrother, Lists{"held"}); }},
            {"no brothers", "2", ExchangeOutcome::NoRecords,
             [](const DataBase& s) { EXPECT_EQ(s.arrBrother, Lists{"held"}); }},
        });
}

// The enemy list has no empty outcome: its "2" is an error like "10".
TEST_F(ExchangePayloadsTest, EnemyList) {
    store_.arrEnemyList = {"held"};
    run(EnemyListExchange, ApplyEnemyList,
        {
            {"records", "u1[Al]u2[Bo]", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // Records are cut at ']' only; the '[' inside them is left for whoever reads the
                 // entry.
                 EXPECT_EQ(s.arrEnemyList, (Lists{"u1[Al", "u2[Bo"}));
             }},
            {"a single ']'", "]", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.arrEnemyList, Lists{""}); }},
            {"error 10", "10", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_EQ(s.arrEnemyList, Lists{"held"}); }},
            {"error 2", "2", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_EQ(s.arrEnemyList, Lists{"held"}); }},
        });
}

TEST_F(ExchangePayloadsTest, MyBoss) {
    // This payload is one record, split at '[' into its fields, where the list endpoints split at
    // ']' into records. An empty payload therefore gives one empty field and not an empty list.
    // After a refusal, or when there is no boss, arrMyBoss stays unset, as the fixture left it.
    run(MyBossExchange, ApplyMyBoss,
        {
            {"boss with a message", "u3[Boss[pay up", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 EXPECT_EQ(s.arrMyBoss, (Lists{"u3", "Boss", "pay up"}));
             }},
            {"boss without a message", "u3[Boss[", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 EXPECT_EQ(s.arrMyBoss, (Lists{"u3", "Boss", ""}));
             }},
            {"empty", "", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.arrMyBoss, Lists{""}); }},
            {"error", "10", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_FALSE(s.arrMyBoss.has_value()); }},
            {"no boss", "2", ExchangeOutcome::NoRecords,
             [](const DataBase& s) { EXPECT_FALSE(s.arrMyBoss.has_value()); }},
        });
}

TEST_F(ExchangePayloadsTest, EverBossList) {
    store_.arrEverFour = {"held"};
    run(EverBossListExchange, ApplyEverBossList,
        {
            {"records, one with an empty first field", "[u5[Eve[+10[+20]u6[Fay[-3[-4]",
             ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // The leading '[' belongs to the first record as an empty first field and must
                 // not be trimmed. The signs in +10 and -3 stay too, since the entries are kept as
                 // text.
                 EXPECT_EQ(s.arrEverFour, (Lists{"[u5[Eve[+10[+20", "u6[Fay[-3[-4"}));
             }},
            {"error", "10", ExchangeOutcome::Refused,
             [](const DataBase& s) { EXPECT_EQ(s.arrEverFour, Lists{"held"}); }},
            {"empty list", "2", ExchangeOutcome::NoRecords,
             [](const DataBase& s) { EXPECT_EQ(s.arrEverFour, Lists{"held"}); }},
        });
}

TEST_F(ExchangePayloadsTest, BrotherMoney) {
    const auto build = [](const DataBase& s, const Settings& k) {
        return BrotherMoneyExchange(s, k, BrotherMoneyRecord(s));
    };
    // The apply function returns the two amounts along with the outcome; the shared runner needs
    // just the outcome.
    const auto apply = [](DataBase& s, const std::string& p) {
        return ApplyBrotherMoney(s, p).outcome;
    };
    const auto unchanged = [](const DataBase& s) {
        EXPECT_EQ(s.meMoney, 1000);
        EXPECT_FALSE(s.isGetBrother);
    };
    // Just the second amount is credited: 1000 + 120 = 1120, whether the first one is 0 or 30.
    const auto credited = [](const DataBase& s) {
        EXPECT_EQ(s.meMoney, 1120);
        EXPECT_TRUE(s.isGetBrother);
    };
    // A payload needs two amounts with a colon between them. A negative second amount is taken as
    // it is, 1000 - 20 = 980. If either side isn't a 32-bit decimal integer, the whole payload is
    // malformed and neither the gold nor isGetBrother changes, even when the other amount is good.
    run(build, apply,
        {
            {"first amount 0", "0:120", ExchangeOutcome::Accepted, credited},
            {"first amount 30", "30:120", ExchangeOutcome::Accepted, credited},
            {"a negative second amount", "0:-20", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.meMoney, 980); }},
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 2", "2", ExchangeOutcome::Refused, unchanged},
            {"nothing to collect", "3", ExchangeOutcome::NoRecords, unchanged},
            {"one amount", "120", ExchangeOutcome::Malformed, unchanged},
            {"empty", "", ExchangeOutcome::Malformed, unchanged},
            {"second not a number", "30:1x", ExchangeOutcome::Malformed, unchanged},
            {"first not a number", "a:120", ExchangeOutcome::Malformed, unchanged},
            {"second beyond 32 bits", "0:2147483648", ExchangeOutcome::Malformed, unchanged},
            {"blank second", "0: 120", ExchangeOutcome::Malformed, unchanged},
        });

    // The summary needs both amounts as received.
    DataBase store;
    // The result holds each amount twice, as the text received and as a number.
    const BrotherMoney money = ApplyBrotherMoney(store, "30:120");
    EXPECT_EQ(money.first, "30");
    EXPECT_EQ(money.second, "120");
    EXPECT_EQ(money.firstAmount, 30);
    EXPECT_EQ(money.secondAmount, 120);
}

TEST_F(ExchangePayloadsTest, TowerUpload) {
    const auto build = [](const DataBase& s, const Settings& k) {
        return TowerUploadExchange(s, k, TowerLayoutToUpload(s));
    };
    // This apply function takes no store, so the wrapper drops it to fit the shape that run()
    // expects.
    const auto apply = [](DataBase&, const std::string& p) { return ApplyTowerUpload(p); };
    const auto unchanged = [](const DataBase& s) {
        EXPECT_EQ(s.meTowerInfo, "1:TowerA:1.0:0.0:2.0]");
    };
    run(build, apply,
        {
            {"error", "10", ExchangeOutcome::Refused, unchanged},
            {"anything else", "1", ExchangeOutcome::Accepted, unchanged},
            {"empty", "", ExchangeOutcome::Accepted, unchanged},
        });
}

TEST_F(ExchangePayloadsTest, FightGrant) {
    // Old values in every enemy field show whether a payload that is turned down has written some
    // of them before it failed.
    store_.eyUID = "old";
    store_.eyName = "Old";
    store_.eyTowerInfo = "old]";
    store_.eyMoney = store_.eyMoneyTemp = store_.eyBlood = 1;
    const auto build = [](const DataBase& s, const Settings& k) {
        return FightExchange(s, k, "u99");
    };
    // The uid is passed in because the payload doesn't carry it: its four fields are name, tower
    // layout, gold and blood. It must be the same uid the exchange was built with.
    const auto apply = [](DataBase& s, const std::string& p) {
        return ApplyFightGrant(s, "u99", p);
    };
    const auto unchanged = [](const DataBase& s) {
        EXPECT_EQ(s.eyUID, "old");
        EXPECT_EQ(s.eyName, "Old");
        EXPECT_EQ(s.eyTowerInfo, "old]");
        EXPECT_EQ(s.eyMoney, 1);
        EXPECT_EQ(s.eyMoneyTemp, 1);
        EXPECT_EQ(s.eyBlood, 1);
    };
    // Anything but exactly four fields is ignored, as is a gold or blood field that isn't a
    // number: 5O0 contains the letter O, and Cy[t][500[ ends in an empty blood field. Accepted and
    // ignored payloads alike pass the frame, since just 10 and 2 are refusal codes.
    run(build, apply,
        {
            {"four fields", "Cy[1:TowerA:1.0:0.0:2.0]2:TowerB:3.0:0.0:4.0][500[7",
             ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 EXPECT_EQ(s.eyUID, "u99");
                 EXPECT_EQ(s.eyName, "Cy");
                 EXPECT_EQ(s.eyTowerInfo, "1:TowerA:1.0:0.0:2.0]2:TowerB:3.0:0.0:4.0]");
                 EXPECT_EQ(s.eyMoney, 500);
                 // The gold is stored in both fields, so the two start out equal after each grant.
                 EXPECT_EQ(s.eyMoneyTemp, 500);
                 EXPECT_EQ(s.eyBlood, 7);
             }},
            {"four fields, the second empty", "Cy[[500[7", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // An empty layout is a valid second field and replaces the old one; the count of
                 // four fields is what matters.
                 EXPECT_EQ(s.eyName, "Cy");
                 EXPECT_EQ(s.eyTowerInfo, "");
                 EXPECT_EQ(s.eyMoney, 500);
             }},
            {"five fields", "Cy[t]][500[7[x", ExchangeOutcome::Ignored, unchanged},
            {"three fields", "Cy[t][500", ExchangeOutcome::Ignored, unchanged},
            {"empty", "", ExchangeOutcome::Ignored, unchanged},
            {"money not a number", "Cy[t][5O0[7", ExchangeOutcome::Ignored, unchanged},
            {"blood not a number", "Cy[t][500[", ExchangeOutcome::Ignored, unchanged},
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 2", "2", ExchangeOutcome::Refused, unchanged},
        });
}

TEST_F(ExchangePayloadsTest, DefeatReport) {
    store_.meMoney = 100;
    // More gold is lost than the player has: 100 - 550 would be -450, and the stored result must
    // be 0.
    store_.intEarnGold = 550;
    const auto unchanged = [](const DataBase& s) { EXPECT_EQ(s.meMoney, 100); };
    // Any text other than the four refusal codes counts as accepted, the empty one included.
    run(DefeatReportExchange, ApplyDefeatReport,
        {
            {"accepted, money floored at 0", "ok", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.meMoney, 0); }},
            {"accepted on empty", "", ExchangeOutcome::Accepted,
             [](const DataBase& s) { EXPECT_EQ(s.meMoney, 0); }},
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 6", "6", ExchangeOutcome::Refused, unchanged},
            {"error 7", "7", ExchangeOutcome::Refused, unchanged},
            {"error 9", "9", ExchangeOutcome::Refused, unchanged},
        });
    // The first run() left its last case's values in the store, so both numbers are set again. Now
    // 1000 - 350 = 650 stays above the floor, and the blood must not change.
    store_.meMoney = 1000;
    store_.intEarnGold = 350;
    run(DefeatReportExchange, ApplyDefeatReport,
        {{"accepted, money left", "1", ExchangeOutcome::Accepted, [](const DataBase& s) {
              EXPECT_EQ(s.meMoney, 650);
              EXPECT_EQ(s.meBlood, 9);
          }}});
}

TEST_F(ExchangePayloadsTest, EarlyLeaveReport) {
    // No gold: the charge is 200, and the gold goes below 0.
    store_.meMoney = 0;
    store_.meBlood = 9;
    store_.intEarnGold = 200;
    store_.intBlood = 7;
    const auto unchanged = [](const DataBase& s) {
        EXPECT_EQ(s.meMoney, 0);
        EXPECT_EQ(s.meBlood, 9);
    };
    run(EarlyLeaveReportExchange, ApplyEarlyLeaveReport,
        {
            {"accepted", "ok", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // The full charge is taken without a floor, 0 - 200 = -200, unlike in the defeat
                 // report, which stops at 0. The blood goes from 9 to 9 - 7 = 2.
                 EXPECT_EQ(s.meMoney, -200);
                 EXPECT_EQ(s.meBlood, 2);
             }},
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 6", "6", ExchangeOutcome::Refused, unchanged},
            {"error 7", "7", ExchangeOutcome::Refused, unchanged},
            {"error 9", "9", ExchangeOutcome::Refused, unchanged},
        });
}

TEST_F(ExchangePayloadsTest, WonReport) {
    const auto unchanged = [](const DataBase& s) {
        EXPECT_EQ(s.meMoney, 1000);
        EXPECT_EQ(s.meBlood, 9);
    };
    // 350 gold and 2 blood, with a boss: 70 % of the gold, the blood back twice.
    run(WonReportExchange, ApplyWonReport,
        {
            {"with a boss", "ok", ExchangeOutcome::Accepted,
             [](const DataBase& s) {
                 // 70 % of 350 is 245, so 1000 becomes 1245; the blood is 9 + 2 * 2 = 13.
                 EXPECT_EQ(s.meMoney, 1245);
                 EXPECT_EQ(s.meBlood, 13);
             }},
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 6", "6", ExchangeOutcome::Refused, unchanged},
            {"error 7", "7", ExchangeOutcome::Refused, unchanged},
            {"error 9", "9", ExchangeOutcome::Refused, unchanged},
        });
    // The last case above was refused and left the store at 1000 gold and 9 blood. Without a boss
    // nothing is held back, so all 350 are added and the gold becomes 1350, while the blood still
    // rises to 13.
    store_.meBossID = "";
    run(WonReportExchange, ApplyWonReport,
        {{"without a boss", "", ExchangeOutcome::Accepted, [](const DataBase& s) {
              EXPECT_EQ(s.meMoney, 1350);
              EXPECT_EQ(s.meBlood, 13);
          }}});
}

TEST_F(ExchangePayloadsTest, MessageUpload) {
    const auto build = [](const DataBase& s, const Settings& k) {
        return MessageExchange(s, k, MessageKind::BossWord, "well played");
    };
    const auto apply = [](DataBase&, const std::string& p) { return ApplyMessageUpload(p); };
    // A message changes nothing in the store, whatever the answer.
    const std::string before = StoreDump::of(store_);
    const auto unchanged = [before](const DataBase& s) { EXPECT_EQ(StoreDump::of(s), before); };
    run(build, apply,
        {
            {"error 10", "10", ExchangeOutcome::Refused, unchanged},
            {"error 5", "5", ExchangeOutcome::Refused, unchanged},
            {"accepted", "1", ExchangeOutcome::Accepted, unchanged},
            {"accepted on empty", "", ExchangeOutcome::Accepted, unchanged},
        });
}

// The rewarded-video report has no refusal codes: whatever comes back goes the accepted way,
// and its screen looks at none of it.
TEST_F(ExchangePayloadsTest, RewardedVideoReportHasNoRefusals) {
    // 10 and 2 are refusal codes at other endpoints, so they would show a code list set here by
    // mistake. The loop calls send() directly because there is no apply step for run() to call.
    for (const std::string payload : {"10", "2", "", "x"}) {
        send(RewardedVideoExchange(store_, settings()), payload);
        EXPECT_FALSE(runner_->refused) << payload;
        EXPECT_TRUE(runner_->accepted) << payload;
    }
}

}  // namespace
}  // namespace tarn
