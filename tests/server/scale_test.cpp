// Several tarn-server processes on one port and one database, a mixed load, and faults under it:
// a killed process, PostgreSQL stopped and started, SQLite on a full disk.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Fixture.h"

namespace tarn::test {
namespace {

using Clock = std::chrono::steady_clock;

int loadSeconds() {
    // Short in the test command; scripts/server-load runs it longer.
    const char* env = std::getenv("TARN_LOAD_SECONDS");
    return env ? std::max(1, std::atoi(env)) : 10;
}

Fields registration(const std::string& name, const std::string& password) {
    return {{"LiYan", name}, {"YanXi", password}, {"hanyise", "Tarn"}, {"jintaixi", kKey}};
}
Fields video(const Account& a) {
    return {{"lanpade", a.name}, {"fabu", a.password}, {"TaiXi", "0[0"}, {"NiuDun", kKey}};
}
Fields loginForm(const Account& a) {
    return {{"hanyise", kKey}, {"JinTai", a.name}, {"TaiXi", a.password}, {"NiuDun", "Tarn"}};
}
Fields rankForm(const Account& a) {
    return {{"tawani", a.name}, {"yibu", a.password}, {"TaiXi", a.uid}, {"NiuDun", kKey}};
}
Fields grantForm(const Account& a, const Account& t) {
    return {{"Horse", a.name}, {"AoMeng", a.password}, {"TaiXi", t.uid}, {"NiuDun", kKey}};
}
Fields winForm(const Account& a, const Account& t, int earned) {
    return {{"messi", a.name + "[" + a.password + "[0[0[" + t.uid + "[0[" + std::to_string(earned) +
                          "[" + a.uid + "["},
            {"pike", "Tarn"},
            {"ladi", ""},
            {"jiqi", kKey}};
}
Fields leaveForm(const Account& a, const Account& t, int gold) {
    return {{"messi", a.name + "[" + a.password + "[0[0[" + t.uid + "[0[" + std::to_string(gold) +
                          "[" + a.uid},
            {"pike", "Tarn"},
            {"ladi", ""},
            {"jiqi", kKey}};
}

// Runs `count` calls of `work` at once (started together) and returns their results.
std::vector<std::string> race(int count, const std::function<std::string(int)>& work) {
    std::vector<std::string> results(static_cast<std::size_t>(count));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            results[static_cast<std::size_t>(i)] = work(i);
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    return results;
}

int countOf(const std::vector<std::string>& values, const std::string& value) {
    return static_cast<int>(std::count(values.begin(), values.end(), value));
}

// One kept-alive client connection, as a player's game holds it.
class Client {
  public:
    explicit Client(int port) : http_("127.0.0.1", port) {
        http_.set_keep_alive(true);
        http_.set_connection_timeout(5, 0);
        http_.set_read_timeout(30, 0);
    }
    Reply post(const std::string& endpoint, const Fields& fields) {
        auto result = http_.Post(("/ODBBaFaLiya.asmx/" + endpoint).c_str(), formBody(fields),
                                 "application/x-www-form-urlencoded");
        Reply reply;
        if (!result)
            return reply;
        reply.status = result->status;
        reply.body = result->body;
        reply.payload = payloadOf(reply.body);
        return reply;
    }

  private:
    httplib::Client http_;
};

class Scale : public ServiceTest {
  protected:
    void TearDown() override {
        if (HasFailure()) {
            for (auto& other : others_)
                std::cerr << "--- other server log ---\n" << other->log();
        }
        others_.clear();
        ServiceTest::TearDown();
    }

    // `processes` servers sharing one port: the fixture's server and the others.
    void startCluster(int processes, std::vector<std::string> extra = {}) {
        others_.clear();
        auto first = extra;
        first.insert(first.end(), {"--reuse-port", "yes"});
        restart(first);
        for (int i = 1; i < processes; ++i)
            others_.push_back(startOther(extra));
    }
    std::unique_ptr<ServerProcess> startOther(const std::vector<std::string>& extra) {
        auto args = defaultArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--reuse-port", "yes"});
        args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(server_->port())});
        return std::make_unique<ServerProcess>(database_, args);
    }
    std::vector<const ServerProcess*> processes() const {
        std::vector<const ServerProcess*> all{server_.get()};
        for (const auto& other : others_)
            all.push_back(other.get());
        return all;
    }
    // How many of the processes logged at least one request of `endpoint`.
    int processesThatServed(const std::string& endpoint) {
        int served = 0;
        const std::string mark = "endpoint=" + endpoint;
        served += server_->log().find(mark) != std::string::npos;
        for (auto& other : others_)
            served += other->log().find(mark) != std::string::npos;
        return served;
    }

