// Physics through the engine: colliders and rigidbodies on scene objects, the queries the game's
// scripts make, and the hooks both sides of a contact or trigger entry are told.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/ProjectileEffect.h"

namespace tarn {
namespace {

// Records the other side's tag as a string instead of a pointer, so entries stay readable after
// that object is destroyed, as the bullet is on impact.
class HitLog : public Component {
  public:
    std::vector<std::string> contacts;
    std::vector<std::string> triggers;
    // Holds the normal of the latest contact; an earlier one is overwritten.
    Vec3 lastNormal;
    void contactEntered(const Contact& contact) override {
        contacts.push_back(contact.tag());
        lastNormal = contact.normal;
    }
    void triggerEntered(Collider& other) override { triggers.push_back(other.tag()); }
};

// GoogleTest constructs a new fixture for each test, so objects and bodies do not carry over from
// one test to the next.
class PhysicsTest : public ::testing::Test {
  protected:
    PhysicsTest() : engine(tarn::testing::testOptions()) {
        tarn::testing::installWorldModules(engine);
        // Tests rely on this when they use runFrames as a step count: 25 frames are taken as 25
        // steps in the force formula.
        engine.setFrameSeconds(0.02);  // one physics step per frame
    }

    // Size is the full edge length, not the half. The box has no Rigidbody and so counts as
    // static; a caller that wants a kinematic or dynamic one adds the component to the returned
    // object, which the engine owns.
    Object& box(const std::string& name, const std::string& tag, Vec3 position, Vec3 size) {
        Object& o = engine.createObject(name);
        o.setTag(tag);
        o.setPosition(position);
        o.addComponent<BoxCollider>().size = size;
        return o;
    }

