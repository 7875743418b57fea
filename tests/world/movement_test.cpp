// The player's walk in both 3D scenes: scene start, the wall probe and its three stopping tags,
// speeds, footsteps, the camera, and the joystick's three modes under the driver's commands.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "core/DataBase.h"
#include "platform/physics/Rigidbody.h"
#include "player_fixture.h"
#include "world/CameraFollower.h"
#include "world/MovePlayer.h"
#include "world/MovePlayerOut.h"
#include "world/TowerLayout.h"

namespace tarn {
namespace {

using json = nlohmann::json;
using testing::PlayerWorld;

// Selects which movement component a Walk gets, and with it the expected speeds. At home
// MovePlayer goes 10 units a second on open ground and 6 when the probe meets something; in the
// raid MovePlayerOut goes 6 either way and 15 with the speed button held.
enum class Scene { Home, Raid };

// One of the two 3D scenes, reduced to the player, his joystick and counters. The home player
// faces +z; the raid's player model is turned about, so that his own forward is the world's
// (-h, 0, -v) as the reversed probe expects.
class Walk {
  public:
    // Builds the objects but runs no frame. The component's scene start comes with the first
    // frame, so a test can still fill the store after making a Walk and have the start read it or
    // overwrite it.
    explicit Walk(Scene scene) : scene_(scene) {
        stick_ = &w_.joystick();
        player_ = &w_.engine.createObject("Player");
        player_->setPosition({0, 1, 0});
        player_->setRotation(Quat::angleAxis(scene == Scene::Raid ? 180.0f : 0.0f, Vec3::up()));
        player_->addComponent<CapsuleCollider>();
        player_->addComponent<Rigidbody>().isKinematic = true;
        Object& probe = w_.engine.createObject("Probe", player_);  // at his centre
        if (scene == Scene::Home) {
            w_.label("BloodCounter", "BloodIN");
            w_.label("GoldCounter", "GoldIn");
            MovePlayer& move = player_->addComponent<MovePlayer>();
            move.spawnPosition = &probe;
            move.tarnstick = stick_;
            move.towerOne = &w_.towerTemplate();
        } else {
            w_.label("BloodCounter", "BloodShow");
            w_.slider("HealthBar", "playerSlider");
            gold_ = &w_.engine.createObject("Gold");
            MovePlayerOut& move = player_->addComponent<MovePlayerOut>();
            move.spawnPosition = &probe;
            move.tarnstick = stick_;
            move.towerOne = &w_.towerTemplate();
            move.gold = gold_;
        }
    }

    // A wall across the probe's way `distance` units ahead of the player's centre, on the
    // side the stick's +v points to in the world (+z at home, -z in the raid), or behind him.
    Object& wall(const std::string& tag, float distance, bool behind = false) {
        // The two conditions cancel out: a wall ahead at home and a wall behind in the raid both
        // lie towards +z, the other two towards -z.
        const bool plusZ = (scene_ == Scene::Home) != behind;
        // The wall is one unit deep, so its centre lies half a unit beyond the face the probe
        // meets: a distance of 2.9 puts the centre at 3.4.
        const float centre = distance + 0.5f;
        return w_.solid("Wall", tag, {0, 1, plusZ ? centre : -centre}, {20, 4, 1});
    }
    // The distance he covered along his own forward in `frames` physics steps.
    float walk(Vec2 deflection, int frames) {
        // The deflection stays set after the call, so frames run later keep him walking until
        // another input replaces it. Measuring along his own forward makes a step towards -z in
        // the raid count as positive, like one towards +z at home.
        stick_->setInput(deflection);
        const Vec3 from = player_->position();
        w_.engine.runFrames(frames);
        return Vec3::dot(player_->position() - from, player_->forward());
    }

