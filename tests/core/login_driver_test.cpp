// The game as a player's script drives it: `tarn --headless --drive` as a child process against
// a loopback game server, through the driver's commands only.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "login_fixture.h"
#include "tests/support/DriverProcess.h"

namespace tarn {
namespace {

using nlohmann::json;
using testing::GameServer;
using testing::payloadReply;
using testing::Received;
using testing::TempDir;

// The executable on the test's server, started as a player would see it: the scene's start
// hooks have run with its first frame.
class DriverProcess : public testing::DriverProcess {
  public:
    explicit DriverProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& envOverrides = {})
        : testing::DriverProcess(TARN_TARN_EXECUTABLE, args, envOverrides) {
        run("frames 1");
    }
    std::string text(const std::string& ref) { return run("text " + ref).value("text", ""); }
    // Runs frames until nothing is under way (a request, a scene load); the driver paces the
    // frames to the network while a request is in flight.
    void idle() {
        const json reply = run("idle");
        EXPECT_TRUE(reply.value("idle", false)) << reply.dump();
    }
};

// The English texts as the resource file has them.
std::map<std::string, std::string> englishTexts() {
    std::map<std::string, std::string> texts;
    std::ifstream in(std::string(TARN_SOURCE_DIR) + "/assets/text/English.txt");
    std::string line;
    while (std::getline(in, line)) {
        const auto dash = line.find('-');
        if (dash != std::string::npos) {
            texts[line.substr(0, dash)] =
                line.substr(dash + 1, line.find('-', dash + 1) - dash - 1);
        }
    }
    return texts;
}

std::string secretToolLookup(const std::string& key) {
    FILE* pipe = ::popen(("secret-tool lookup application tarn key " + key).c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(LoginDriver, LogInRegisterRefuseRememberAndEnterAsGuest) {
    ASSERT_TRUE(testing::inPrivateSession()) << "run through scripts/with-services";
    GameServer server;
    server.answer([](const Received& r) {
        if (r.endpoint == "GameTieYing") {
            if (r.field("JinTai") == "alice" && r.field("TaiXi") == "pw1") {
                return payloadReply("17[[[100[0[7[");
            }
            return payloadReply(r.field("JinTai") == "bad" ? "10" : "2");
        }
        if (r.endpoint == "GameHanJiang") {
            const std::string name = r.field("LiYan");
            if (name == "taken") {
                return payloadReply("1");
            }
            if (name == "code4") {
                return payloadReply("4");
            }
            return payloadReply("21[[u5[5[6[7");
        }
        return testing::ServerReply{404, "no such endpoint"};
    });
    const auto texts = englishTexts();
    TempDir dir;
    dir.write("settings.json", R"({"language": "English"})");
    dir.write("prefs.json", R"({"UserInfo": "old[pw0"})");
    const std::vector<std::string> args = {"--server",   server.base(),
                                           "--prefs",    (dir.path() / "prefs.json").string(),
                                           "--settings", (dir.path() / "settings.json").string()};
    {
        DriverProcess tarn(args);
        EXPECT_EQ(tarn.run("scene").value("scene", ""), "Login");
        EXPECT_EQ(tarn.text("TarnLogin"), texts.at("TarnLogin"));  // a GetWordE label
        // The plain preference of an older version was read and moved into the secret store.
        EXPECT_EQ(tarn.text("#LoginName"), "old");
        EXPECT_EQ(tarn.text("#LoginPassed"), "pw0");
        EXPECT_EQ(readFile(dir.path() / "prefs.json").find("UserInfo"), std::string::npos);
        EXPECT_EQ(secretToolLookup("UserInfo"), "old[pw0");

        const struct {
            std::string name, pwd, operation, message;
        } refusals[] = {
            {"", "x", "TarnLogin", texts.at("namenot")},
            {"bad", "pw", "TarnLogin", texts.at("loginfailt")},
            {"ab", "pw", "TarnRegister", texts.at("nameLenth")},
            {"taken", "pw123", "TarnRegister", texts.at("namedouble")},
            {"code4", "pw123", "TarnRegister",
             texts.at("registFail") + "4" + texts.at("CodeGameHanJiang4")},
        };
        for (const auto& r : refusals) {
            tarn.run("type #LoginName " + json(r.name).dump());
            tarn.run("type #LoginPassed " + json(r.pwd).dump());
            tarn.run("invoke Login " + r.operation);
            tarn.idle();
            EXPECT_EQ(tarn.text("/Canvas/netMessage"), r.message) << r.name;
            EXPECT_TRUE(tarn.run("shown /Canvas/netMessage").value("shown", false));
            EXPECT_FALSE(tarn.run("shown /Canvas/gmslider").value("shown", true)) << r.name;
            EXPECT_EQ(tarn.run("scene").value("scene", ""), "Login");
        }

        tarn.run("type #LoginName alice");
        tarn.run("type #LoginPassed pw1");
        tarn.run("invoke Login TarnLogin");
        tarn.idle();
        EXPECT_EQ(tarn.run("scene").value("scene", ""), "PlayerIn");
        EXPECT_EQ(tarn.run("get meUID").value("value", json()), "17");
        EXPECT_EQ(tarn.run("get meMoney").value("value", json()), 100);
        EXPECT_EQ(tarn.run("get meBlood").value("value", json()), 7);
        EXPECT_EQ(tarn.run("get meName").value("value", json()), "alice");
        EXPECT_EQ(secretToolLookup("UserInfo"), "alice[pw1");
        tarn.run("quit");
    }
    EXPECT_EQ(readFile(dir.path() / "prefs.json").find("pw1"), std::string::npos);
    {
        // A new start fills in the remembered credentials; registering replaces them.
        DriverProcess tarn(args);
        EXPECT_EQ(tarn.text("#LoginName"), "alice");
        EXPECT_EQ(tarn.text("#LoginPassed"), "pw1");
        tarn.run("type #LoginName bobby");
        tarn.run("type #LoginPassed secret12");
        tarn.run("invoke Login TarnRegister");
        tarn.idle();
        EXPECT_EQ(tarn.run("scene").value("scene", ""), "PlayerIn");
        EXPECT_EQ(tarn.run("get meBossID").value("value", json()), "u5");
        EXPECT_EQ(tarn.run("get meMoneyUp").value("value", json()), 6);
        tarn.run("quit");
    }
    {
        DriverProcess tarn(args);
        EXPECT_EQ(tarn.text("#LoginName"), "bobby");
        EXPECT_EQ(tarn.text("#LoginPassed"), "secret12");
        tarn.run("requests");
        tarn.run("invoke Login LoginEmple");
        tarn.idle();
        EXPECT_EQ(tarn.run("scene").value("scene", ""), "PlayerTourist");
        EXPECT_EQ(tarn.run("get meName").value("value", json()), "Tourist");
        EXPECT_EQ(tarn.run("get meUID").value("value", json()), "2222");
        EXPECT_EQ(tarn.run("get mePwd").value("value", json()), "1234");  // the built-in setting
        EXPECT_EQ(tarn.run("get eyMoney").value("value", json()), 3000);
        const std::string layout = tarn.run("get eyTowerInfo").value("value", "");
        EXPECT_EQ(layout.rfind("-3280601:Tower01(Clone):56.8:2.0:95.2]", 0), 0u) << layout;
        EXPECT_EQ(std::count(layout.begin(), layout.end(), ']'), 16);
        EXPECT_TRUE(tarn.run("requests").value("requests", json::array()).empty());
        tarn.run("quit");
    }
    EXPECT_EQ(secretToolLookup("UserInfo"), "bobby[secret12");
}

TEST(LoginDriver, WithoutASecretServiceCredentialsAreNotWrittenAnywhere) {
    GameServer server;
    server.answerPayload("17[[[100[0[7[");
    TempDir dir;
    dir.write("settings.json", R"({"language": "English"})");
    dir.write("prefs.json", R"({"UserInfo": "legacy[pw9"})");
    const std::vector<std::string> args = {"--server",   server.base(),
                                           "--prefs",    (dir.path() / "prefs.json").string(),
                                           "--settings", (dir.path() / "settings.json").string()};
    // No session bus to reach: the secret store cannot keep anything.
    DriverProcess tarn(args, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarn-bus"}});
    // The plain value of an older version is still read, and stays where it was (not lost).
    EXPECT_EQ(tarn.text("#LoginName"), "legacy");
    EXPECT_EQ(tarn.text("#LoginPassed"), "pw9");
    tarn.run("type #LoginName carol");
    tarn.run("type #LoginPassed pw3");
    tarn.run("invoke Login TarnLogin");
    tarn.idle();
    EXPECT_EQ(tarn.run("scene").value("scene", ""), "PlayerIn");
    const json lines = tarn.run("log").value("lines", json::array());
    // A machine without a Secret Service is no fault: it is said once, as information, through
    // the start's look-up, the legacy move and the login's store.
    int said = 0;
    for (const auto& line : lines) {
        const std::string text = line.get<std::string>();
        // (The legacy value left in the plain preferences is a warning of its own.)
        if (text.starts_with("info: ") &&
            text.find("no Secret Service reachable") != std::string::npos) {
            ++said;
            EXPECT_NE(text.find("credentials are not kept"), std::string::npos) << text;
        }
        EXPECT_FALSE(text.starts_with("error: ")) << text;
        EXPECT_EQ(text.find("pw3"), std::string::npos) << line;
    }
    EXPECT_EQ(said, 1) << lines.dump();
    tarn.run("quit");
    const std::string prefs = readFile(dir.path() / "prefs.json");
    EXPECT_NE(prefs.find("legacy[pw9"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("carol"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("pw3"), std::string::npos) << prefs;
}

}  // namespace
}  // namespace tarn