    Engine engine;
};

TEST_F(PhysicsTest, RaycastReportsTagAndDistanceOfTheWallAheadNotThePlayer) {
    // The movement probe starts inside the player's own capsule and must see the wall.
    for (const float face : {2.9f, 3.0f}) {
        SCOPED_TRACE(face);
        // A separate engine for each distance: with a shared one, the wall at 2.9 would still
        // stand in front of the wall at 3.0.
        Engine e(tarn::testing::testOptions());
        tarn::testing::installWorldModules(e);
        Object& player = e.createObject("Player");
        player.setPosition({0, 1, 0});
        player.addComponent<CapsuleCollider>();
        player.addComponent<Rigidbody>().isKinematic = true;
        Object& wall = e.createObject("Wall");
        wall.setTag("LeftWall");
        // The wall is 1 thick, so its centre goes half a unit behind the face: a face at 2.9 needs
        // the centre at 3.4.
        wall.setPosition({face + 0.5f, 1, 0});
        wall.addComponent<BoxCollider>().size = {1, 4, 10};
        e.runFrames(1);

        const auto hit = Physics::of(e).raycast({0, 1, 0}, {1, 0, 0});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->tag(), "LeftWall");
        EXPECT_EQ(hit->object, &wall);
        EXPECT_FLOAT_EQ(hit->distance, face);
        // At 3.0 a rounding error just below the limit would turn the comparison around, so the
        // outcome is tested as well as the distance.
        EXPECT_EQ(hit->distance < 3.0f, face < 3.0f);
        EXPECT_NEAR(hit->normal.x, -1, 1e-6f);
        // A reach of 2 ends before both faces, so nothing may be reported.
        EXPECT_FALSE(Physics::of(e).raycast({0, 1, 0}, {1, 0, 0}, 2.0f));
    }
}

TEST_F(PhysicsTest, QueriesSeeObjectsMovedAndMadeThisFrameAndIgnoreHiddenOnes) {
    Object& tower = box("Tower01(Clone)", "tower", {0, 0, 6}, {1, 4, 1});
    // No frame has run since the tower was made, so the query itself has to bring the physics
    // world up to date.
    const auto first = Physics::of(engine).overlapSphere({0, 0, 6}, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->tag(), "tower");

    tower.setPosition({0, 0, 20});
    EXPECT_TRUE(Physics::of(engine).overlapSphere({0, 0, 6}, 1).empty());
    tower.setActive(false);
    EXPECT_TRUE(Physics::of(engine).overlapSphere({0, 0, 20}, 1).empty());
    // The tower spans y -2 to 2 at z 20, right across this ray, so only its being inactive can
    // explain a miss.
    EXPECT_FALSE(Physics::of(engine).raycast({0, 0, 0}, {0, 0, 1}));
    tower.setActive(true);
    EXPECT_EQ(Physics::of(engine).overlapSphere({0, 0, 20}, 1).size(), 1u);
}

// Static bodies are synced only when something changed: a change to a parent, or to the
// collider's own switch, must count as a change of the body.
TEST_F(PhysicsTest, StaticBodiesFollowChangesMadeThroughTheirParentsAndSwitches) {
    // The gate has no collider. The bar sits at its origin, so moving the gate moves the bar's
    // body to the same place.
    Object& gate = engine.createObject("Gate");
    Object& bar = engine.createObject("Bar", &gate);
    bar.setTag("LeftWall");
    auto& collider = bar.addComponent<BoxCollider>();
    collider.size = {1, 1, 1};
    Object& elsewhere = engine.createObject("Elsewhere");
    elsewhere.setPosition({0, 0, 40});
    // Asks for exactly one collider, so a stale copy left beside the moved body would fail too.
    auto hitAt = [&](float z) {
        return Physics::of(engine).overlapSphere({0, 0, z}, 0.5f).size() == 1;
    };
    ASSERT_TRUE(hitAt(0));
    // The entries run in order, each starting from the state the one before left: the gate stays
    // at z 10 until the bar changes parent. That last change passes false and keeps the bar's
    // local position of zero, which puts it at z 40 with its new parent.
    const struct {
        const char* change;
        std::function<void()> apply;
        float expectAt;  // where the bar's body is now; < 0: nowhere
    } steps[] = {
        {"parent moved",
         [&] {
             gate.setPosition({0, 0, 10});
         },
         10},
        {"parent turned",
         [&] {
             // The bar lies on the turning axis, so its orientation changes but its place does
             // not.
             gate.setRotation(Quat::euler({0, 180, 0}));
         },
         10},
        {"parent hidden", [&] { gate.setActive(false); }, -1},
        {"parent shown", [&] { gate.setActive(true); }, 10},
        {"collider off", [&] { collider.setEnabled(false); }, -1},
        {"collider on", [&] { collider.setEnabled(true); }, 10},
        {"moved under another parent", [&] { bar.setParent(&elsewhere, false); }, 40},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        // Checked before a frame and again after it: first the query must pick up the change, then
        // the step must not undo it. An expectation of -1 equals none of the three places, so they
        // must all be empty.
        for (const float z : {0.0f, 10.0f, 40.0f}) {
            EXPECT_EQ(hitAt(z), z == step.expectAt) << "at z " << z;
        }
        engine.runFrames(1);
        for (const float z : {0.0f, 10.0f, 40.0f}) {
            EXPECT_EQ(hitAt(z), z == step.expectAt) << "after a step, at z " << z;
        }
    }
}

// Names are out of alphabetical order on purpose of the check: a list sorted by name would give A,
// B, C. The zone lies at the sphere's centre but is a trigger and is left out; "Far" starts at z
// 8.5, beyond the radius of 1.
TEST_F(PhysicsTest, OverlapListsCollidersInTheOrderTheyWereMade) {
    box("C", "tower02", {0.8f, 0, 0}, {1, 1, 1});
    box("A", "tower", {-0.8f, 0, 0}, {1, 1, 1});
    Object& zone = box("Zone", "GoldExplane", {0, 0, 0}, {1, 1, 1});
    zone.getComponent<BoxCollider>()->isTrigger = true;
    box("B", "tower", {0, 0, 1}, {1, 1, 1});
    box("Far", "tower", {0, 0, 9}, {1, 1, 1});
    std::vector<std::string> names;
    for (Collider* c : Physics::of(engine).overlapSphere({0, 0, 0}, 1)) {
        names.push_back(c->object().name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(PhysicsTest, TriggerEnteredOncePerEntryOnBothSides) {
    Object& zone = box("Gold", "Gold", {0, 1, 0}, {2, 2, 2});
    zone.getComponent<BoxCollider>()->isTrigger = true;
    auto& zoneLog = zone.addComponent<HitLog>();
    Object& player = engine.createObject("Player");
    player.setTag("Player");
    player.addComponent<CapsuleCollider>().radius = 0.3f;
    player.addComponent<Rigidbody>().isKinematic = true;
    auto& playerLog = player.addComponent<HitLog>();

    // The zone reaches from x -1 to 1 and the capsule adds 0.3, so they overlap while |x| is below
    // 1.3. The player enters at -1, stays through 1, is out at 3 and 4, and enters again at 0: two
    // entries over eleven frames.
    const float path[] = {-4, -3, -1, 0, 0, 0, 1, 3, 4, 0, 0};
    for (const float x : path) {
        player.setPosition({x, 1, 0});
        engine.runFrames(1);
    }
    EXPECT_EQ(playerLog.triggers, (std::vector<std::string>{"Gold", "Gold"}));
    EXPECT_EQ(zoneLog.triggers, (std::vector<std::string>{"Player", "Player"}));
    EXPECT_TRUE(playerLog.contacts.empty());

    // A hidden zone tells nobody.
    player.setPosition({-4, 1, 0});
    // This frame outside ends the running overlap. Without it, a missing third entry could just
    // mean that the player had never left.
    engine.runFrames(1);
    zone.setActive(false);
    player.setPosition({0, 1, 0});
    engine.runFrames(2);
    EXPECT_EQ(playerLog.triggers.size(), 2u);
}

TEST_F(PhysicsTest, ProjectileHitsKinematicAndDynamicBoxesAndLeavesAnImpact) {
    Object& impact = engine.createObject("Impact");
    Object& bullet = engine.createObject("BulletYes");
    bullet.setTag("Bullet");
    bullet.addComponent<SphereCollider>().radius = 0.1f;
    auto& rb = bullet.addComponent<Rigidbody>();
    // Without gravity the shot keeps its height of 1 and flies straight at the box centres.
    rb.useGravity = false;
    auto& effect = bullet.addComponent<ProjectileEffect>();
    effect.impactEffect = &impact;
    // With 0 the impact copy stays: the lookup at the end still finds the one from the first shot,
    // many frames later.
    effect.impactLifetime = 0;
    bullet.setActive(false);  // kept as a template for the shots

    Object& tank = box("Tank", "tower02", {10, 1, 0}, {1, 2, 2});
    tank.addComponent<Rigidbody>().isKinematic = true;
    auto& tankLog = tank.addComponent<HitLog>();
    Object& crate = box("Crate", "crate", {-10, 1, 0}, {1, 2, 2});
    crate.addComponent<Rigidbody>().useGravity = false;
    auto& crateLog = crate.addComponent<HitLog>();

    for (const Vec3 target : {Vec3{10, 1, 0}, Vec3{-10, 1, 0}}) {
        Object& shot = engine.instantiate(bullet, {0, 1, 0}, Quat::identity());
        // The template is kept inactive, so the copy is switched on before it is aimed and fired.
        shot.setActive(true);
        // Aiming must come before the force, which is taken from the shot's forward direction at
        // the moment of the call.
        shot.lookAt(target);
        shot.getComponent<ProjectileEffect>()->impactNormal = {0, 0, 1};
        shot.getComponent<Rigidbody>()->addForce(shot.forward() * 2000.0f);
        // The shot is destroyed while the frames run, which leaves the reference dangling. The
        // weak pointer can still be asked afterwards and does not keep the object alive.
        const std::weak_ptr<Object> alive = shot.weak_from_this();
        engine.runFrames(30);
        EXPECT_TRUE(alive.expired());  // removed at its first contact
    }
    // One entry per box: the first shot flies to +x and the second to -x, so each box meets one
    // bullet.
    EXPECT_EQ(tankLog.contacts, (std::vector<std::string>{"Bullet"}));
    EXPECT_EQ(crateLog.contacts, (std::vector<std::string>{"Bullet"}));
    EXPECT_GT(tankLog.lastNormal.x, 0.9f);  // from the bullet (on its -x side) towards the tank
    EXPECT_EQ(tank.position(), (Vec3{10, 1, 0}));
    EXPECT_LT(crate.position().x, -10.0f);  // the dynamic crate was pushed

    // Both shots leave an object of this name, and find returns the first one made, so this is the
    // impact on the tank. The tank's face is at x 9.5 and the bullet's radius is 0.1, hence 9.4.
    const auto impacts = engine.find("Impact(Clone)");
    ASSERT_NE(impacts, nullptr);
    EXPECT_NEAR(impacts->position().x, 9.4f, 0.2f);
    const Vec3 up = impacts->up();
    EXPECT_NEAR(up.z, 1, 1e-5f);  // turned so that its up follows the impact normal
}

TEST_F(PhysicsTest, OneTimeForceMovesAProjectileAsTheFormulaSays) {
    struct Case {
        float mass;
        bool gravity;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.mass);
        Object& shot = engine.createObject("Shot");
        shot.setPosition({0, 50, 0});
        shot.addComponent<SphereCollider>().radius = 0.1f;
        auto& rb = shot.addComponent<Rigidbody>();
        rb.mass = c.mass;
        rb.useGravity = c.gravity;
        rb.addForce(Vec3{0, 0, 1} * 2000.0f);
        const int steps = 25;
        engine.runFrames(steps);
        const float dt = Engine::kFixedStep;
        // With a step of 0.02 this gives 40 for mass 1 and 20 for mass 2. The force is spent after
        // one step, so the speed stays the same for the rest of the run.
        const float speed = 2000 * dt / c.mass;  // velocity change = force x step / mass
        EXPECT_NEAR(rb.velocity().z, speed, 1e-3f);
        // The first step already moves at full speed, so the distance is a whole number of steps:
        // 40 x 0.02 x 25 = 20 for mass 1.
        EXPECT_NEAR(shot.position().z, speed * dt * steps, 1e-3f);
        // Velocity is updated before position, so step k falls by g x dt x dt x k. The sum over 25
        // steps has the factor 25 x 26 / 2 = 325, a fall of about 1.275. Mass plays no part in it.
        const float fall = c.gravity ? 9.81f * dt * dt * steps * (steps + 1) / 2 : 0;
        EXPECT_NEAR(shot.position().y, 50 - fall, 1e-3f);
        // Removes the shot, with a frame to complete it, before the next case starts from the same
        // point.
        engine.destroy(shot);
        engine.runFrames(1);
    }
}

TEST_F(PhysicsTest, DynamicBodyFallsOntoTerrainAndWritesItsPoseBack) {
    Object& ground = engine.createObject("Ground");
    ground.setTag("Terrains");
    // The terrain extends from its object's position towards +x and +z, so this offset with a size
    // of 20 centres it under the ball.
    ground.setPosition({-10, 0, -10});
    auto& terrain = ground.addComponent<TerrainCollider>();
    terrain.size = {20, 1, 20};
    // Two by two cells have three by three corners, hence nine heights.
    terrain.setHeights(2, 2, std::vector<float>(9, 0.0f));
    Object& ball = engine.createObject("Ball");
    ball.setPosition({0, 3, 0});
    ball.addComponent<SphereCollider>().radius = 0.5f;
    ball.addComponent<Rigidbody>();
    auto& log = ball.addComponent<HitLog>();
    // Falling 2.5 takes about 0.7 s of these 2 s; the rest lets the ball settle. A single entry in
    // the log shows that resting on the ground does not count as new contacts.
    engine.runFrames(100);
    EXPECT_NEAR(ball.position().y, 0.5f, 0.05f);
    EXPECT_EQ(log.contacts, (std::vector<std::string>{"Terrains"}));
    EXPECT_NEAR(terrain.sampleHeight({3, 0, 3}), 0, 1e-6f);

    // Cast at x 2, z 2 to pass clear of the ball, which rests near the origin.
    const auto down = Physics::of(engine).raycast({2, 5, 2}, {0, -1, 0});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->tag(), "Terrains");
    EXPECT_FLOAT_EQ(down->distance, 5.0f);
}

}  // namespace
}  // namespace tarn