    PlayerWorld w_;
    Scene scene_;
    // These pointers refer to objects living in the world above and own nothing, so they are good
    // only as long as this Walk. The gold exists only in the raid and stays null at home.
    TarnJoystick* stick_ = nullptr;
    Object* player_ = nullptr;
    Object* gold_ = nullptr;
};

// One step lasts 0.02 s, so 10, 6 and 15 units a second give 0.2, 0.12 and 0.3. The three stopping
// tags halt him when nearer than 3 units, and exactly 3.0 does not count: from there the first
// step is made, leaving 2.88, and the next four give nothing. With the speed button the same step
// leaves 2.7. Other tags never halt him in these rows, even a tower at 1.0, but at home they bring
// him down to the slower speed.
TEST(Movement, WallProbeAndSpeeds) {
    const struct {
        const char* what;
        Scene scene;
        const char* tag;  // nullptr: nothing in the way
        float distance;
        bool behind;
        bool speedHeld;
        float firstStep;
        float nextFour;  // a wall at 3.0 is closer than 3 after the first step
    } cases[] = {
        {"home: LeftWall at 2.9 stops", Scene::Home, "LeftWall", 2.9f, false, false, 0, 0},
        {"home: LeftWall at 3.0 slows", Scene::Home, "LeftWall", 3.0f, false, false, 0.12f, 0},
        {"home: Terrains at 2.9 stops", Scene::Home, "Terrains", 2.9f, false, false, 0, 0},
        {"home: LeftCorner at 2.9 stops", Scene::Home, "LeftCorner", 2.9f, false, false, 0, 0},
        {"home: a rock at 2.9 slows", Scene::Home, "Untagged", 2.9f, false, false, 0.12f, 0.48f},
        {"home: a tower at 1.0 slows", Scene::Home, "tower", 1.0f, false, false, 0.12f, 0.48f},
        {"home: open ground", Scene::Home, nullptr, 0, false, false, 0.2f, 0.8f},
        {"home: speed button ignored", Scene::Home, nullptr, 0, false, true, 0.2f, 0.8f},
        {"raid: LeftWall at 2.9 stops", Scene::Raid, "LeftWall", 2.9f, false, false, 0, 0},
        {"raid: LeftWall at 3.0", Scene::Raid, "LeftWall", 3.0f, false, false, 0.12f, 0},
        {"raid: Terrains at 2.9 stops", Scene::Raid, "Terrains", 2.9f, false, false, 0, 0},
        {"raid: LeftCorner at 2.9 stops", Scene::Raid, "LeftCorner", 2.9f, false, false, 0, 0},
        {"raid: a rock at 2.9", Scene::Raid, "Untagged", 2.9f, false, false, 0.12f, 0.48f},
        {"raid: wall on the other side", Scene::Raid, "LeftWall", 2.9f, true, false, 0.12f, 0.48f},
        {"raid: open ground", Scene::Raid, nullptr, 0, false, false, 0.12f, 0.48f},
        {"raid: speed button held", Scene::Raid, nullptr, 0, false, true, 0.3f, 1.2f},
        {"raid: speed button, wall at 3.0", Scene::Raid, "LeftWall", 3.0f, false, true, 0.3f, 0},
        {"raid: speed button, stopped", Scene::Raid, "LeftWall", 2.9f, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk(c.scene);
        if (c.tag != nullptr) {
            walk.wall(c.tag, c.distance, c.behind);
        }
        // The button state is a static shared by all walks, so it is written in each case, also
        // when it is false.
        ButtonEvent::boolSpeed = c.speedHeld;
        // The second walk goes on from where the first one ended, which is how a wall at 3.0 comes
        // within the limit.
        EXPECT_NEAR(walk.walk({0, 1}, 1), c.firstStep, 1e-5f);
        EXPECT_NEAR(walk.walk({0, 1}, 4), c.nextFour, 1e-4f);
    }
}

TEST(Movement, NoStepWhileControlsAreOffOrTheRaiderIsDead) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        Walk walk(scene);
        // This frame gets the scene start out of the way. The start turns the controls on, so
        // switching them off any earlier would be undone.
        walk.w_.engine.runFrame();
        DataBase::GetInstance().isAllBtn = false;
        EXPECT_EQ(walk.walk({0.5f, 0.5f}, 10), 0.0f);
        DataBase::GetInstance().isAllBtn = true;
        EXPECT_GT(walk.walk({0.5f, 0.5f}, 1), 0.0f);
        DataBase::GetInstance().isPlayerDeath = true;
        // With blood in stock the raid would respawn him in the next frame and he would walk on,
        // so the stock is emptied to keep him dead.
        DataBase::GetInstance().meBlood = 0;
        DataBase::GetInstance().isOneOnly = true;  // a defeat already handled
        const float dead = walk.walk({0.5f, 0.5f}, 10);
        if (scene == Scene::Home) {
            EXPECT_GT(dead, 0.0f) << "no death at home";
        } else {
            EXPECT_EQ(dead, 0.0f);
        }
    }
}

// At 0.01 s a frame, steps fall on the second and fourth frames. The first two frames bring the
// count to a step, the third must leave him standing and the fourth must move him one full step.
// The raid's respawn is then asked for on the fifth, which has no step, and must happen there: the
// death flag is cleared and blood goes from 3 to 2.
TEST(Movement, WalkingKeepsToPhysicsStepsTheRaidsDeathHandlingToFrames) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        SCOPED_TRACE(scene == Scene::Home ? "home" : "raid");
        Walk walk(scene);
        walk.w_.engine.setFrameSeconds(0.01);  // a physics step every second frame
        walk.w_.engine.runFrames(2);
        EXPECT_EQ(walk.walk({0, 1}, 1), 0.0f) << "a frame without a physics step";
        EXPECT_NEAR(walk.walk({0, 1}, 1), scene == Scene::Home ? 0.2f : 0.12f, 1e-5f);
        if (scene == Scene::Raid) {
            DataBase::GetInstance().meBlood = 3;
            DataBase::GetInstance().isPlayerDeath = true;
            walk.w_.engine.runFrame();  // again no physics step: the respawn comes all the same
            EXPECT_FALSE(DataBase::GetInstance().isPlayerDeath);
            EXPECT_EQ(DataBase::GetInstance().meBlood, 2);
        }
    }
}