    std::vector<std::unique_ptr<ServerProcess>> others_;
};

TEST_P(Scale, OneOfManySameNameRegistrationsSucceedsAcrossProcesses) {
    startCluster(3);
    const auto replies = race(24, [&](int i) {
        return post("GameHanJiang", registration("Twin", "pw" + std::to_string(i))).payload;
    });
    int made = 0;
    for (const auto& r : replies)
        made += r.find('[') != std::string::npos;
    EXPECT_EQ(made, 1);
    EXPECT_EQ(countOf(replies, "1"), 23);
    EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE name = 'Twin'"), 1);
    EXPECT_GE(processesThatServed("GameHanJiang"), 2) << "the port was not shared";
}

TEST_P(Scale, OneReportPerGrantAndTheShieldAcrossProcesses) {
    startCluster(3);
    const Account a = reg("Raider"), t = reg("Target"), b = reg("Second");
    ASSERT_EQ(grant(a, t), "Target[[1000[10");
    const auto reports =
        race(12, [&](int) { return post("GameHanTaiLunTai", winForm(a, t, 300)).payload; });
    EXPECT_EQ(countOf(reports, "1"), 1);
    EXPECT_EQ(countOf(reports, "6"), 11);
    EXPECT_EQ(gold(a), 1300);
    EXPECT_EQ(gold(t), 700);
    const auto grants =
        race(9, [&](int) { return post("GameEarnMoney", grantForm(b, t)).payload; });
    EXPECT_EQ(countOf(grants, "2"), 9) << "the shield holds on every process";
}

TEST_P(Scale, LoginFailuresCountAcrossProcesses) {
    startCluster(3);
    const Account a = reg("Lock");
    const Account wrong{a.name, "wrongpw", a.uid};
    const auto failures =
        race(3, [&](int) { return post("GameTieYing", loginForm(wrong)).payload; });
    EXPECT_EQ(countOf(failures, "2"), 3);
    EXPECT_EQ(number("SELECT failures FROM login_failures WHERE name = 'Lock'"), 3);
    // The delay after the third failure holds on every process, also for the right password.
    const auto delayed = race(6, [&](int) { return post("GameTieYing", loginForm(a)).payload; });
    EXPECT_EQ(countOf(delayed, "2"), 6);
    sql("UPDATE login_failures SET last_at = last_at - 10");
    EXPECT_NE(post("GameTieYing", loginForm(a)).payload.find('['), std::string::npos);
}

// Of any number of guesses at once after a login delay, on any process, one is checked; the
// others, the right password among them, are answered as attempts inside the delay.
TEST_P(Scale, OneGuessIsCheckedPerLoginDelayAcrossProcesses) {
    startCluster(3);
    const Account a = reg("Guess");
    const Account wrong{a.name, "wrongpw", a.uid};
    // Eight failures: the next attempt waits 32 s after the last, which was 40 s ago.
    sql("INSERT INTO login_failures (name, failures, last_at) VALUES (?, 8, ?)",
        {a.name, static_cast<std::int64_t>(std::time(nullptr)) - 40});
    auto checked = [&] {
        int failed = 0;
        const std::string mark = "event=login_failed";
        for (const ServerProcess* p : processes()) {
            const std::string log = p->log();
            for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
                ++failed;
        }
        return failed;
    };
    const auto guesses =
        race(100, [&](int) { return post("GameTieYing", loginForm(wrong)).payload; });
    EXPECT_EQ(countOf(guesses, "2"), 100);
    EXPECT_EQ(checked(), 1) << "passwords checked during one delay";
    EXPECT_EQ(number("SELECT failures FROM login_failures WHERE name = 'Guess'"), 9);

    // Now a wait of 64 s: the right password sent among wrong ones is not even looked at.
    const auto again = race(
        100, [&](int i) { return post("GameTieYing", loginForm(i == 3 ? a : wrong)).payload; });
    EXPECT_EQ(countOf(again, "2"), 100);
    EXPECT_EQ(checked(), 1);
    EXPECT_EQ(number("SELECT failures FROM login_failures WHERE name = 'Guess'"), 9);
}

