// The driver's set-up commands: `load` switches scenes as a completed load does, keeping the
// player data store and kept objects; `field` reads and sets bound fields of components.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "app/Game.h"
#include "platform/ui/Joystick.h"

namespace tarn {
namespace {

using json = nlohmann::json;

// Drives an engine and its command driver in one process, sending script lines and checking the
// parsed JSON replies. Each test gets a fresh engine with the game registered and the driver
// configured, then loads a start scene directly through the scene manager before it sends
// commands. Accepted commands are checked by their replies and by what the engine does afterwards;
// refused ones by part of the error text and by the scene or field values staying as they were.
class SceneCommandsTest : public ::testing::Test {
  protected:
    SceneCommandsTest() : engine(options()), driver(engine) {
        registerGame(engine);
        configureDriver(driver);
    }
    // Static because the constructor calls it to build the engine, before any member exists.
    static EngineOptions options() {
        EngineOptions o;
        o.assetsDir = TARN_TEST_ASSETS;
        o.preferencesFile = ::testing::TempDir() + "/scene-commands-prefs.json";
        return o;
    }
    json run(const std::string& line) { return json::parse(driver.handle(line)); }

    // Declared before the driver, which is constructed from it: members are built in this order
    // and destroyed in reverse, so the engine outlives the driver.
    Engine engine;
    Driver driver;
};

TEST_F(SceneCommandsTest, LoadSwitchesKeepingTheStoreAndKeptObjects) {
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    engine.runFrame();
    ASSERT_EQ(run("set meMoney 4321")["ok"], true);
    // A screen's load held back at 0.9 stays held: `load` does not release it.
    auto held = engine.scenes().loadAsync("Second");
    held->setAllowActivation(false);

    // Compares the whole reply, so an extra or missing member fails too.
    EXPECT_EQ(run("load Yard"), json::parse(R"({"ok":true,"scene":"Yard"})"));
    EXPECT_EQ(engine.scenes().activeName(), "Yard");
    EXPECT_EQ(run("get meMoney")["value"], 4321);
    EXPECT_EQ(run("find /Music")["ok"], true) << "kept across loads";
    EXPECT_EQ(run("find /Canvas/Title")["ok"], false) << "the old scene is gone";

    // The new scene's objects start with the next frame, as after any switch; its colliders
    // answer queries from then on.
    EXPECT_EQ(run("frames 1")["ok"], true);
    const json hit = run("raycast 0 1 2.5 0 0 1");
    EXPECT_EQ(hit["name"], "Wall") << hit;

    // Once allowed, the held load finishes within one frame, which shows that `load` neither
    // dropped it nor used it up.
    held->setAllowActivation(true);
    engine.runFrame();
    EXPECT_EQ(engine.scenes().activeName(), "Second");
}

TEST_F(SceneCommandsTest, LoadRefusesWhatCannotBeLoadedAndStaysPut) {
    ASSERT_TRUE(engine.scenes().loadNow("Yard"));
    struct Case {
        const char* line;
        const char* errorPart;
    };
    const Case cases[] = {
        {"load", "usage: load SCENE"},
        {"load Yard Menu", "usage: load SCENE"},
        {"load Nowhere", "cannot load scene 'Nowhere'"},
        {"load NotJson", "not valid JSON"},
        {"load BadRef", "unknown component class 'Recorder'"},
    };
    for (const auto& c : cases) {
        const json reply = run(c.line);
        EXPECT_EQ(reply["ok"], false) << c.line;
        EXPECT_NE(reply.value("error", "").find(c.errorPart), std::string::npos)
            << c.line << " -> " << reply;
    }
    // The name and an object are both checked: a load that failed halfway could keep the name yet
    // have lost the old scene's objects.
    EXPECT_EQ(engine.scenes().activeName(), "Yard");
    EXPECT_EQ(run("find /Wall")["ok"], true);
}

TEST_F(SceneCommandsTest, FieldReadsAndSetsEveryKindOfBoundField) {
    ASSERT_TRUE(engine.scenes().loadNow("Yard"));
    engine.runFrame();
    struct Case {
        const char* line;
        const char* value;  // the reply's value, as JSON
    };
    // The lines run in order on one scene and their changes add up: size is read before it is set,
    // and the table ends with axisOptions at 2 and handle at null.
    const Case cases[] = {
        {"field /Wall BoxCollider.size", "[10.0, 2.0, 1.0]"},
        {"field /Wall BoxCollider.size [4, 3, 2]", "[4.0, 3.0, 2.0]"},
        {"field /Wall BoxCollider.isTrigger true", "true"},
        {R"(field /Ground BoxCollider.navigation "obstacle")", R"("obstacle")"},
        {"field /Canvas/Stick Joystick.axisOptions 2", "2"},
        {"field /Canvas/Stick Joystick.screenSize [1280, 720]", "[1280.0, 720.0]"},
        {"field /Canvas/Stick Joystick.handle", R"("/Canvas/Stick/Handle")"},
        {R"(field /Canvas/Stick Joystick.handle "/Canvas/Stick")", R"("/Canvas/Stick")"},
        {"field /Canvas/Stick Joystick.handle null", "null"},
        // The first tower by name, then the first by tag: both forms of REF work.
        {"field #tower BoxCollider.center", "[0.0, 1.0, 0.0]"},
    };
    for (const auto& c : cases) {
        const json reply = run(c.line);
        EXPECT_EQ(reply["ok"], true) << c.line << " -> " << reply;
        EXPECT_EQ(reply["value"], json::parse(c.value)) << c.line;
    }
    // What was set is what the engine uses: a wide dead zone swallows a small deflection.
    EXPECT_EQ(run("field /Canvas/Stick Joystick.deadZone 0.5")["value"], 0.5);
    // Puts back the 0 that the table changed to 2, before the horizontal value is checked.
    EXPECT_EQ(run("field /Canvas/Stick Joystick.axisOptions 0")["ok"], true);
    // 0.3 lies under the dead zone of 0.5 and gives exactly 0. 0.9 lies beyond it and comes
    // through unscaled, not as (0.9 - 0.5) / 0.5 = 0.8.
    EXPECT_EQ(run("stick 0.3 0")["horizontal"], 0.0);
    EXPECT_NEAR(run("stick 0.9 0")["horizontal"].get<double>(), 0.9, 1e-5);
}

TEST_F(SceneCommandsTest, FieldSaysWhatIsWrongAndChangesNothing) {
    ASSERT_TRUE(engine.scenes().loadNow("Yard"));
    struct Case {
        const char* line;
        const char* errorPart;
    };
    // An unclosed "[1, 2" is not JSON and gets the usage text, while "[1, 2]" parses and is
    // refused for the field itself. 4294967296 is 2^32, which cut to 32 bits would pass as a valid
    // 0; 2.5 would pass as 2.
    const Case cases[] = {
        {"field", "usage: field REF CLASS.FIELD [JSON]"},
        {"field /Wall", "usage"},
        {"field /Wall BoxCollider", "usage"},
        {"field /Wall .size", "usage"},
        {"field /Wall BoxCollider.size [1, 2", "usage"},
        {"field /Nowhere BoxCollider.size", "no object '/Nowhere'"},
        {"field /Wall Rigidbody.mass", "'Wall' has no component of class 'Rigidbody'"},
        {"field /Wall BoxCollider.weight", "class 'BoxCollider' has no field 'weight'"},
        {"field /Wall BoxCollider.size [1, 2]", "BoxCollider.size"},
        {R"(field /Canvas/Stick Joystick.deadZone "wide")", "Joystick.deadZone"},
        {"field /Canvas/Stick Joystick.axisOptions 2.5", "Joystick.axisOptions"},
        {"field /Canvas/Stick Joystick.axisOptions 4294967296", "Joystick.axisOptions"},
        {R"(field /Canvas/Stick Joystick.handle "/Nowhere")", "/Nowhere"},
        {R"(field /Canvas/Stick Joystick.handle "/Ground")", "lacks the component"},
    };
    for (const auto& c : cases) {
        const json reply = run(c.line);
        EXPECT_EQ(reply["ok"], false) << c.line;
        // A reply without an error text yields an empty string, which contains none of the
        // expected parts, so it fails here as well.
        EXPECT_NE(reply.value("error", "").find(c.errorPart), std::string::npos)
            << c.line << " -> " << reply;
    }
    // Read only after all the refused lines, so a value that any of them had partly written would
    // show up here.
    EXPECT_EQ(run("field /Wall BoxCollider.size")["value"], json::parse("[10.0, 2.0, 1.0]"));
    EXPECT_EQ(run("field /Canvas/Stick Joystick.axisOptions")["value"], 0);
    EXPECT_EQ(run("field /Canvas/Stick Joystick.handle")["value"], "/Canvas/Stick/Handle");
}

}  // namespace
}  // namespace tarn
