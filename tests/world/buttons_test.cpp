// The hold-to-act fire and speed buttons: their press and release as the scene binds them,
// the open panel and disabled controls, and values that outlive the control that set them.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "core/DataBase.h"
#include "platform/ui/Joystick.h"
#include "player_fixture.h"
#include "world/MovePlayerOut.h"

namespace tarn {
namespace {

using json = nlohmann::json;
using testing::PlayerWorld;

// A hold-to-act control whose press and release call ButtonEvent on its own object.
PointerTrigger& holdButton(PlayerWorld& w, const std::string& name, const std::string& down,
                           const std::string& up) {
    // The trigger and the ButtonEvent it calls sit on one object, and both bindings hold that
    // object's address with the class and method given as text. Destroying the object therefore
    // takes the whole control away, which the last test relies on.
    Object& o = w.engine.createObject(name);
    o.addComponent<ButtonEvent>();
    PointerTrigger& trigger = o.addComponent<PointerTrigger>();
    trigger.onPointerDown.push_back({&o, "ButtonEvent", down, ""});
    trigger.onPointerUp.push_back({&o, "ButtonEvent", up, ""});
    return trigger;
}

// The rows form one continuous story: intDown carries over from row to row, so reordering or
// dropping one changes what the later ones prove. A press writes 1 only with isOpen false and
// isAllBtn true; otherwise it leaves the value alone, so 0 stays 0 and a held 1 stays 1. A release
// writes 0 under each combination tried.
TEST(Buttons, FireFollowsTheFingerOnlyWhenControlsAreOpen) {
    PlayerWorld w;
    PointerTrigger& fire = holdButton(w, "FireButton", "MouseDown", "MouseUp");
    w.engine.runFrame();
    DataBase& store = DataBase::GetInstance();
    const struct {
        const char* what;
        bool isOpen;
        bool isAllBtn;
        bool press;  // else release
        std::int32_t intDown;
    } steps[] = {
        {"press", false, true, true, 1},
        {"release", false, true, false, 0},
        {"press under an open panel", true, true, true, 0},
        {"release under it", true, true, false, 0},
        {"press, then the panel opens", false, true, true, 1},
        {"release still clears", true, true, false, 0},
        {"press with controls off", false, false, true, 0},
        {"controls back on: still not firing", false, true, false, 0},
        {"the next press fires", false, true, true, 1},
        {"a press with controls off leaves it held", false, false, true, 1},
        {"release with controls off", false, false, false, 0},
    };
    for (const auto& s : steps) {
        // Both flags live in the DataBase singleton and must be set before the event, since they
        // decide what the press does.
        store.isOpen = s.isOpen;
        store.isAllBtn = s.isAllBtn;
        // The row is picked out by its text. If only the label in the table were reworded, the row
        // would send a release instead, still read 0 and pass without testing anything.
        if (std::string(s.what) == "controls back on: still not firing") {
            w.engine.runFrames(3);  // enabling alone does nothing
        } else {
            // True is expected even for presses that change nothing: the trigger still delivers
            // the event, and only the effect on intDown is withheld.
            EXPECT_TRUE(s.press ? fire.pointerDown() : fire.pointerUp()) << s.what;
        }
        EXPECT_EQ(ButtonEvent::intDown, s.intDown) << s.what;
    }
}

TEST(Buttons, SpeedIsHeldWhateverThePanels) {
    PlayerWorld w;
    PointerTrigger& speed = holdButton(w, "SpeedButton", "SpeedDown", "SpeedUp");
    w.engine.runFrame();
    // These are the two settings that each block a fire press in the test above; speed must ignore
    // both.
    DataBase::GetInstance().isOpen = true;
    DataBase::GetInstance().isAllBtn = false;
    speed.pointerDown();
    EXPECT_TRUE(ButtonEvent::boolSpeed);
    EXPECT_EQ(ButtonEvent::intDown, 0);
    speed.pointerUp();
    EXPECT_FALSE(ButtonEvent::boolSpeed);
}

TEST(Buttons, DriverPressAndReleaseAndStatics) {
    PlayerWorld w;
    holdButton(w, "FireButton", "MouseDown", "MouseUp");
    holdButton(w, "SpeedButton", "SpeedDown", "SpeedUp");
    Driver driver(w.engine);
    driver.handle("frames 1");
    EXPECT_EQ(json::parse(driver.handle("press FireButton"))["control"], "pointer");
    EXPECT_EQ(json::parse(driver.handle("static ButtonEvent.intDown"))["value"], 1);
    EXPECT_EQ(json::parse(driver.handle("press SpeedButton"))["ok"], true);
    EXPECT_EQ(json::parse(driver.handle("static ButtonEvent.boolSpeed"))["value"], true);
    driver.handle("release FireButton");
    driver.handle("release SpeedButton");
    EXPECT_EQ(ButtonEvent::intDown, 0);
    EXPECT_FALSE(ButtonEvent::boolSpeed);
    // With a value after the name, the same command writes the static instead of reading it.
    EXPECT_EQ(json::parse(driver.handle("static ButtonEvent.boolSpeed true"))["ok"], true);
    EXPECT_TRUE(ButtonEvent::boolSpeed);
}

// boolSpeed is static, so it outlives the button; with no pointerUp ever sent, nothing here clears
// it.
TEST(Buttons, SpeedHeldIntoTheRaidStaysSet) {
    PlayerWorld w;
    PointerTrigger& speed = holdButton(w, "SpeedButton", "SpeedDown", "SpeedUp");
    w.engine.runFrame();
    speed.pointerDown();
    // The home city goes, its button with it, before the finger is lifted.
    w.engine.destroy(speed.object());
    w.engine.runFrame();
    EXPECT_TRUE(ButtonEvent::boolSpeed);

    TarnJoystick& stick = w.joystick();
    Object& raider = w.engine.createObject("Player");
    // After the half turn, pushing the stick forward carries him towards negative z, hence the
    // minus sign expected below.
    raider.setRotation(Quat::angleAxis(180, Vec3::up()));
    MovePlayerOut& move = raider.addComponent<MovePlayerOut>();
    move.tarnstick = &stick;
    move.spawnPosition = &raider;
    stick.setInput({0, 1});
    w.engine.runFrames(2);  // the first starts him and steps; the second steps
    // Each step covers 15 * 0.02 = 0.3, so two steps from z = 0 end at -0.6.
    EXPECT_NEAR(raider.position().z, -2 * 15.0f * 0.02f, 1e-5f);
}

}  // namespace
}  // namespace tarn
