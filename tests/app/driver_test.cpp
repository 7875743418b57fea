/*
 * Sends text commands to a Driver and checks the JSON that comes back: whole replies where they
 * are fixed, chosen fields where they are measured. The in-process tests build an Engine and a
 * Driver on it, and each command's effect stays in that engine, so later lines depend on earlier
 * ones. One test goes through a shell instead and runs the built executable with a script as its
 * standard input, which covers the line framing and the exit status as well.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "app/Game.h"
#include "tests/support/EngineModules.h"

namespace tarn {
namespace {

using json = nlohmann::json;

TEST(Driver, ScriptedSessionOnATestScene) {
    EngineOptions options;
    options.assetsDir = TARN_TEST_ASSETS;
    Engine engine(std::move(options));
    tarn::testing::installWorldModules(engine);
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    Driver driver(engine);
    struct Step {
        const char* line;
        const char* expect;  // the reply, as JSON
    };
    // The order matters: a text step reads what the type step before it wrote. Unquoted text loses
    // its outer spaces, while a JSON string keeps them. "frames 3" reports frame 3, so no frame
    // has run before it, and half a second is 30 frames, a step of 1/60 second.
    const Step steps[] = {
        {"scene", R"({"ok":true,"scene":"Menu"})"},
        {"text #TitleTag", R"({"ok":true,"text":"<size=20>Menu</size>"})"},
        {"type /Canvas/Name  two words ", R"({"ok":true})"},
        {"text /Canvas/Name", R"({"ok":true,"text":"two words"})"},
        {R"(type Name "  padded  ")", R"({"ok":true})"},
        {"text Name", R"({"ok":true,"text":"  padded  "})"},
        {"value /Canvas/Bar", R"({"ok":true,"value":0.25})"},
        {"shown /Canvas/Panel", R"({"ok":true,"shown":false})"},
        {"text /Canvas/Panel", R"({"ok":true,"text":"hidden"})"},
        {"shown Panel", R"({"ok":false,"error":"no object 'Panel'"})"},
        {"click /Canvas/Go", R"({"ok":true,"clicked":true})"},
        {"frames 3", R"({"ok":true,"frame":3})"},
        {"seconds 0.5", R"({"ok":true,"frames":30})"},
        {"idle", R"({"ok":true,"frames":0,"idle":true})"},
        {"timescale", R"({"ok":true,"timescale":1.0})"},
        {"sounds", R"({"ok":true,"sounds":[]})"},
        {"requests", R"({"ok":true,"requests":[]})"},
        // Bad input never crashes and says what is wrong.
        {"", R"({"ok":false,"error":"empty command"})"},
        {"fly away", R"({"ok":false,"error":"unknown command 'fly'"})"},
        {"fl\xff away", "{\"ok\":false,\"error\":\"unknown command 'fl\xef\xbf\xbd'\"}"},
        {"frames -1", R"j({"ok":false,"error":"usage: frames N (0 to 10000000)"})j"},
        {"frames 1e3", R"j({"ok":false,"error":"usage: frames N (0 to 10000000)"})j"},
        {"click /Canvas/Title", R"({"ok":false,"error":"'Title' has no button"})"},
        {"value #NoSuchTag", R"({"ok":false,"error":"no object '#NoSuchTag'"})"},
        {"invoke Nobody Go", R"({"ok":false,"error":"no live component of class 'Nobody'"})"},
        {"invoke Label Go", R"({"ok":false,"error":"class 'Label' has no control handler 'Go'"})"},
        {"text Login.netMessage", R"({"ok":false,"error":"no live component of class 'Login'"})"},
        {"get meName", R"({"ok":false,"error":"no player data store in this build"})"},
        {"static DataBase.nothing",
         R"({"ok":false,"error":"no process-wide value 'DataBase.nothing'"})"},
        {"type /Canvas/Name \"unterminated",
         R"({"ok":false,"error":"TEXT must be the rest of the line or a JSON string"})"},
        {"quit", R"({"ok":true})"},
    };
    // Both sides are parsed, so key order and spacing do not count. Parsing also proves that each
    // reply is valid JSON, even for the command holding the byte 0xff, which comes back as U+FFFD.
    for (const auto& step : steps) {
        EXPECT_EQ(json::parse(driver.handle(step.line)), json::parse(step.expect)) << step.line;
    }
    // The quit command replies like the others and raises a flag; ending the loop is left to
    // whoever feeds the driver.
    EXPECT_TRUE(driver.quitRequested());
}

TEST(Driver, WorldCommandsOnAYard) {
    EngineOptions options;
    options.assetsDir = TARN_TEST_ASSETS;
    Engine engine(std::move(options));
    tarn::testing::installWorldModules(engine);
    ASSERT_TRUE(engine.scenes().loadNow("Yard")) << engine.log().takeLines().back();
    Driver driver(engine);
    driver.handle("frames 2");
    // From 2 units in front of the wall's face (z = 4.5), straight at it.
    const json hit = json::parse(driver.handle("raycast 0 1 2.5 0 0 1"));
    // These two stop the test on failure, because the lines below index keys that a failed reply
    // or a miss need not have, and indexing a missing key of a const json is undefined.
    ASSERT_EQ(hit["ok"], true) << hit;
    ASSERT_EQ(hit["hit"], true) << hit;
    EXPECT_EQ(hit["tag"], "LeftWall");
    EXPECT_NEAR(hit["distance"].get<double>(), 2.0, 1e-4);
    // The normal faces back along the ray: it travels towards +z, so z is -1.
    EXPECT_NEAR(hit["normal"][2].get<double>(), -1.0, 1e-4);
    // From the same point the opposite direction meets nothing, and a miss is still a successful
    // command.
    EXPECT_EQ(json::parse(driver.handle("raycast 0 1 2.5 0 0 -1"))["hit"], false);

    const json towers = json::parse(driver.handle("objects tower"));
    // Inactive objects are listed too, so the second tower counts although it is switched off.
    ASSERT_EQ(towers["objects"].size(), 2u) << towers;
    EXPECT_EQ(towers["objects"][0]["active"], true);
    EXPECT_EQ(towers["objects"][1]["active"], false);

    EXPECT_EQ(json::parse(driver.handle("place /Wall 0 1 20"))["ok"], true);
    driver.handle("frames 1");
    // The ray starts at z = 2.5 and the wall now stands at z = 20, roughly 17 units on. The limit
    // of 10 is loose on purpose: it needs no exact wall thickness and still rules out the old
    // distance of 2.
    EXPECT_EQ(json::parse(driver.handle("raycast 0 1 2.5 0 0 1"))["distance"].get<double>() > 10,
              true)
        << "the wall moved away";

    // The length of (0.3, -0.4) is 0.5, inside the rim, so both axes come back unchanged.
    const json stick = json::parse(driver.handle("stick 0.3 -0.4"));
    EXPECT_EQ(stick["ok"], true) << stick;
    EXPECT_NEAR(stick["horizontal"].get<double>(), 0.3, 1e-4);
    EXPECT_NEAR(stick["vertical"].get<double>(), -0.4, 1e-4);
    // Past the rim the handle stays on it: the direction holds, the length is 1.
    const json rim = json::parse(driver.handle("stick 1 1"));
    // The input (1, 1) has length sqrt(2); scaled to length 1, each axis is 1/sqrt(2) = sqrt(0.5),
    // about 0.707.
    EXPECT_NEAR(rim["horizontal"].get<double>(), std::sqrt(0.5), 1e-4);
    const json released = json::parse(driver.handle("stick 0 0"));
    EXPECT_NEAR(released["horizontal"].get<double>(), 0.0, 1e-6);

    // Too few numbers, words in place of numbers, an object the scene does not have and a missing
    // argument must each give a reply with ok false, not an exception.
    for (const char* bad : {"raycast 0 1", "raycast a b c d e f", "place /Nowhere 0 0 0", "stick 2",
                            "press /Wall", "objects"}) {
        EXPECT_EQ(json::parse(driver.handle(bad))["ok"], false) << bad;
    }
}

TEST(Driver, StaticsReadAndSetByName) {
    // The engine is given the addresses of these two, so they must live at least as long as it
    // does; static storage ensures that.
    static std::int32_t counter = 3;
    static std::string word = "a";
    Engine engine;
    tarn::testing::installWorldModules(engine);
    engine.statics().add("Game.counter", &counter);
    engine.statics().add("Game.word", &word);
    Driver driver(engine);
    EXPECT_EQ(json::parse(driver.handle("static Game.counter")),
              json::parse(R"({"ok":true,"value":3})"));
    EXPECT_EQ(json::parse(driver.handle("static Game.counter 9")),
              json::parse(R"({"ok":true,"value":9})"));
    // The command wrote through the registered pointer into the variable itself.
    EXPECT_EQ(counter, 9);
    // Values that do not fit a 32-bit integer are refused, and the value stays as it was.
    for (const char* bad : {R"("x")", "2.5", "2147483648", "-2147483649", "1e30", "-1e300"}) {
        // The two whole numbers lie one past either end of the 32-bit range. The values with
        // exponents are far outside it, where converting a double to an integer would be
        // undefined, so the range has to be checked before the conversion.
        EXPECT_EQ(json::parse(driver.handle(std::string("static Game.counter ") + bad))["ok"],
                  false)
            << bad;
    }
    EXPECT_EQ(counter, 9);
    // The lowest 32-bit value itself is still accepted, so the lower bound is inclusive.
    EXPECT_EQ(json::parse(driver.handle("static Game.counter -2147483648"))["value"], INT32_MIN);
    EXPECT_EQ(json::parse(driver.handle(R"(static Game.word "b c")"))["value"], "b c");
}

TEST(Driver, ExecutableAnswersOneJsonLinePerCommand) {
    const std::string script = ::testing::TempDir() + "/driver-script.txt";
    {
        // The inner scope closes the stream, so the whole script is on disk before the shell opens
        // it.
        std::ofstream out(script);
        // The last command stands after quit and must get no reply: five lines in, four out.
        out << "scene\nnonsense\nframes 2\nquit\nscene\n";
    }
    // A pipe opened for reading carries the program's output alone, so the commands come in
    // through a shell redirection.
    const std::string command = std::string(TARN_EXE) + " --headless --drive --assets " +
                                TARN_TEST_ASSETS + " --scene Menu < " + script;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[4096];
    // fgets stops at a newline or after 4095 characters; a longer reply would count as two lines
    // here.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        lines.emplace_back(buffer);
    }
    // A rejected command does not make the program fail: the script holds one, and the exit status
    // is still 0.
    EXPECT_EQ(::pclose(pipe), 0);
    ASSERT_EQ(lines.size(), 4u) << "nothing runs after quit";
    EXPECT_EQ(json::parse(lines[0])["scene"], "Menu");
    EXPECT_EQ(json::parse(lines[1])["ok"], false);
    EXPECT_EQ(json::parse(lines[2])["frame"], 3) << "one frame runs before the first command";
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A newcomer's first command: every command of the game's driver says how it is used.
TEST(Driver, HelpDescribesEveryCommand) {
    EngineOptions options;
    options.assetsDir = TARN_TEST_ASSETS;
    Engine engine(std::move(options));
    registerGame(engine);
    Driver driver(engine);
    // Adds the game's own commands to the driver. No scene is loaded, since help needs none.
    configureDriver(driver);
    const json all = json::parse(driver.handle("help"));
    ASSERT_EQ(all["ok"], true) << all;
    // A lower bound, so new commands do not break the test, while an empty list cannot slip
    // through the loop below unchecked.
    ASSERT_GE(all["commands"].size(), 30u);
    for (const auto& entry : all["commands"]) {
        // An entry has the form "syntax: description", and the colon with a space shows that the
        // description is there.
        const std::string usage = entry.get<std::string>();
        EXPECT_NE(usage.find(": "), std::string::npos) << "no usage for " << usage;
    }
    const json one = json::parse(driver.handle("help exchange"));
    EXPECT_TRUE(one["usage"].get<std::string>().starts_with("exchange ENDPOINT [ARG]")) << one;
    EXPECT_EQ(json::parse(driver.handle("help fly"))["ok"], false);
}

}  // namespace
}  // namespace tarn