TEST(Movement, StickAxesMoveInThePlayersOwnAxes) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        Walk walk(scene);
        const Vec3 from = walk.player_->position();
        walk.stick_->setInput({0.6f, 0.8f});
        walk.w_.engine.runFrame();
        const float speed = scene == Scene::Home ? 10.0f : 6.0f;
        // The stick vector has length 1, so the step is a full one: (0.12, 0, 0.16) at home. In
        // the raid the half turn reverses both axes and gives (-0.072, 0, -0.096).
        const Vec3 expected = walk.player_->rotation() * Vec3{0.6f, 0, 0.8f} * (speed * 0.02f);
        EXPECT_TRUE(testing::near(walk.player_->position() - from, expected, 1e-5f));
    }
}

TEST(Movement, FootstepIntervals) {
    const struct {
        const char* what;
        Scene scene;
        Vec2 stick;
        std::optional<double> interval;
    } cases[] = {
        {"home: released", Scene::Home, {0, 0}, std::nullopt},
        {"raid: released", Scene::Raid, {0, 0}, std::nullopt},
        {"home: straight along one axis", Scene::Home, {0.7f, 0}, std::nullopt},
        {"home: straight along the other", Scene::Home, {0, -1}, std::nullopt},
        {"raid: 0.7 alone counts as 0.35", Scene::Raid, {0.7f, 0}, 0.5},
        {"raid: 0.02 alone counts as 0.01", Scene::Raid, {0, 0.02f}, 1.0},
        {"home: diagonal", Scene::Home, {0.6f, 0.6f}, 0.5},
        {"home: a = 0.01", Scene::Home, {0.1f, 0.1f}, 1.0},
        {"home: a = -0.01", Scene::Home, {-0.1f, 0.1f}, 1.0},
        {"raid: a = 0.01", Scene::Raid, {0.1f, 0.1f}, 1.0},
        {"home: a = 0.0025, clamped", Scene::Home, {0.05f, 0.05f}, 2.0},
        {"raid: a = 0.0025, clamped", Scene::Raid, {0.05f, -0.05f}, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk(c.scene);
        walk.stick_->setInput(c.stick);
        const std::vector<double> times = walk.w_.timesPlayed("Footstep", 300);  // 6 s
        if (!c.interval) {
            EXPECT_TRUE(times.empty());
            continue;
        }
        // The first as soon as the game time passes one interval, then one per interval, each
        // on the first physics step past it.
        const double slack = 0.02 + 1e-5;
        // Six seconds hold at least two sounds even at the longest interval, which may come as
        // late as 2.02 s and 4.04 s. The same span shows that the silent rows are not merely slow.
        ASSERT_GE(times.size(), 2u);
        EXPECT_GE(times[0], *c.interval - 1e-5);
        EXPECT_LE(times[0], *c.interval + slack);
        // Each gap is measured from the previous sound and not from a fixed grid, so the lateness
        // of one step, at most 0.02 s, does not add up over the run.
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], *c.interval - 1e-5);
            EXPECT_LE(times[i] - times[i - 1], *c.interval + slack);
        }
    }
}

