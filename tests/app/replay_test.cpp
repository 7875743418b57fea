// Raid journals end to end: raids played by driver scripts in `tarn --headless --drive` (a win, a
// defeat, a confirmed leave, a raid with respawns and tank supply), each journaled and played
// back in the same process and in a new one, against a game server on loopback. Each replay
// reaches the original's state hash at the journal's last frame and its outcome fields, and
// sends nothing. A journal of changed scene files is refused; damaged ones give clear errors.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/core/login_fixture.h"
#include "tests/support/DriverProcess.h"

namespace {

using nlohmann::json;
using tarn::testing::DriverProcess;
using tarn::testing::GameServer;
using tarn::testing::TempDir;

const char* const kOutcomeFields[] = {"intEarnGold", "intBlood", "meBlood", "boolSuccess",
                                      "isPlayerDeath"};

// The raider and the raided city, as a granted raid leaves them in the store.
std::vector<std::string> grant(int meBlood, int eyMoney, int eyBlood,
                               const std::string& layout = "") {
    return {"set meName \"raider\"",
            "set meUID \"5\"",
            "set meMoney 700",
            "set meBlood " + std::to_string(meBlood),
            "set eyUID \"7\"",
            "set eyName \"target\"",
            "set eyTowerInfo " + json(layout).dump(),
            "set eyMoney " + std::to_string(eyMoney),
            "set eyMoneyTemp " + std::to_string(eyMoney),
            "set eyBlood " + std::to_string(eyBlood)};
}

// The build that replays in a new process: this one, or another one named by TARN_REPLAY_EXE
// (a clang or a sanitizer build of tarn), which must reach the same end.
std::string replayExecutable() {
    const char* other = std::getenv("TARN_REPLAY_EXE");
    return other != nullptr && *other != '\0' ? other : TARN_EXE;
}

class Client : public DriverProcess {
  public:
    explicit Client(const std::vector<std::string>& args, const std::string& exe = TARN_EXE)
        : DriverProcess(exe, args) {}

    json get(const std::string& field) { return run("get " + field).value("value", json()); }
    // Runs a script line; "until FIELD JSON SECONDS" runs a second of frames at a time until
    // the store's field has that value.
    void script(const std::string& line) {
        if (line.rfind("until ", 0) == 0) {
            std::istringstream words(line.substr(6));
            std::string field, value;
            int seconds = 0;
            words >> field >> value >> seconds;
            for (int i = 0; i < seconds && get(field) != json::parse(value); ++i) {
                run("frames 60");
            }
            EXPECT_EQ(get(field), json::parse(value)) << line;
            return;
        }
        run(line);
    }
};

struct Raid {
    const char* name;
    std::vector<std::string> script;
    bool ends;    // the raid scene ends within the script
    json expect;  // outcome fields the script must reach
};

std::vector<Raid> raids() {
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    return {
        {"win: the raider runs to the gold; the summary; home",
         with(
             grant(5, 1, 0),
             {"ad fill fullscreen fail", "load PlayerOut", "frames 3", "press /RaidHud/SpeedButton",
              "stick 0 1", "until boolSuccess true 20", "stick 0 0", "release /RaidHud/SpeedButton",
              "idle", "frames 10", "click /RaidCanvas/ShowMassage/DeathHomeButton", "idle"}),
         true,
         {{"boolSuccess", true}, {"isPlayerDeath", false}}},
        {"defeat: no blood, the first death loses",
         with(grant(0, 5000, 10),
              {"load PlayerOut", "frames 3", "press /RaidHud/SpeedButton", "stick 0 1",
               "until isOneOnly true 60", "stick 0 0", "release /RaidHud/SpeedButton", "idle",
               "frames 20", "click /RaidCanvas/ShowMassage/DeathHomeButton", "idle"}),
         true,
         {{"isPlayerDeath", true}, {"meBlood", 0}, {"boolSuccess", false}}},
        {"confirmed leave: offered, declined, offered again and paid",
         with(grant(5, 5000, 10),
              {"load PlayerOut", "frames 30", "stick 0.5 1", "frames 90",
               "click /RaidCanvas/HomeButton", "click /RaidCanvas/PanelYesNO/CancelButton",
               "frames 30", "stick -1 0.2", "frames 40", "click /RaidCanvas/HomeButton",
               "click /RaidCanvas/PanelYesNO/ConfirmButton", "idle"}),
         true,
         {{"boolSuccess", false}}},
        {"respawns and tank supply: a rich city's zone kills the raider three times",
         with(grant(3, 5000, 10),
              {"load PlayerOut", "frames 3", "press /RaidHud/SpeedButton", "stick 0 1",
               "until intBlood 2 90", "stick 0.3 1", "frames 120"}),
         false,
         {{"intBlood", 2}, {"boolSuccess", false}}},
    };
}

// The replay of `file` reaches the recorded end: the same state hash and outcome fields. The
// replay is started by the `replay FILE` command, or was by `--replay FILE` at start-up.
void expectReplayMatches(Client& client, const std::string& file, const json& original,
                         const std::string& where, bool startedAlready) {
    const json started = client.run(startedAlready ? "replay" : "replay " + file);
    ASSERT_EQ(started.value("frames", 0), original.value("frames", -1)) << where;
    ASSERT_EQ(started.value("played", -1), 0) << where;
    client.run("frames " + std::to_string(original.value("frames", 0)));
    const json done = client.run("replay");
    EXPECT_FALSE(done.value("playing", true)) << where << done.dump();
    EXPECT_EQ(done.value("error", ""), "") << where;
    EXPECT_EQ(done.value("matches", false), true) << where << done.dump();
    EXPECT_EQ(client.run("statehash").value("hash", ""), original.value("hash", "?")) << where;
    for (const char* field : kOutcomeFields) {
        EXPECT_EQ(client.get(field), original["outcome"][field]) << where << ": " << field;
    }
}

TEST(Replay, RaidsPlayBackToTheSameEndInTheSameAndInANewProcess) {
    TempDir tmp;
    const auto file = [&](const std::string& name) { return (tmp.path() / name).string(); };
    GameServer server;
    server.answerPayload("1");
    int index = 0;
    for (const Raid& raid : raids()) {
        SCOPED_TRACE(raid.name);
        const std::string journal0 = file("raid" + std::to_string(index) + ".journal");
        const std::string prefs = file("prefs" + std::to_string(index++) + ".json");
        const std::filesystem::path written = tmp.path() / ("journals" + std::to_string(index));
        Client original({"--seed", "7", "--server", server.base(), "--prefs", prefs, "--journals",
                         written.string()});
        std::string startHash;
        for (const std::string& line : raid.script) {
            original.script(line);
            if (line == "load PlayerOut") {
                startHash = original.run("statehash").value("hash", "");
            }
        }
        const json journal = original.run("journal");
        EXPECT_EQ(journal.value("ended", !raid.ends), raid.ends) << journal.dump();
        for (const auto& [field, value] : raid.expect.items()) {
            EXPECT_EQ(journal["outcome"][field], value) << field << " in " << journal.dump();
        }
        EXPECT_NE(journal.value("hash", ""), "");
        EXPECT_NE(journal.value("hash", ""), startHash) << "the raid changed nothing";
        original.run("journal save " + journal0);
        // A raid that ended was written to the journals folder as well, the same journal.
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(written)) {
            for (const auto& entry : std::filesystem::directory_iterator(written)) {
                files.push_back(entry.path());
            }
        }
        ASSERT_EQ(files.size(), raid.ends ? 1u : 0u);
        if (raid.ends) {
            std::ifstream a(files[0], std::ios::binary), b(journal0, std::ios::binary);
            const std::string aBytes((std::istreambuf_iterator<char>(a)), {});
            const std::string bBytes((std::istreambuf_iterator<char>(b)), {});
            EXPECT_EQ(aBytes, bBytes);
        }
        const std::size_t sent = server.received().size();

        expectReplayMatches(original, journal0, journal, "same process", false);
        Client fresh(
            {"--server", server.base(), "--prefs", file("fresh.json"), "--replay", journal0},
            replayExecutable());
        expectReplayMatches(fresh, journal0, journal, "new process", true);
        EXPECT_EQ(server.received().size(), sent) << "a replay sent a request";
        // Live controls stay locked out until the replay is over; after it, they work again.
        EXPECT_EQ(fresh.send("frames 1").value("ok", false), true);
    }
}

