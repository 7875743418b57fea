// Raids, relations, tribute and concurrent reports against a real tarn-server.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "Fixture.h"
#include "protocol/Records.h"

namespace tarn::test {
namespace {

using Raids = ServiceTest;

std::int64_t uidOf(const Account& a) {
    return std::stoll(a.uid);
}

TEST_P(Raids, WonRaidMovesGoldAndBloodAndMakesTheRaiderBoss) {
    const Account a = reg("Arno"), b = reg("Bea"), c = reg("Cyd"), d = reg("Dora");
    // D becomes A's boss, C becomes B's boss.
    ASSERT_EQ(grant(d, a), "Arno[[1000[10");
    ASSERT_EQ(win(d, a, 100, 0), "1");
    ASSERT_EQ(grant(c, b), "Bea[[1000[10");
    ASSERT_EQ(win(c, b, 200, 0), "1");
    EXPECT_EQ(grant(d, a), "2") << "a city just raided is shielded";
    EXPECT_EQ(win(d, a, 100, 0), "6") << "a report is applied once";
    sql("UPDATE players SET shield_until = 0");

    setGold(b, 800);
    ASSERT_EQ(grant(a, b), "Bea[[800[10");
    ASSERT_EQ(win(a, b, 350, 2, "900", "8", d.uid), "1");
    // A keeps 350 x 0.7 = 245 and his boss D gets the rest; A's 2 blood come back twice.
    EXPECT_EQ(gold(a), 900 + 245);
    EXPECT_EQ(gold(d), 1100 + 105);
    EXPECT_EQ(gold(b), 800 - 350);
    EXPECT_EQ(blood(a), 12);
    EXPECT_EQ(gold(c), 1200);

    EXPECT_EQ(
        call("GameKaiTaLiYa", {{"TaiXi", b.name}, {"NiuDun", b.password}, {"Xinxilan", kKey}}),
        a.uid + "[Arno[");
    EXPECT_EQ(call("GameACMiLan",
                   {{"tawani", a.name}, {"yibu", a.password}, {"TaiXi", a.uid}, {"NiuDun", kKey}}),
              "1[Bea[0[]");
    EXPECT_EQ(call("GameBasaLong", {{"hantaqi", b.name}, {"lanpa", b.password}, {"liyanxi", kKey}}),
              c.uid + "[Cyd[-200[+0]");
    EXPECT_EQ(call("GameBasaLong", {{"hantaqi", a.name}, {"lanpa", a.password}, {"liyanxi", kKey}}),
              "2");
    const std::string login =
        call("GameTieYing",
             {{"hanyise", kKey}, {"JinTai", b.name}, {"TaiXi", b.password}, {"NiuDun", "Tarn"}});
    EXPECT_EQ(login, b.uid + "[[" + a.uid + "[450[0[10[Arno,Cyd");

    // A brother who beats his boss is free of him and becomes his boss in turn; the boss he had
    // when he won still takes 30%, as the client counts it.
    sql("UPDATE players SET shield_until = 0");
    ASSERT_NE(grant(a, d), "2");
    ASSERT_EQ(win(a, d, 350, 0), "1");
    EXPECT_EQ(gold(a), 900 + 245 + 245);
    EXPECT_EQ(
        call("GameKaiTaLiYa", {{"TaiXi", a.name}, {"NiuDun", a.password}, {"Xinxilan", kKey}}),
        "2");
    EXPECT_EQ(
        call("GameKaiTaLiYa", {{"TaiXi", d.name}, {"NiuDun", d.password}, {"Xinxilan", kKey}}),
        a.uid + "[Arno[");
    EXPECT_EQ(call("GameBasaLong", {{"hantaqi", a.name}, {"lanpa", a.password}, {"liyanxi", kKey}}),
              d.uid + "[Dora[+40[+0]");
    EXPECT_EQ(totalGold(), 4000);
}

TEST_P(Raids, ImplausibleOrUnmatchedReportsAreRefused) {
    const Account a = reg("Ezra", "pw[x"), t = reg("Fay"), other = reg("Gus");
    // Target: 1000 gold, 10 blood, no towers: at most 3 + 2 tanks, 1750 gold.
    ASSERT_EQ(grant(a, t), "Fay[[1000[10");
    EXPECT_EQ(grant(a, a), "2");
    EXPECT_EQ(grant(a, Account{"", "", "999999"}), "2");
    EXPECT_EQ(grant(a, Account{"", "", "abc"}), "2");
    auto won = [&](const std::string& name, const std::string& pw, const std::string& uid,
                   const std::string& target, const std::string& used, const std::string& earned,
                   const std::string& pike, const std::string& key) {
        const std::string messi =
            name + "[" + pw + "[1000[10[" + target + "[" + used + "[" + earned + "[" + uid + "[";
        return call("GameHanTaiLunTai",
                    {{"messi", messi}, {"pike", pike}, {"ladi", ""}, {"jiqi", key}});
    };
    struct Case {
        std::string name, pw, uid, target, used, earned, pike, key, code;
    };
    const std::vector<Case> cases = {
        {a.name, a.password, a.uid, t.uid, "0", "1751", "Tarn", kKey, "9"},
        {a.name, a.password, a.uid, t.uid, "0", "-1", "Tarn", kKey, "9"},
        {a.name, a.password, a.uid, t.uid, "11", "0", "Tarn", kKey, "9"},
        {a.name, a.password, a.uid, t.uid, "-1", "0", "Tarn", kKey, "9"},
        {a.name, a.password, a.uid, t.uid, "0", "1x", "Tarn", kKey, "9"},
        {a.name, a.password, a.uid, t.uid, "0", "99999999999", "Tarn", kKey, "9"},
        {a.name, "wrong", a.uid, t.uid, "0", "100", "Tarn", kKey, "7"},
        {a.name, a.password, other.uid, t.uid, "0", "100", "Tarn", kKey, "7"},
        {a.name, a.password, a.uid, other.uid, "0", "100", "Tarn", kKey, "6"},
        {a.name, a.password, a.uid, t.uid, "0", "100", "Tarn", "bad", "10"},
        {a.name, a.password, a.uid, t.uid, "0", "100", "Trn", kKey, "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(won(c.name, c.pw, c.uid, c.target, c.used, c.earned, c.pike, c.key), c.code)
            << c.earned << " " << c.used;
    }
    EXPECT_EQ(call("GameHanTaiLunTai",
                   {{"messi", "Ezra[1[2"}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", kKey}}),
              "9");
    EXPECT_EQ(gold(a), 1000);
    EXPECT_EQ(gold(t), 1000);
    // Refusals leave the grant open; the highest plausible figure is accepted.
    EXPECT_EQ(won(a.name, a.password, a.uid, t.uid, "10", "1750", "Tarn", kKey), "1");
    // The target paid its 1000 gold; the 750 beyond it came from tanks bought with blood.
    EXPECT_EQ(gold(a), 2000);
    EXPECT_EQ(gold(t), 0);
    EXPECT_EQ(blood(t), 0);
    EXPECT_EQ(blood(a), 20);

    sql("UPDATE players SET shield_until = 0");
    ASSERT_NE(grant(a, t), "2");
    sql("UPDATE grants SET created_at = created_at - 1801");
    EXPECT_EQ(won(a.name, a.password, a.uid, t.uid, "0", "0", "Tarn", kKey), "6")
        << "grants expire";
}

TEST_P(Raids, DefeatPaysTheDefenderAndEarlyLeaveMayGoBelowZero) {
    const Account a = reg("Hugo"), t = reg("Iris");
    setGold(a, 300);
    ASSERT_NE(grant(a, t), "2");
    EXPECT_EQ(lose(a, t, 0, 10, 550, "300"), "1");  // all 10 blood spent: a defeat
    EXPECT_EQ(gold(a), 0);
    EXPECT_EQ(gold(t), 1300);
    EXPECT_EQ(blood(a), 0);
    EXPECT_EQ(lose(a, t, 0, 10, 550), "6");

    // Early leave with no gold: the charge is 200 gold and 2 blood; the balance goes negative.
    sql("UPDATE players SET blood = 4 WHERE uid = ?", {uidOf(a)});
    ASSERT_NE(grant(a, t), "2");
    EXPECT_EQ(lose(a, t, 1, 2, 2101), "9") << "more than the leave charge or the raid could earn";
    EXPECT_EQ(lose(a, t, 3, 2, 200), "9") << "more blood left than the raider has";
    EXPECT_EQ(lose(a, t, -1, 2, 200), "9") << "negative blood left";
    EXPECT_EQ(lose(a, t, -1, 10, 0), "9") << "a defeat with negative blood left";
    EXPECT_EQ(lose(a, t, 1, 2, 200), "1");
    EXPECT_EQ(gold(a), -200);
    EXPECT_EQ(blood(a), 1);
    EXPECT_EQ(gold(t), 1500);
    EXPECT_EQ(call("GameBasaLong", {{"hantaqi", t.name}, {"lanpa", t.password}, {"liyanxi", kKey}}),
              "2");

    // A guest's defeat on the built-in city is accepted and changes nothing.
    EXPECT_EQ(call("GameLiYanxi", {{"messi", "Tourist[1234[0[0[1111[3[400["},
                                   {"pike", "Tarn"},
                                   {"ladi", ""},
                                   {"jiqi", kKey}}),
              "1");
    EXPECT_EQ(totalGold(), 1300);
}

TEST_P(Raids, TributeGoesPartlyToTheCollectorsBoss) {
    const Account top = reg("Jon"), mid = reg("Kim"), low1 = reg("Lou"), low2 = reg("Max");
    ASSERT_NE(grant(top, mid), "2");
    ASSERT_EQ(win(top, mid, 0, 0), "1");
    ASSERT_NE(grant(mid, low1), "2");
    ASSERT_EQ(win(mid, low1, 0, 0), "1");
    ASSERT_NE(grant(mid, low2), "2");
    ASSERT_EQ(win(mid, low2, 0, 0), "1");
    auto collect = [&](const Account& who, const std::string& boss) {
        return call("GameBaiRen",
                    {{"tawani", who.name},
                     {"yibu", who.password},
                     {"TaiXi", who.uid + "[" + boss + "[" + std::to_string(gold(who))},
                     {"NiuDun", kKey}});
    };
    EXPECT_EQ(collect(mid, top.uid), "3") << "nothing gathered yet";
    // Five hours at 2% an hour: 10% of each brother's gold.
    setGold(low1, 600);
    setGold(low2, 400);
    sql("UPDATE players SET tribute_from = tribute_from - 18000 WHERE boss = ?", {uidOf(mid)});
    EXPECT_EQ(
        call("GameACMiLan",
             {{"tawani", mid.name}, {"yibu", mid.password}, {"TaiXi", mid.uid}, {"NiuDun", kKey}}),
        "1[Lou[60[]2[Max[40[]");
    // The login shows the same sum waiting, with the boss and the one who raided him.
    EXPECT_EQ(
        call(
            "GameTieYing",
            {{"hanyise", kKey}, {"JinTai", mid.name}, {"TaiXi", mid.password}, {"NiuDun", "Tarn"}}),
        mid.uid + "[[" + top.uid + "[" + std::to_string(gold(mid)) + "[100[" +
            std::to_string(blood(mid)) + "[Jon");
    EXPECT_EQ(collect(mid, top.uid), "30:70");
    EXPECT_EQ(gold(mid), 1070);
    EXPECT_EQ(gold(top), 1030);
    EXPECT_EQ(gold(low1), 540);
    EXPECT_EQ(gold(low2), 360);
    EXPECT_EQ(collect(mid, top.uid), "3");
    EXPECT_EQ(call("GameBaiRen", {{"tawani", mid.name},
                                  {"yibu", mid.password},
                                  {"TaiXi", top.uid + "[[1"},
                                  {"NiuDun", kKey}}),
              "2");

    // Accrual stops at the cap (12 hours: 24%); a collector without a boss keeps it all.
    sql("UPDATE players SET tribute_from = tribute_from - 1000000 WHERE boss = ?", {uidOf(top)});
    EXPECT_EQ(collect(top, ""), "0:256");  // 24% of Kim's 1070
    EXPECT_EQ(gold(top), 1030 + 256);
}

// Raids and tribute move gold between players; they never make or destroy any. At the ends of
// the 32-bit range the wire carries, a payment is what both balances can hold: the payee gains
// exactly what the payer loses, and every figure stays one the client can read.
TEST_P(Raids, GoldIsNeitherMadeNorLostAtTheBoundsOfTheRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHalfMax = std::int64_t{1} << 30;
    const std::vector<Account> players = {reg("Abel"), reg("Bess"), reg("Cato")};
    enum class Act { Win, Leave, Defeat, Collect };
    constexpr int kNone = -1;
    using Golds = std::array<std::int64_t, 3>;
    struct Round {
        const char* what;
        std::optional<Golds> start;  // nothing: as the previous round left them
        Act act;
        int actor, target, boss;  // target: unused by a collection, whose brothers are the rest
        std::int64_t figure;
        Golds after;
    };
    const Round rounds[] = {
        {"a leave near the bottom pays what is left above it",
         Golds{kMin + 100, 1000, 1000},
         Act::Leave,
         0,
         1,
         kNone,
         1750,
         {kMin, 1100, 1000}},
        {"a leave from the bottom pays nothing",
         std::nullopt,
         Act::Leave,
         0,
         1,
         kNone,
         1750,
         {kMin, 1100, 1000}},
        {"two players leaving on each other: first one way",
         Golds{kMin + 5, kHalfMax, 1000},
         Act::Leave,
         0,
         1,
         kNone,
         1073742600,
         {kMin, kHalfMax + 5, 1000}},
        {"then the other way, the charge being 0.3 of the gold",
         std::nullopt,
         Act::Leave,
         1,
         0,
         kNone,
         322122549,
         {kMin + 322122549, kHalfMax + 5 - 322122549, 1000}},
        {"a defeat pays a target near the top what he can hold",
         Golds{500, kMax - 10, 1000},
         Act::Defeat,
         0,
         1,
         kNone,
         500,
         {490, kMax, 1000}},
        {"a win by a raider near the top takes what he can hold",
         Golds{kMax - 100, 10000, 1000},
         Act::Win,
         0,
         1,
         kNone,
         1000,
         {kMax, 9900, 1000}},
        {"a win with a boss near the top: the boss's share stops at the top",
         Golds{1000, 10000, kMax - 50},
         Act::Win,
         0,
         1,
         2,
         1000,
         {1700, 9250, kMax}},
        {"a collection near the top, with a boss: 24% of 2^30 gathered",
         Golds{kMax - 1000, kHalfMax, 1000},
         Act::Collect,
         0,
         kNone,
         2,
         0,
         {kMax, kHalfMax - 1000 - 77309413, 1000 + 77309413}},
        {"a collection at the bottom takes all that is due",
         Golds{kMin, kMax, kMax},
         Act::Collect,
         0,
         kNone,
         kNone,
         0,
         {kMin + 2 * 515396075, kMax - 515396075, kMax - 515396075}},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        sql("UPDATE players SET boss = NULL, blood = 10, shield_until = 0, tribute_from = 0");
        if (r.start) {
            for (std::size_t i = 0; i < players.size(); ++i)
                setGold(players[i], (*r.start)[i]);
        }
        const Account& actor = players[static_cast<std::size_t>(r.actor)];
        const std::string boss =
            r.boss == kNone ? "" : players[static_cast<std::size_t>(r.boss)].uid;
        if (r.boss != kNone)
            sql("UPDATE players SET boss = ? WHERE uid = ?", {std::stoll(boss), uidOf(actor)});
        const std::int64_t before = totalGold();
        std::string reply;
        if (r.act == Act::Collect) {
            for (const Account& p : players) {
                if (p.uid != actor.uid && p.uid != boss)
                    sql("UPDATE players SET boss = ? WHERE uid = ?", {uidOf(actor), uidOf(p)});
            }
            reply = call("GameBaiRen", {{"tawani", actor.name},
                                        {"yibu", actor.password},
                                        {"TaiXi", actor.uid + "[" + boss + "[0"},
                                        {"NiuDun", kKey}});
            EXPECT_NE(reply.find(':'), std::string::npos) << reply;
        } else {
            const Account& target = players[static_cast<std::size_t>(r.target)];
            ASSERT_NE(grant(actor, target), "2");
            const int figure = static_cast<int>(r.figure);
            reply = r.act == Act::Win     ? win(actor, target, figure, 0, "0", "10", boss)
                    : r.act == Act::Leave ? lose(actor, target, 1, 2, figure)
                                          : lose(actor, target, 0, 10, figure);
            EXPECT_EQ(reply, "1");
        }
        EXPECT_EQ(totalGold(), before);
        for (std::size_t i = 0; i < players.size(); ++i)
            EXPECT_EQ(gold(players[i]), r.after[i]) << players[i].name;
        EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE gold NOT BETWEEN ? AND ? OR "
                         "blood NOT BETWEEN ? AND ?",
                         {kMin, kMax, kMin, kMax}),
                  0);
        // Every player's login record is one the client reads.
        for (const Account& p : players) {
            const std::string login = call(
                "GameTieYing",
                {{"hanyise", kKey}, {"JinTai", p.name}, {"TaiXi", p.password}, {"NiuDun", "Tarn"}});
            EXPECT_TRUE(protocol::decodeLoginRecord(login)) << p.name << ": " << login;
        }
    }
}

TEST_P(Raids, ConcurrentRaidsOnOneTargetApplyOnceEach) {
    const Account target = reg("Nemo");
    setGold(target, 10000);
    constexpr int kRaiders = 6;
    std::vector<Account> raiders;
    for (int i = 0; i < kRaiders; ++i)
        raiders.push_back(reg("Raider" + std::to_string(i)));
    const Account boss = reg("Olga");
    sql("UPDATE players SET boss = ? WHERE uid = ?", {uidOf(boss), uidOf(raiders[0])});
    for (const auto& r : raiders)
        ASSERT_EQ(grant(r, target), "Nemo[[10000[10");
    const std::int64_t before = totalGold();

    // Every raider reports his win twice, all at once; exactly one report each is applied.
    std::atomic<int> applied{0}, replayed{0}, other{0};
    std::vector<std::thread> threads;
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& r : raiders) {
            threads.emplace_back([&, r] {
                const std::string messi =
                    r.name + "[" + r.password + "[1000[10[" + target.uid + "[1[700[" + r.uid + "[";
                const Reply reply =
                    post("GameHanTaiLunTai",
                         {{"messi", messi}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", kKey}});
                (reply.payload == "1" ? applied : reply.payload == "6" ? replayed : other)++;
            });
        }
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(applied, kRaiders);
    EXPECT_EQ(replayed, kRaiders);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(totalGold(), before);
    EXPECT_EQ(gold(target), 10000 - kRaiders * 700);
    EXPECT_EQ(gold(raiders[0]), 1000 + 490);
    EXPECT_EQ(gold(boss), 1000 + 210);
    for (int i = 1; i < kRaiders; ++i)
        EXPECT_EQ(gold(raiders[static_cast<std::size_t>(i)]), 1700);
    EXPECT_EQ(number("SELECT COUNT(*) FROM raids WHERE target = ?", {uidOf(target)}), kRaiders);
    // The last winner is the boss; the others went to the target's ever-boss list.
    EXPECT_EQ(number("SELECT COUNT(*) FROM ever_bosses WHERE player = ?", {uidOf(target)}),
              kRaiders - 1);
}

// Waits (a sweep a second) until `ready` holds; false when it never did.
bool sweptWithin(const std::function<bool()>& ready) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < until;) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// A raid left without a report (the game closed mid-raid) is settled when its grant expires,
// as the paid early leave: charged from the raider's gold and blood at the grant, nothing
// earned or spent, and the target receives exactly what the raider lost.
TEST_P(Raids, ExpiredGrantIsSettledAsAPaidLeave) {
    restart({"--sweep-seconds", "1"});
    struct Case {
        std::string name;
        std::int64_t gold, blood;              // the raider's at the grant
        std::int64_t goldCharge, bloodCharge;  // the leave charge they give
    };
    const std::vector<Case> cases = {
        {"Rich", 1000, 10, 300, 5},
        {"Odd", 1005, 6, 302, 5},  // 301.5 rounds to the even 302
        {"Poor", 0, 5, 200, 2},    // no gold: 200; below 6 blood: 2
        {"Debt", -50, 1, 200, 2},  // may go further below zero, as the client shows it
    };
    struct Raid {
        Account raider, target;
    };
    std::vector<Raid> raids;
    for (const auto& c : cases) {
        Raid raid{reg(c.name), reg(c.name + "Tgt")};
        sql("UPDATE players SET gold = ?, blood = ? WHERE uid = ?",
            {c.gold, c.blood, uidOf(raid.raider)});
        ASSERT_NE(grant(raid.raider, raid.target), "2");
        // What he has later does not change a charge made from the figures at the grant.
        sql("UPDATE players SET gold = gold + 100, blood = blood + 10 WHERE uid = ?",
            {uidOf(raid.raider)});
        raids.push_back(raid);
    }
    const Account young = reg("Young"), kept = reg("Kept");
    ASSERT_NE(grant(young, kept), "2");
    const std::int64_t total = totalGold();
    sql("UPDATE grants SET created_at = created_at - 1801 WHERE raider <> ?", {uidOf(young)});

    ASSERT_TRUE(sweptWithin([&] {
        return number("SELECT COUNT(*) FROM grants WHERE closed = 0 AND raider <> ?",
                      {uidOf(young)}) == 0;
    })) << "expired grants were not settled";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Raid& raid = raids[i];
        EXPECT_EQ(gold(raid.raider), c.gold + 100 - c.goldCharge);
        EXPECT_EQ(blood(raid.raider), c.blood + 10 - c.bloodCharge);
        EXPECT_EQ(gold(raid.target), 1000 + c.goldCharge) << "the target gets what was lost";
        EXPECT_EQ(number("SELECT COUNT(*) FROM raids WHERE raider = ? AND target = ?",
                         {uidOf(raid.raider), uidOf(raid.target)}),
                  1);
        // A report that comes after the settlement finds no raid.
        EXPECT_EQ(lose(raid.raider, raid.target, 0, 0, 0), "6");
    }
    EXPECT_EQ(totalGold(), total);
    EXPECT_EQ(number("SELECT closed FROM grants WHERE raider = ?", {uidOf(young)}), 0)
        << "a grant still inside its window stays open";
    EXPECT_EQ(gold(young), 1000);
    EXPECT_NE(server_->log().find("event=grant_settled"), std::string::npos);
}

// What no rule reads any more is deleted: closed grants past the grant window, raids past a
// day, videos past an hour, registrations past their window. What rules still read stays.
TEST_P(Raids, RowsNoRuleReadsAnyMoreAreDeleted) {
    restart({"--sweep-seconds", "1"});
    const Account a = reg("Keeper"), t = reg("Kept");
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(grant(a, t), "2");
        ASSERT_EQ(lose(a, t, 10, 0, 0), "1");
    }
    ASSERT_NE(grant(a, t), "2");  // open, and old: it is settled, then deleted
    ASSERT_EQ(call("GameSufeiMasuo",
                   {{"lanpade", a.name}, {"fabu", a.password}, {"TaiXi", "0[0"}, {"NiuDun", kKey}}),
              "1");
    auto counts = [&] {
        return std::vector<std::int64_t>{
            number("SELECT COUNT(*) FROM grants"), number("SELECT COUNT(*) FROM raids"),
            number("SELECT COUNT(*) FROM videos"), number("SELECT COUNT(*) FROM registrations")};
    };
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{4, 3, 1, 2}));
    // The grants last: the raid that settles the open one is new.
    sql("UPDATE raids SET at = at - 86401");
    sql("UPDATE videos SET at = at - 3601");
    sql("UPDATE registrations SET at = at - 601");
    sql("UPDATE grants SET created_at = created_at - 1801");
    // Fresh rows of each kind, which must stay.
    const Account b = reg("Later");
    ASSERT_NE(grant(b, t), "2");
    ASSERT_EQ(lose(b, t, 10, 0, 0), "1");
    ASSERT_EQ(call("GameSufeiMasuo",
                   {{"lanpade", b.name}, {"fabu", b.password}, {"TaiXi", "0[0"}, {"NiuDun", kKey}}),
              "1");
    // The settlement of the old open grant adds one raid; it is new, so it stays too.
    EXPECT_TRUE(sweptWithin([&] {
        return counts() == std::vector<std::int64_t>{1, 2, 1, 1};
    })) << ::testing::PrintToString(counts());
    EXPECT_EQ(number("SELECT raider FROM grants"), uidOf(b));
    EXPECT_EQ(number("SELECT COUNT(*) FROM raids WHERE raider = ?", {uidOf(b)}), 1);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Raids, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, Raids, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace tarn::test
