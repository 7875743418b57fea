// Running the service: crashes, graceful stops, several processes, TLS and settings.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "Fixture.h"

namespace tarn::test {
namespace {

using Operation = ServiceTest;

// Returns only the payload, so callers judge the login by its text: a record starts with the uid
// and a '[', while a refusal is a bare code. The server is a parameter so that one account can be
// tried against two processes.
std::string login(const ServerProcess& server, const Account& a) {
    return server
        .post("GameTieYing",
              {{"hanyise", kKey}, {"JinTai", a.name}, {"TaiXi", a.password}, {"NiuDun", "Tarn"}})
        .payload;
}

// On PostgreSQL the event loops answer remembered logins over connections of their own. When
// those break, every login still gets its answer (from the workers) and the loops connect
// again by themselves.
TEST_P(Operation, LoopConnectionsLostAndRegained) {
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "only PostgreSQL is read from the event loops";
    const Account a = reg("Lupe");
    const std::string answer = login(*server_, a);  // verified once, then remembered
    ASSERT_TRUE(answer.starts_with(a.uid + "[")) << answer;
    auto loopConnections = [&] {
        return number(
            "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'tarn-server loop'");
    };
    // The count before the loss is the yardstick for the rest of the test: it sets how many logins
    // follow and how many connections must come back.
    const std::int64_t opened = loopConnections();
    ASSERT_GT(opened, 0) << "the loops hold no connections of their own";
    EXPECT_EQ(login(*server_, a), answer);

    // The filter on application_name ends just the loops' sessions, so the workers can still
    // answer.
    sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE application_name = 'tarn-server loop'");
    // Four logins for each lost connection, so 2 connections give 8 logins. Comparing the whole
    // record also catches a fallback that answers differently from the loops.
    for (int i = 0; i < 4 * opened; ++i)
        EXPECT_EQ(login(*server_, a), answer) << "login " << i << " after the loss";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait ends early once the count is back. The equality check after it fails both on a
    // timeout and on more connections than before.
    while (loopConnections() < opened && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loopConnections(), opened) << "the loops did not connect again";
    EXPECT_EQ(login(*server_, a), answer);
}

TEST_P(Operation, KilledUnderLoadLosesNoAcknowledgedChange) {
    // The high video limit keeps the workers' endless stream of video reports, all for the same
    // few owners, from running into it.
    restart({"--video-limit", "100000", "--log-level", "warn"});
    constexpr int kWorkers = 4;
    std::vector<Account> owners;
    for (int w = 0; w < kWorkers; ++w)
        owners.push_back(reg("Owner" + std::to_string(w)));

    // Guards acknowledged, registered and videos while the workers run. After the joins the main
    // thread reads them without it.
    std::mutex mutex;
    std::condition_variable progress;
    int acknowledged = 0;
    std::vector<std::vector<Account>> registered(kWorkers);
    std::vector<int> videos(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // w is captured by value because the loop variable changes while the threads run. The loop
        // has no end of its own: a request that does not return 200, as after the kill, is what
        // stops it.
        workers.emplace_back([&, w] {
            for (int i = 0;; ++i) {
                // Built by appending: GCC 12 at -O3 warns falsely on literal + temporary string.
                std::string name = "W";
                name += std::to_string(w);
                name += 'n';
                name += std::to_string(i);
                std::string password = "pw";
                password += std::to_string(i);
                const Account fresh{name, password, ""};
                const Reply r = post("GameHanJiang", {{"LiYan", fresh.name},
                                                      {"YanXi", fresh.password},
                                                      {"hanyise", "Tarn"},
                                                      {"jintaixi", kKey}});
                // Without an answer nothing was acknowledged, so this account is not recorded and
                // may or may not exist after the restart.
                if (r.status != 200)
                    return;
                const Reply v =
                    post("GameSufeiMasuo", {{"lanpade", owners[static_cast<std::size_t>(w)].name},
                                            {"fabu", owners[static_cast<std::size_t>(w)].password},
                                            {"TaiXi", "0[0"},
                                            {"NiuDun", kKey}});
                // Locked only after both requests, so the workers load the server in parallel
                // rather than taking turns.
                std::lock_guard lock(mutex);
                if (r.payload.find('[') != std::string::npos) {
                    registered[static_cast<std::size_t>(w)].push_back(fresh);
                    ++acknowledged;
                }
                // This check must follow the recording of the registration: the kill may fall
                // between the two requests, and the account acknowledged by the first still has to
                // be verified.
                if (v.status != 200)
                    return;
                if (v.payload == "1") {
                    ++videos[static_cast<std::size_t>(w)];
                    ++acknowledged;
                }
                progress.notify_all();
            }
        });
    }
    {
        // The inner scope releases the mutex before the joins. Workers need it to record their
        // last replies, so holding it any longer would deadlock.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            progress.wait_for(lock, std::chrono::seconds(60), [&] { return acknowledged >= 120; }));
    }
    server_->killHard();
    for (auto& t : workers)
        t.join();

    restart();
    int checked = 0;
    for (int w = 0; w < kWorkers; ++w) {
        for (const auto& a : registered[static_cast<std::size_t>(w)]) {
            EXPECT_NE(login(*server_, a).find('['), std::string::npos)
                << a.name << " was acknowledged but is gone";
            ++checked;
        }
        // One more video than acknowledged may have committed just before the kill.
        const auto g = gold(owners[static_cast<std::size_t>(w)]);
        // An owner starts with 1000 gold and each video pays 300. With 5 acknowledged videos the
        // balance must be 2500, or 2800 if a sixth was committed but its reply was lost; a worker
        // has just one request under way, so no more than one can be in doubt.
        EXPECT_GE(g, 1000 + 300 * videos[static_cast<std::size_t>(w)]);
        EXPECT_LE(g, 1000 + 300 * (videos[static_cast<std::size_t>(w)] + 1));
    }
    // Keeps the test from passing on an almost empty list of registrations.
    EXPECT_GT(checked, 20);
}

TEST_P(Operation, SigtermFinishesCleanlyAndKeepsTheData) {
    const Account a = reg("Pia");
    EXPECT_NE(login(*server_, a).find('['), std::string::npos);
    EXPECT_EQ(server_->terminate(), 0);
    EXPECT_NE(server_->log().find("event=stopped"), std::string::npos);
    restart();
    // The record of an untouched player: uid, an empty field, no boss, 1000 gold, no tribute
    // waiting, 10 blood and an empty list of names.
    EXPECT_EQ(login(*server_, a), a.uid + "[[[1000[0[10[");
}

TEST_P(Operation, TwoServerProcessesShareOneDatabase) {
    ServerProcess second(database_, defaultArgs());
    const Account a = reg("Quin"), t = reg("Rex");
    EXPECT_EQ(login(second, a), a.uid + "[[[1000[0[10[");
    ASSERT_EQ(grant(a, t), "Rex[[1000[10");
    // The report's fields are name, password, gold, blood, target uid, blood used, gold earned and
    // the raider's own uid, each ended by '['.
    const std::string messi =
        a.name + "[" + a.password + "[1000[10[" + t.uid + "[0[300[" + a.uid + "[";
    const Fields report{{"messi", messi}, {"pike", "Tarn"}, {"ladi", ""}, {"jiqi", kKey}};
    std::string first, other;
    // The same report goes to both processes at once, so only the shared database can decide
    // between them. Each thread writes its own string, read after the joins. Either may win: one
    // reply is "1" (applied), the other "6" (no open grant left).
    std::thread one([&] { first = post("GameHanTaiLunTai", report).payload; });
    std::thread two([&] { other = second.post("GameHanTaiLunTai", report).payload; });
    one.join();
    two.join();
    EXPECT_TRUE((first == "1" && other == "6") || (first == "6" && other == "1"))
        << first << " " << other;
    // 1000 + 300 once; a report applied by both processes would give 1600.
    EXPECT_EQ(gold(a), 1300);
    EXPECT_EQ(
        second
            .post("GameEarnMoney",
                  {{"Horse", a.name}, {"AoMeng", a.password}, {"TaiXi", t.uid}, {"NiuDun", kKey}})
            .payload,
        "2")
        << "the shield is shared";
}

TEST_P(Operation, ServesHttpsWithCertificateAndKey) {
    const std::string cert = dir_.file("cert.pem"), key = dir_.file("key.pem");
    // The client connects by address and verifies the certificate, so the address has to be in
    // subjectAltName. The -nodes option leaves the key without a passphrase.
    ASSERT_EQ(runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"}),
              0);
    restart({"--tls-cert", cert, "--tls-key", key});
    httplib::SSLClient client("127.0.0.1", server_->port());
    // The certificate is self-signed, so it serves as its own authority.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const std::string body =
        formBody({{"LiYan", "Sara"}, {"YanXi", "secret"}, {"hanyise", "Tarn"}, {"jintaixi", kKey}});
    auto result =
        client.Post("/ODBBaFaLiya.asmx/GameHanJiang", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(payloadOf(result->body).find("[[[1000[0[10"), std::string::npos) << result->body;
    EXPECT_NE(server_->post("GameTieYing", {}).status, 200) << "plain HTTP is not served";
}

// TLS 1.2 is offered with forward-secret key exchange and AEAD ciphers only; TLS 1.3 as
// OpenSSL has it.
TEST_P(Operation, TlsOffersForwardSecretAeadSuitesOnly) {
    if (GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "the same on either backend";
    const std::string cert = dir_.file("cert.pem"), key = dir_.file("key.pem");
    ASSERT_EQ(runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"}),
              0);
    restart({"--tls-cert", cert, "--tls-key", key});
    struct Case {
        std::vector<std::string> version;  // what the client offers
        bool agreed;
    };
    // SECLEVEL=0 lets the client offer suites that its own OpenSSL might otherwise hold back, so
    // that a failed handshake shows the server's choice and not the client's.
    const std::vector<Case> cases = {
        {{"-tls1_2", "-cipher", "AES128-SHA@SECLEVEL=0"}, false},         // RSA key exchange, CBC
        {{"-tls1_2", "-cipher", "AES256-GCM-SHA384@SECLEVEL=0"}, false},  // RSA key exchange
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA@SECLEVEL=0"}, false},     // CBC with SHA-1
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384@SECLEVEL=0"}, false},  // CBC
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
        {{"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384"}, true},
        {{"-tls1_3"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"openssl", "s_client", "-connect",
                                         "127.0.0.1:" + std::to_string(server_->port())};
        argv.insert(argv.end(), c.version.begin(), c.version.end());
        const std::string out = dir_.file("s_client.txt");
        const int status = runProgram(argv, out);
        std::ifstream in(out);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // By default s_client carries on with a certificate it cannot verify, so the self-signed
        // one does not turn an agreed handshake into a failure.
        EXPECT_EQ(status == 0, c.agreed) << ::testing::PrintToString(c.version) << "\n" << text;
        std::remove(out.c_str());
    }
}

TEST_P(Operation, SettingsComeFromConfigFileThenFlags) {
    const std::string file = dir_.file("tarn.conf");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server reads it.
    std::ofstream(file) << "# test settings\nclient-key = OtherClientKey\nvideo-limit = 0\n";
    restart({"--config", file});
    const Fields withKey{
        {"LiYan", "Tom"}, {"YanXi", "secret"}, {"hanyise", "Tarn"}, {"jintaixi", "OtherClientKey"}};
    EXPECT_NE(call("GameHanJiang", withKey).find('['), std::string::npos);
    EXPECT_EQ(
        call("GameHanJiang",
             {{"LiYan", "Tom2"}, {"YanXi", "secret"}, {"hanyise", "Tarn"}, {"jintaixi", kKey}}),
        "10");
    restart({"--config", file, "--client-key", kKey});
    // Tom2 was refused with "10" above and so never registered, which leaves the name free. The
    // same request now passes because the flag overrides the key in the file.
    EXPECT_NE(
        call("GameHanJiang",
             {{"LiYan", "Tom2"}, {"YanXi", "secret"}, {"hanyise", "Tarn"}, {"jintaixi", kKey}})
            .find('['),
        std::string::npos);

    std::ofstream(dir_.file("bad.conf")) << "shield-seconds = soon\n";
    // All three runs share this file, and the checks below look for text from the first and the
    // last, so they rely on runProgram adding to an existing file.
    const std::string out = dir_.file("out.txt");
    EXPECT_EQ(runProgram({serverBinary(), "--config", dir_.file("bad.conf")}, out), 2);
    EXPECT_EQ(runProgram({serverBinary(), "--no-such-flag", "1"}, out), 2);
    EXPECT_EQ(runProgram({serverBinary(), "--help"}, out), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("bad value for shield-seconds"), std::string::npos) << text;
    EXPECT_NE(text.find("--port-file PATH"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Operation, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Postgres, Operation, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace tarn::test