TEST(Movement, HomeSceneStartResetsFlagsShowsCountersAndBuildsTowers) {
    Walk walk(Scene::Home);
    DataBase& store = DataBase::GetInstance();
    // Each flag is given the opposite of the value the start must leave, so one that the start did
    // not touch would show up below.
    store.isGoing = true;
    store.isAllBtn = false;
    store.isHome = false;
    store.isPlayerDeath = true;
    store.isGetBrother = true;
    store.isOpen = true;
    store.meBlood = 7;
    store.meMoney = 1234;
    store.intNumOne = 5;
    // Three records go in and two towers come out: the second record has only two coordinates and
    // is passed over without stopping the third. Positions keep one decimal, so 12.345 comes back
    // as 12.3.
    store.meTowerInfo = TowerRecord(-1, "Tower01(Clone)", {12.345f, 2.0f, 40.0f}) +
                        "-2:Tower01(Clone):1.0:2.0]" + "-3:Tower01(Clone):-3.0:2.0:95.5]";
    walk.w_.engine.runFrame();
    EXPECT_FALSE(store.isGoing);
    EXPECT_TRUE(store.isAllBtn);
    EXPECT_TRUE(store.isHome);
    EXPECT_FALSE(store.isPlayerDeath);
    EXPECT_FALSE(store.isGetBrother);
    EXPECT_FALSE(store.isOpen);
    EXPECT_EQ(walk.w_.engine.findWithTag("BloodIN")->getComponent<Label>()->text, "7");
    EXPECT_EQ(walk.w_.engine.findWithTag("GoldIn")->getComponent<Label>()->text, "1234");
    const auto towers = walk.w_.engine.findAllWithTag("tower");
    ASSERT_EQ(towers.size(), 2u);
    EXPECT_EQ(towers[0]->name(), "Tower01(Clone)");
    EXPECT_TRUE(testing::near(towers[0]->position(), {12.3f, 2.0f, 40.0f}));  // rounded
    EXPECT_TRUE(testing::near(towers[1]->position(), {-3.0f, 2.0f, 95.5f}));
    EXPECT_EQ(store.intNumOne, 5) << "only the raid counts its towers";
}