// A burst of grants is refused beyond the limit of the window, on any process, per player.
TEST_P(Scale, GrantsPerPlayerAreLimitedAcrossProcesses) {
    startCluster(3, {"--grant-limit", "4"});
    const Account a = reg("Hasty"), t = reg("Prey"), b = reg("Calm");
    const auto grants =
        race(16, [&](int) { return post("GameEarnMoney", grantForm(a, t)).payload; });
    EXPECT_EQ(countOf(grants, "Prey[[1000[10"), 4);
    EXPECT_EQ(countOf(grants, "2"), 12);
    EXPECT_EQ(number("SELECT COUNT(*) FROM grants"), 4) << "a refused grant leaves no row";
    EXPECT_EQ(grant(b, t), "Prey[[1000[10") << "the limit is per player";
    sql("UPDATE grants SET created_at = created_at - 61");
    EXPECT_EQ(grant(a, t), "Prey[[1000[10") << "the window has passed";
}

TEST_P(Scale, LimitsHoldAcrossProcesses) {
    struct Case {
        std::string what;
        std::vector<std::string> flags;
        std::string endpoint;
        std::function<Fields(int, const Account&)> form;
        int allowed;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        // The account made below is the first of the six registrations.
        {"registrations per address",
         {"--register-limit", "6"},
         "GameHanJiang",
         [](int i, const Account&) { return registration("Many" + std::to_string(i), "pw1"); },
         5,
         "4"},
        {"videos per hour",
         {"--video-limit", "4"},
         "GameSufeiMasuo",
         [](int, const Account& a) { return video(a); },
         4,
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        database_ = newDatabase();
        pool_.reset();
        startCluster(3, c.flags);
        const Account a = reg("Owner");
        const auto replies =
            race(16, [&](int i) { return post(c.endpoint, c.form(i, a)).payload; });
        EXPECT_EQ(countOf(replies, c.refusal), 16 - c.allowed);
        if (c.endpoint == "GameSufeiMasuo") {
            EXPECT_EQ(countOf(replies, "1"), c.allowed);
            EXPECT_EQ(gold(a), 1000 + 300 * c.allowed);
        } else {
            EXPECT_EQ(number("SELECT COUNT(*) FROM players"), 1 + c.allowed);
        }
    }
}

// --- load and faults ----------------------------------------------------------------------------

// What the players of a load run were told was done, to look for in the database afterwards.
// A request without a clear answer (no reply, or 503) is in doubt: it may have been applied.
struct Tally {
    std::mutex mutex;
    std::vector<Account> registered;
    std::map<std::string, int> videos, videosInDoubt;
    std::map<std::string, int> reports, reportsInDoubt;
    std::map<std::string, int> towers, towersInDoubt;
    std::map<int, int> statuses;  // every reply's status (0: no reply)
    std::vector<std::string> errors;
    int requests = 0;
    char round = 'a';  // names registered in a later run differ from the earlier ones
    void error(const std::string& what) {
        if (errors.size() < 10)
            errors.push_back(what);
        else
            errors.back() = "... and more";
    }
};

std::string layoutOf(int towers, int player) {
    std::string layout;
    for (int i = 0; i < towers; ++i) {
        layout += std::to_string(-(player * 1000 + i + 1)) +
                  ":Tower01(Clone):" + std::to_string(10 + i) +
                  ".0:2.0:" + std::to_string(10 + player % 60) + ".0]";
    }
    return layout;
}

// One player's client: a mixed round of logins, lists, videos, layout uploads, raids with the
// three reports, messages and registrations, on one kept-alive connection, until `until`.
void play(int port, int index, const std::vector<Account>& players, Clock::time_point until,
          Tally& tally) {
    Client client(port);
    const Account& me = players[static_cast<std::size_t>(index)];
    const Account& target = players[static_cast<std::size_t>(index + 1) % players.size()];
    int towers = 0;
    {
        std::lock_guard lock(tally.mutex);
        towers = tally.towers[me.uid];  // a second run goes on from the first
    }
    for (int step = 0; Clock::now() < until; ++step) {
        std::string endpoint;
        Fields form;
        std::function<bool(const std::string&)> expected;
        enum class Write { None, Video, Tower, Report, Registration } write = Write::None;
        Account fresh;
        switch (step % 10) {
            case 0:
                endpoint = "GameTieYing", form = loginForm(me);
                expected = [&](const std::string& p) { return p.starts_with(me.uid + "["); };
                break;
            case 1:
                endpoint = "GameLoveHanYiSe", form = rankForm(me);
                expected = [](const std::string& p) { return p.find(']') != std::string::npos; };
                break;
            case 2:
                endpoint = "GameSufeiMasuo", form = video(me), write = Write::Video;
                expected = [](const std::string& p) { return p == "1"; };
                break;
            case 3:
                // Each upload adds one tower to the last one acknowledged, up to the city's 64.
                endpoint = "GameHanYiSe", write = Write::Tower;
                form = {{"hanjiang", kKey},
                        {"hanyise", me.name},
                        {"jintaixi", me.password},
                        {"Basa", layoutOf(std::min(towers + 1, 64), index)},
                        {"zhale", "0"}};
                expected = [](const std::string& p) { return p == "1"; };
                break;
            case 4:
            case 6:
            case 8: {
                endpoint = "GameEarnMoney", form = grantForm(me, target);
                expected = [&](const std::string& p) { return p.starts_with(target.name + "["); };
                break;
            }
            case 5:
                endpoint = "GameHanTaiLunTai", form = winForm(me, target, 50),
                write = Write::Report;
                expected = [](const std::string& p) { return p == "1"; };
                break;
            case 7:
                endpoint = "GameLiYanxi", form = leaveForm(me, target, 10), write = Write::Report;
                expected = [](const std::string& p) { return p == "1"; };
                break;
            default:
                if (step % 20 == 9) {
                    fresh = {std::string("R") + tally.round + std::to_string(index) + "s" +
                                 std::to_string(step),
                             "pw1", ""};
                    endpoint = "GameHanJiang", form = registration(fresh.name, fresh.password);
                    write = Write::Registration;
                    expected = [](const std::string& p) {
                        return p.find('[') != std::string::npos;
                    };
                } else {
                    endpoint = "GameLuoBen";
                    form = {{"fengyun", kKey},        {"jiekexun", me.name},
                            {"maidang", me.password}, {"meixi", "hold the line"},
                            {"hawei", me.uid},        {"fengyan", "brotherword"}};
                    // "5" while he has no boss.
                    expected = [](const std::string& p) { return p == "1" || p == "5"; };
                }
        }
        const Reply reply = client.post(endpoint, form);
        std::lock_guard lock(tally.mutex);
        ++tally.requests;
        ++tally.statuses[reply.status];
        const bool clear = reply.status == 200;
        if (clear && !expected(reply.payload))
            tally.error(endpoint + " answered '" + reply.payload.substr(0, 60) + "'");
        const bool applied = clear && expected(reply.payload);
        const bool doubt = !clear;
        switch (write) {
            case Write::Video:
                (applied ? tally.videos : tally.videosInDoubt)[me.uid] += applied || doubt;
                break;
            case Write::Tower:
                if (applied)
                    towers = std::min(towers + 1, 64);
                tally.towers[me.uid] = towers;
                tally.towersInDoubt[me.uid] += doubt;
                break;
            case Write::Report:
                (applied ? tally.reports : tally.reportsInDoubt)[me.uid] += applied || doubt;
                break;
            case Write::Registration:
                if (applied)
                    tally.registered.push_back(fresh);
                break;
            case Write::None:
                break;
        }
        // After a report without a clear answer the grant may be open or closed; grant afresh.
        if (!clear && (step % 10 == 4 || step % 10 == 6))
            ++step;
    }
}

class Load : public Scale {
  protected:
    static std::vector<std::string> loadFlags() {
        // Every player raids as fast as the service answers: far past any limit a person meets.
        return {"--video-limit",    "1000000", "--grant-limit", "1000000",
                "--shield-seconds", "0",       "--log-level",   "warn"};
    }
    std::vector<Account> makePlayers(int count) {
        std::vector<Account> players;
        for (int i = 0; i < count; ++i)
            players.push_back(reg("Plr" + std::to_string(i)));
        return players;
    }
    // Runs `players.size()` clients until `until` while `during` runs beside them.
    void run(const std::vector<Account>& players, Clock::time_point until, Tally& tally,
             const std::function<void()>& during = {}) {
        std::vector<std::thread> threads;
        for (int i = 0; i < static_cast<int>(players.size()); ++i)
            threads.emplace_back([&, i] { play(server_->port(), i, players, until, tally); });
        if (during) {
            try {
                during();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        for (auto& t : threads)
            t.join();
    }
    // Everything acknowledged is in the database, nothing more than was asked for, and no
    // change is half applied: the gold in the game is what accounts, videos and towers make it.
    void verify(Tally& tally) {
        pool_.reset();
        for (const auto& a : tally.registered) {
            EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE name = ?", {a.name}), 1)
                << a.name << " was acknowledged and is gone";
        }
        auto within = [&](const std::string& what, const std::string& uid, std::int64_t stored,
                          int acknowledged, int inDoubt) {
            EXPECT_GE(stored, acknowledged) << what << " of " << uid << " lost";
            EXPECT_LE(stored, acknowledged + inDoubt) << what << " of " << uid << " made up";
        };
        for (const auto& [uid, count] : tally.towers) {
            within("towers", uid,
                   number("SELECT towers FROM players WHERE uid = ?", {std::stoll(uid)}), count,
                   tally.towersInDoubt[uid]);
        }
        for (const auto& [uid, count] : tally.videos) {
            within("videos", uid,
                   number("SELECT COUNT(*) FROM videos WHERE player = ?", {std::stoll(uid)}), count,
                   tally.videosInDoubt[uid]);
        }
        for (const auto& [uid, count] : tally.reports) {
            within("raids", uid,
                   number("SELECT COUNT(*) FROM raids WHERE raider = ?", {std::stoll(uid)}), count,
                   tally.reportsInDoubt[uid]);
        }
        EXPECT_EQ(totalGold(), 1000 * number("SELECT COUNT(*) FROM players") +
                                   300 * number("SELECT COUNT(*) FROM videos") -
                                   200 * number("SELECT SUM(towers) FROM players"));
        EXPECT_TRUE(tally.errors.empty()) << ::testing::PrintToString(tally.errors);
    }
    static std::string statuses(const Tally& tally) {
        std::string out;
        for (const auto& [status, count] : tally.statuses)
            out += std::to_string(status) + ":" + std::to_string(count) + " ";
        return out;
    }
};

TEST_P(Load, MixedLoadOnSixtyFourConnectionsLosesNothing) {
    startCluster(3, loadFlags());
    const auto players = makePlayers(64);
    Tally tally;
    run(players, Clock::now() + std::chrono::seconds(loadSeconds()), tally);
    EXPECT_EQ(tally.statuses[200], tally.requests) << statuses(tally);
    EXPECT_GT(tally.requests, 200);  // a real load, also on a small sanitizer machine
    verify(tally);
    for (const auto& [uid, doubt] : tally.videosInDoubt)
        EXPECT_EQ(doubt, 0) << uid;
}

TEST_P(Load, OneOfThreeProcessesKilledAndRestarted) {
    startCluster(3, loadFlags());
    const auto players = makePlayers(16);
    Tally tally;
    const auto start = Clock::now();
    run(players, start + std::chrono::seconds(4), tally, [&] {
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        others_[0]->killHard();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1500));
        others_[0] = startOther(loadFlags());
    });
    // Only the connections of the killed process saw no reply; nobody saw an error.
    for (const auto& [status, count] : tally.statuses)
        EXPECT_TRUE(status == 200 || status == 0) << statuses(tally);
    EXPECT_GT(tally.statuses[200], 100);
    verify(tally);
}

// PostgreSQL only: the database stops and starts again under load.
using DatabaseOutage = Load;

TEST_P(DatabaseOutage, ClearStatusWhileDownAndRecoveryWithoutHelp) {
    startCluster(2, loadFlags());
    const auto players = makePlayers(16);
    Tally tally;
    const auto start = Clock::now();
    Clock::time_point recovered{};
    run(players, start + std::chrono::seconds(3), tally, [&] {
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        Postgres::instance().stop();
        std::this_thread::sleep_until(start + std::chrono::seconds(2));
        Postgres::instance().start();
    });
    // While it was down the answer was 503 (or the rank list from memory), never a hang or 500.
    for (const auto& [status, count] : tally.statuses)
        EXPECT_TRUE(status == 200 || status == 503) << statuses(tally);
    EXPECT_GT(tally.statuses[503], 0) << statuses(tally);
    // Each process reconnects by itself: wait for the first success on a fresh connection.
    const Account& probe = players.front();
    for (const auto deadline = Clock::now() + std::chrono::seconds(15); Clock::now() < deadline;) {
        if (post("GameTieYing", loginForm(probe)).payload.starts_with(probe.uid + "[")) {
            recovered = Clock::now();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(recovered, Clock::time_point{}) << "no recovery after the database came back";
    tally.statuses.clear();
    tally.requests = 0;
    ++tally.round;
    run(players, Clock::now() + std::chrono::seconds(1), tally);
    EXPECT_EQ(tally.statuses[200], tally.requests) << statuses(tally);
    verify(tally);
}

// SQLite only: the disk under the database fills up.
using FullDisk = Load;

TEST_P(FullDisk, RefusesWritesAndKeepsWhatItAcknowledged) {
    const std::string disk = dir_.file("disk");
    std::filesystem::create_directories(disk);
    // A small tmpfs where the system allows mounting; otherwise a file size limit on the
    // server (RLIMIT_FSIZE), which fails its writes the same way.
    const bool mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=384k") == 0;
    struct Unmount {
        std::string path;
        bool active;
        ~Unmount() {
            if (active)
                umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{disk, mounted};
    database_ = disk + "/tarn.db";
    pool_.reset();
    server_.reset();
    auto args = defaultArgs();
    args.insert(args.end(), {"--log-level", "warn"});
    std::vector<std::string> wrapper;
    if (!mounted)
        wrapper = {"prlimit", "--fsize=393216", "--"};
    server_ = std::make_unique<ServerProcess>(database_, args, wrapper);
    std::cerr << "full disk by " << (mounted ? "a 384 KiB tmpfs" : "RLIMIT_FSIZE") << "\n";

    std::vector<Account> acknowledged;
    Reply refused;
    for (int i = 0; i < 2000 && refused.status == 0; ++i) {
        const Account a{"Fill" + std::to_string(i), "pw1", ""};
        const Reply r = post("GameHanJiang", registration(a.name, a.password));
        if (r.status == 200 && r.payload.find('[') != std::string::npos)
            acknowledged.push_back({a.name, a.password, r.payload.substr(0, r.payload.find('['))});
        else
            refused = r;
    }
    ASSERT_GT(acknowledged.size(), 3u);
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_EQ(refused.body, "database unavailable\n");
    // Still answering: writes refused the same way, reads served.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post("GameSufeiMasuo", video(acknowledged.front())).status, 503);
    EXPECT_TRUE(post("GameTieYing", loginForm(acknowledged.back()))
                    .payload.starts_with(acknowledged.back().uid + "["));
    EXPECT_EQ(server_->terminate(), 0);
    for (const auto& a : acknowledged) {
        EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE name = ?", {a.name}), 1)
            << a.name << " was acknowledged and is gone";
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM videos"), 0);
    EXPECT_EQ(totalGold(), 1000 * number("SELECT COUNT(*) FROM players"));
    pool_.reset();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Load, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, Load, ::testing::Values(Backend::Postgres), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, DatabaseOutage, ::testing::Values(Backend::Postgres),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, FullDisk, ::testing::Values(Backend::Sqlite), backendName);

// --- connections ----------------------------------------------------------------------------

// A raw loopback connection, for clients that misbehave.
class RawSocket {
  public:
    explicit RawSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawSocket() { close(fd_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until the server closes the connection or `wait` passes; true when it closed.
    bool closedWithin(std::chrono::milliseconds wait, std::string* received = nullptr) {
        const auto until = Clock::now() + wait;
        char buffer[4096];
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, left.count()))) <= 0)
                continue;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
            if (received)
                received->append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }

    // Reads until a whole reply has come (the payload's closing tag) or `wait` passes.
    bool answeredWithin(std::chrono::milliseconds wait, std::string* received) {
        const auto until = Clock::now() + wait;
        char buffer[4096];
        while (Clock::now() < until && received->find("</string>") == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received->append(buffer, static_cast<std::size_t>(n));
        }
        return received->find("</string>") != std::string::npos;
    }

  private:
    int fd_;
    bool connected_ = false;
};

const std::string kPartialRequest = "POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n";

using Connections = Scale;

TEST_P(Connections, SlowClientsDoNotHoldUpALogin) {
    const Account a = reg("Steady");
    std::vector<std::unique_ptr<RawSocket>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<RawSocket>(server_->port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send(kPartialRequest);
    }
    const auto start = Clock::now();
    EXPECT_TRUE(post("GameTieYing", loginForm(a)).payload.starts_with(a.uid + "["));
    // Loose on purpose (sanitizer builds, a busy CI machine): the old layer took seconds here.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_P(Connections, AClientThatAsksBeforeSendingItsBodyIsToldToGoOn) {
    const Account a = reg("Asker");
    const std::string login = formBody(loginForm(a));
    RawSocket client(server_->port());
    client.send(
        "POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
        "Content-Length: " +
        std::to_string(login.size()) + "\r\n\r\n");
    std::string received;
    for (const auto until = Clock::now() + std::chrono::seconds(5);
         received.find("\r\n\r\n") == std::string::npos && Clock::now() < until;) {
        client.answeredWithin(std::chrono::milliseconds(20), &received);
    }
    EXPECT_EQ(received, "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(login);
    received.clear();
    EXPECT_TRUE(client.answeredWithin(std::chrono::seconds(5), &received));
    EXPECT_NE(received.find(a.uid + "[[[1000[0[10["), std::string::npos) << received;
}

TEST_P(Connections, DeadlinesAndTheLimitPerAddressCloseConnections) {
    restart({"--header-seconds", "1", "--body-seconds", "1", "--keep-alive-seconds", "1",
             "--connections-per-address", "3"});
    const Account a = reg("Limits");
    const std::string login = formBody(loginForm(a));
    const std::string request =
        "POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(login.size()) + "\r\n\r\n" + login;
    struct Case {
        std::string what;
        std::string send;  // what the client sends, then nothing more
        bool answered;     // a reply comes before the close
    };
    const std::vector<Case> cases = {
        {"headers that never end", kPartialRequest, false},
        {"a body that never comes",
         "POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nab",
         false},
        {"idle after a reply", request, true},
        {"nothing at all", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawSocket client(server_->port());
        ASSERT_TRUE(client.connected());
        if (!c.send.empty())
            client.send(c.send);
        std::string received;
        const auto start = Clock::now();
        EXPECT_TRUE(client.closedWithin(std::chrono::seconds(5), &received));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
        EXPECT_EQ(received.find(a.uid + "[") != std::string::npos, c.answered) << received;
    }

    // Three connections from one address are held; a fourth is closed at once, and once one of
    // the three goes, a new one is served again.
    // Each is held only once it has been answered: a connection of the cases above may not be
    // counted out yet the moment its close reaches the client.
    std::vector<std::unique_ptr<RawSocket>> held;
    for (int tries = 0; held.size() < 3 && tries < 50; ++tries) {
        auto next = std::make_unique<RawSocket>(server_->port());
        next->send(request);
        std::string received;
        if (!next->answeredWithin(std::chrono::milliseconds(500), &received))
            continue;
        held.push_back(std::move(next));
    }
    ASSERT_EQ(held.size(), 3u);
    {
        RawSocket fourth(server_->port());
        fourth.send(request);
        std::string received;
        EXPECT_TRUE(fourth.closedWithin(std::chrono::milliseconds(500), &received));
        EXPECT_EQ(received, "");
    }
    held.pop_back();
    bool served = false;  // as soon as the server has counted the closed one out
    for (const auto deadline = Clock::now() + std::chrono::seconds(2);
         !served && Clock::now() < deadline;) {
        served = post("GameTieYing", loginForm(a)).status == 200;
    }
    EXPECT_TRUE(served);
}

// A body whose end is not known for certain is never read as a request of its own: the
// request is refused with 400, the connection closed, and nothing in it is applied.
TEST_P(Connections, TransferEncodingsOtherThanChunkedAreRefusedAndClosed) {
    auto request = [](const std::string& framing, const std::string& body) {
        return "POST /ODBBaFaLiya.asmx/GameHanJiang HTTP/1.1\r\nHost: x\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n" +
               framing + "\r\n" + body;
    };
    auto smuggled = [&](const std::string& name) {
        const std::string form = formBody(registration(name, "pw1"));
        return request("Content-Length: " + std::to_string(form.size()) + "\r\n", form);
    };
    const std::vector<std::string> refused = {"xchunked",
                                              "identity",
                                              "gzip",
                                              "chunked, identity",
                                              "chunked, chunked",
                                              "gzip, chunked",
                                              "chunked\r\nTransfer-Encoding: gzip"};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refused[i]);
        const std::string name = "Smug" + std::to_string(i);
        RawSocket client(server_->port());
        ASSERT_TRUE(client.connected());
        // What follows the headers would be a request of its own if they were read as "no body".
        client.send(request("Transfer-Encoding: " + refused[i] + "\r\n", smuggled(name)));
        std::string received;
        EXPECT_TRUE(client.closedWithin(std::chrono::seconds(5), &received));
        EXPECT_TRUE(received.starts_with("HTTP/1.1 400 ")) << received;
        EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << "answered twice";
        EXPECT_EQ(number("SELECT COUNT(*) FROM players WHERE name = ?", {name}), 0);
    }
    // A single chunked coding is read as the body.
    const std::string form = formBody(registration("Chunky", "pw1"));
    char size[16];
    std::snprintf(size, sizeof size, "%zx", form.size());
    RawSocket client(server_->port());
    client.send(request("Transfer-Encoding: chunked\r\n",
                        std::string(size) + "\r\n" + form + "\r\n0\r\n\r\n"));
    std::string received;
    EXPECT_TRUE(client.answeredWithin(std::chrono::seconds(5), &received));
    EXPECT_NE(received.find("[[[1000[0[10"), std::string::npos) << received;
}

// A reply to HEAD has no body, so the reply after it on the connection is read as sent.
TEST_P(Connections, HeadRepliesCarryNoBody) {
    const Account a = reg("Header");
    const std::string login = formBody(loginForm(a));
    RawSocket client(server_->port());
    client.send(
        "HEAD /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n\r\n"
        "POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(login.size()) + "\r\n\r\n" + login);
    std::string received;
    EXPECT_TRUE(client.answeredWithin(std::chrono::seconds(5), &received));
    ASSERT_TRUE(received.starts_with("HTTP/1.1 405 ")) << received;
    const auto headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_NE(received.substr(0, headEnd).find("Content-Length: "), std::string::npos);
    EXPECT_TRUE(received.substr(headEnd + 4).starts_with("HTTP/1.1 200 ")) << received;
    EXPECT_NE(received.find(a.uid + "[[[1000[0[10["), std::string::npos) << received;
}

// CPU time (user and system) the process has used so far.
std::chrono::milliseconds cpuTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoll(field);
        if (i == 15)
            system = std::stoll(field);
    }
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

int openDescriptors(pid_t pid) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// Out of descriptors, the server stops accepting for a while instead of trying again at once
// (which kept a core busy and grew the log by megabytes a second), says so once, and serves
// again when connections close.
TEST_P(Connections, OutOfDescriptorsPausesAcceptingAndResumes) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime checks an object's type through a pipe: out of descriptors it
    // cannot, takes the object for a wrong one and ends the process.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    const Account a = reg("Patient");
    // How many the server holds idle, with the settings of the run below.
    const std::vector<std::string> flags = {"--header-seconds", "60", "--keep-alive-seconds", "60"};
    restart(flags);
    const int idle = openDescriptors(server_->pid());
    server_.reset();
    const int limit = idle + 16;
    auto args = defaultArgs();
    args.insert(args.end(), flags.begin(), flags.end());
    server_ = std::make_unique<ServerProcess>(
        database_, args, std::vector<std::string>{"prlimit", "--nofile=" + std::to_string(limit)});

    std::vector<std::unique_ptr<RawSocket>> held;
    for (int i = 0; i < 48; ++i) {
        held.push_back(std::make_unique<RawSocket>(server_->port()));
        ASSERT_TRUE(held.back()->connected());  // the kernel's backlog takes the rest
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server_->log().find("event=accept_paused") == std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(server_->log().find("event=accept_paused"), std::string::npos) << server_->log();

    const auto cpuBefore = cpuTime(server_->pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto used = cpuTime(server_->pid()) - cpuBefore;
    EXPECT_LT(used, std::chrono::milliseconds(200)) << "busy while it cannot accept";
    const std::string log = server_->log();
    EXPECT_EQ(log.find("event=accept_paused"), log.rfind("event=accept_paused"))
        << "one line per episode";
    EXPECT_LT(log.size(), 64u * 1024);

    held.clear();
    bool served = false;
    for (const auto until = Clock::now() + std::chrono::seconds(10);
         !served && Clock::now() < until;)
        served = post("GameTieYing", loginForm(a)).payload.starts_with(a.uid + "[");
    EXPECT_TRUE(served) << "no login once descriptors were free again";
    EXPECT_NE(server_->log().find("event=accept_resumed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Connections, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, Scale, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, Scale, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace tarn::test