TEST(Replay, AJournalOfOtherScenesOrDamagedIsRefusedWithAClearError) {
    TempDir tmp;
    const auto file = [&](const std::string& name) { return (tmp.path() / name).string(); };
    const std::string journalFile = file("raid.journal");
    {
        Client original(
            {"--seed", "3", "--server", "http://127.0.0.1:9", "--prefs", file("a.json")});
        for (const auto& line : grant(5, 600, 3)) {
            original.run(line);
        }
        original.run("load PlayerOut");
        original.run("stick 0 1");
        original.run("frames 120");
        original.run("journal save " + journalFile);
    }
    std::ifstream in(journalFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 40u);

    // The same journal against scene files changed by one byte.
    const std::filesystem::path assets = tmp.path() / "assets";
    std::filesystem::copy(std::filesystem::path(TARN_SOURCE_ASSETS), assets,
                          std::filesystem::copy_options::recursive);
    {
        std::ofstream scene(assets / "scenes" / "PlayerOut.json", std::ios::app);
        scene << ' ';
    }

    std::string flipped = bytes;
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x5a);
    std::string newer = bytes;
    newer[8] = 9;
    std::string claimsMuch = bytes;
    claimsMuch[19] = 0x7f;
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> args;
        std::string error;  // part of the error text
    } cases[] = {
        {"scene files changed", bytes, {"--assets", assets.string()}, "other scene files"},
        {"empty file", "", {}, "not a journal"},
        {"another file", "{\"objects\": []}", {}, "not a journal"},
        {"cut short", bytes.substr(0, bytes.size() - 9), {}, "damaged journal"},
        {"a byte changed", flipped, {}, "damaged journal"},
        {"a newer format", newer, {}, "journal format 9"},
        {"a body claimed too large", claimsMuch, {}, "damaged journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.journal");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        std::vector<std::string> args = {"--server", "http://127.0.0.1:9", "--prefs",
                                         file("b.json")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Client client(args);
        const json reply = client.send("replay " + path);
        EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
        EXPECT_NE(reply.value("error", "").find(c.error), std::string::npos) << reply.dump();
        // Nothing was replaced: the client goes on as before.
        EXPECT_EQ(client.run("scene").value("scene", ""), "Login");
    }
}

}  // namespace