// The gold is shown only when the city's money is above zero, so both 0 and -5 hide it. Of the
// four tower records the one named Other builds nothing, and the three built are added to the
// count already there: 2 + 3 = 5, where the other counters start again from 0.
TEST(Movement, RaidSceneStart) {
    const struct {
        std::int32_t eyMoney;
        bool goldShown;
    } cases[] = {{0, false}, {1, true}, {-5, false}, {3000, true}};
    for (const auto& c : cases) {
        Walk walk(Scene::Raid);
        DataBase& store = DataBase::GetInstance();
        store.isGoing = true;
        store.intEarnGold = 9;
        store.intBlood = 9;
        store.intNum = 9;  // also keeps the supply from buying tanks here
        store.isHome = true;
        store.isAllBtn = false;
        store.isOneOnly = true;
        store.boolSuccess = true;
        store.isOpen = true;
        store.isPlayerDeath = true;  // not cleared by the start: the frame after respawns him
        store.meBlood = 4;
        store.eyMoney = c.eyMoney;
        store.intNumOne = 2;
        store.eyTowerInfo =
            "1:Tower01(Clone):56.8:2.0:60.0]2:Tower01(Clone):67.8:2.0:100.5]"
            "3:Tower01(Clone):80.3:2.0:58.0]4:Other:1.0:2.0:3.0]";
        // Start and respawn both happen in this one frame, and their order can be read from
        // intBlood: 9 is reset to 0 and the respawn adds 1. The other way round it would end at 0.
        walk.w_.engine.runFrame();
        EXPECT_FALSE(store.isGoing);
        EXPECT_EQ(store.intEarnGold, 0);
        EXPECT_EQ(store.intBlood, 1) << "reset, then one unit for the respawn";
        EXPECT_EQ(store.meBlood, 3);
        EXPECT_EQ(store.intNum, 0);
        EXPECT_FALSE(store.isHome);
        EXPECT_TRUE(store.isAllBtn);
        EXPECT_FALSE(store.isOneOnly);
        EXPECT_FALSE(store.boolSuccess);
        EXPECT_FALSE(store.isOpen);
        EXPECT_EQ(walk.gold_->activeSelf(), c.goldShown) << c.eyMoney;
        EXPECT_EQ(walk.w_.engine.findAllWithTag("tower").size(), 3u);
        EXPECT_EQ(store.intNumOne, 5);
    }
}

TEST(Movement, CameraKeepsItsOffset) {
    Walk walk(Scene::Home);
    Object& camera = walk.w_.engine.createObject("MainCamera");
    camera.setPosition({0, 9, -7});
    const Quat turned = Quat::euler(30, 0, 0);
    camera.setRotation(turned);
    // The offset follows from where the scene put the two: (0, 9, -7) less the player's (0, 1, 0)
    // is (0, 8, -7).
    camera.addComponent<CameraFollower>().player = walk.player_;
    walk.walk({0.3f, 0.9f}, 40);
    // Forty steps of 0.2 at a deflection of 0.9 take him about 7.2 units along z. The check makes
    // sure that he really walked, since a camera that never moved would keep its offset to a
    // player standing still.
    EXPECT_GT(walk.player_->position().z, 3.0f);
    EXPECT_TRUE(testing::near(camera.position(), walk.player_->position() + Vec3{0, 8, -7}));
    EXPECT_EQ(camera.rotation(), turned.normalized());
}

// Takes one stick through all three modes in turn. The radius is 100 pixels, as a drag of 50 gives
// 0.5. In the fixed mode the touch at (400, 300) lies (200, 100) from the base, longer than the
// radius, so the input is cut to length 1 in the same direction: 2/√5 and 1/√5.
TEST(Joystick, ThreeModes) {
    PlayerWorld w;
    TarnJoystick& fixed = w.joystick(JoystickType::Fixed);
    Widget& background = *fixed.background;
    // The stick takes its fixed position from the scene in this frame, and the last mode change
    // below depends on it to find the way back.
    w.engine.runFrame();
    EXPECT_EQ(fixed.fixedPosition, (Vec2{200, 200}));
    EXPECT_TRUE(background.object().activeSelf());
    fixed.pointerDown({400, 300});  // beyond the edge: the input is kept within the circle
    EXPECT_EQ(background.anchoredPosition, (Vec2{200, 200}));
    EXPECT_NEAR(fixed.Horizontal(), 2 / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(fixed.Vertical(), 1 / std::sqrt(5.0f), 1e-5f);
    fixed.pointerUp({400, 300});
    EXPECT_TRUE(background.object().activeSelf());
    EXPECT_EQ(fixed.Direction(), (Vec2{0, 0}));

    // In the floating and dynamic modes the base is hidden until a touch. It appears under the
    // finger, so the touch alone gives no input and only a drag does.
    fixed.SetMode(JoystickType::Floating);
    EXPECT_FALSE(background.object().activeSelf());
    fixed.pointerDown({400, 300});  // the base comes to the finger
    EXPECT_TRUE(background.object().activeSelf());
    EXPECT_EQ(background.anchoredPosition, (Vec2{400, 300}));
    EXPECT_EQ(fixed.Direction(), (Vec2{0, 0}));
    fixed.drag({450, 300});
    EXPECT_FLOAT_EQ(fixed.Horizontal(), 0.5f);
    fixed.drag({700, 300});  // floating: the base stays
    EXPECT_EQ(background.anchoredPosition, (Vec2{400, 300}));
    EXPECT_FLOAT_EQ(fixed.Horizontal(), 1.0f);
    fixed.pointerUp({700, 300});
    EXPECT_FALSE(background.object().activeSelf());
    EXPECT_EQ(fixed.Direction(), (Vec2{0, 0}));

    fixed.SetMode(JoystickType::Dynamic);
    fixed.pointerDown({400, 300});
    fixed.drag({480, 300});  // within the threshold: the base stays
    EXPECT_EQ(background.anchoredPosition, (Vec2{400, 300}));
    // In the dynamic mode the base follows by whatever exceeds the threshold, which is one radius
    // here: 300 pixels less 100 moves it 200, from 400 to 600. The finger then lies exactly one
    // radius away, so the input is 1.
    fixed.drag({700, 300});  // 3 radii out: dragged along by 2 radii
    EXPECT_EQ(background.anchoredPosition, (Vec2{600, 300}));
    EXPECT_FLOAT_EQ(fixed.Horizontal(), 1.0f);
    fixed.MoveThreshold(0.5f);
    EXPECT_FLOAT_EQ(fixed.MoveThreshold(), 0.5f);
    // With the threshold at 0.5 the finger may be 50 pixels away. It is 75 above the base at (600,
    // 300), so the base rises by the remaining 25.
    fixed.drag({600, 375});  // 0.75 radii up: dragged by a quarter radius
    EXPECT_EQ(background.anchoredPosition, (Vec2{600, 325}));
    fixed.pointerUp({0, 0});
    EXPECT_FALSE(background.object().activeSelf());

    fixed.SetMode(JoystickType::Fixed);  // back where the scene put it
    EXPECT_TRUE(background.object().activeSelf());
    EXPECT_EQ(background.anchoredPosition, (Vec2{200, 200}));
}

TEST(Joystick, DriverCommandsWalkThePlayerInEveryMode) {
    for (const JoystickType type :
         {JoystickType::Fixed, JoystickType::Floating, JoystickType::Dynamic}) {
        Walk walk(Scene::Home);
        // The mode can be assigned directly because the stick has not started yet; the first frame
        // below then starts it in that mode.
        walk.stick_->joystickType = type;
        Driver driver(walk.w_.engine);
        driver.handle("frames 1");
        // The deflection has length 1, so it lies within the circle and must come back unchanged.
        // Ten steps of 0.2 then make (1.2, 0, -1.6), the same in each mode.
        const json reply = json::parse(driver.handle("stick 0.6 -0.8"));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_NEAR(reply["horizontal"].get<double>(), 0.6, 1e-5);
        EXPECT_NEAR(reply["vertical"].get<double>(), -0.8, 1e-5);
        const Vec3 from = walk.player_->position();
        driver.handle("frames 10");
        EXPECT_TRUE(
            testing::near(walk.player_->position() - from, Vec3{0.6f, 0, -0.8f} * 2.0f, 1e-4f));
        EXPECT_EQ(json::parse(driver.handle("stick 0 0"))["horizontal"], 0.0);
        EXPECT_EQ(json::parse(driver.handle("press Joystick"))["control"], "joystick");
        // A press shows the base whatever the mode; after the release it stays visible in the
        // fixed mode only.
        EXPECT_EQ(walk.stick_->background->object().activeSelf(), true);
        EXPECT_EQ(json::parse(driver.handle("release Joystick"))["control"], "joystick");
        EXPECT_EQ(walk.stick_->background->object().activeSelf(), type == JoystickType::Fixed);
        const Vec3 still = walk.player_->position();
        driver.handle("frames 10");
        // Exact equality is right here: with the stick released no step is taken at all, not even
        // a small one.
        EXPECT_EQ(walk.player_->position(), still);
    }
}

}  // namespace
}  // namespace tarn
