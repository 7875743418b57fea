// Navigation agents through the engine: the mesh built at scene start from marked colliders, and
// tanks that drive their objects over it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineFixture.h"
#include "platform/navigation/NavAgent.h"
#include "platform/navigation/Navigation.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// Also handed to the engine by the fixture, so distances per frame divided by it give units per
// second.
constexpr float kFrame = 1.0f / 60.0f;

// A flat 40 x 40 ground centred on the origin, with a wall along x = 0 that reaches the ground's
// edge at z = -20 and ends at z = 8. A trip from one side to the other has to pass that open end.
class NavigationTest : public ::testing::Test {
  protected:
    NavigationTest() : engine(tarn::testing::testOptions()) {
        tarn::testing::installWorldModules(engine);
        engine.setFrameSeconds(kFrame);
        Object& ground = engine.createObject("Ground");
        ground.setTag("Terrains");
        // The terrain extends from its object's position towards +x and +z, so this corner and a
        // size of 40 cover -20 to 20.
        ground.setPosition({-20, 0, -20});
        auto& terrain = ground.addComponent<TerrainCollider>();
        terrain.size = {40, 1, 40};
        // 4 x 4 cells have 5 x 5 corner points, hence 25 heights.
        terrain.setHeights(4, 4, std::vector<float>(25, 0.0f));
        terrain.navigation = "walkable";
        Object& wall = engine.createObject("Wall");
        // The box is centred on its object: 1.5 up with a height of 3 puts its foot on the ground.
        wall.setPosition({0, 1.5f, -6});
        auto& box = wall.addComponent<BoxCollider>();
        box.size = {1, 3, 28};  // z from -20 to 8
        box.navigation = "obstacle";
        // The mesh is built at this point from the colliders marked above, so both have to be in
        // place with their navigation value set.
        engine.notifySceneStarted();
    }

    // The base offset equals the height of 0.6 that callers pass, so the tank's base starts on the
    // ground at y = 0.
    NavAgent& tank(Vec3 at, float speed) {
        Object& o = engine.createObject("EnemyTank");
        o.setPosition(at);
        auto& agent = o.addComponent<NavAgent>();
        agent.baseOffset = 0.6f;
        agent.speed = speed;
        return agent;
    }

    // Counts frames from 1 and returns -1 when the limit runs out, so callers check for a result
    // above 0.
    int framesUntilArrived(NavAgent& agent, int limit) {
        for (int i = 1; i <= limit; ++i) {
            engine.runFrame();
            if (agent.arrived()) {
                return i;
            }
        }
        return -1;
    }

    Engine engine;
};

TEST_F(NavigationTest, SceneStartBuildsTheMeshAndAnAgentDrivesItsObjectAcross) {
    ASSERT_TRUE(Navigation::of(engine).mesh().ready()) << Navigation::of(engine).lastError();
    NavAgent& agent = tank({-10, 0.6f, 0}, 6.0f);
    ASSERT_TRUE(agent.isOnNavMesh());
    ASSERT_TRUE(agent.setDestination({10, 0, 0}));
    std::vector<Vec3> trail;
    int frames = -1;
    // Has its own loop because it records the position after each frame. The limit is 20 seconds;
    // the shortest way round the wall, about 25.6 units, takes some 4.3 seconds at speed 6.
    for (int i = 1; i <= 60 * 20 && frames < 0; ++i) {
        engine.runFrame();
        trail.push_back(agent.object().position());
        if (agent.arrived()) {
            frames = i;
        }
    }
    ASSERT_GT(frames, 0);
    const Vec3 end = agent.object().position();
    EXPECT_NEAR(end.x, 10, 0.1f);
    EXPECT_NEAR(end.z, 0, 0.1f);
    EXPECT_NEAR(end.y, 0.6f, 0.15f);  // base offset above the mesh
    // Lower than any z on the ground, so the first sample replaces it.
    float farthestZ = -100;
    float fastest = 0;
    for (std::size_t i = 1; i < trail.size(); ++i) {
        farthestZ = std::max(farthestZ, trail[i].z);
        const Vec3 d = trail[i] - trail[i - 1];
        // Height is left out, so small steps in the mesh surface do not count as speed. At 6 units
        // a second a frame covers 0.1 units.
        fastest = std::max(fastest, std::sqrt(d.x * d.x + d.z * d.z) / kFrame);
    }
    EXPECT_GT(farthestZ, 8.0f);  // round the wall's end
    EXPECT_LE(fastest, 6.0f * 1.01f);
    EXPECT_GT(fastest, 6.0f * 0.97f);
    // The tank faces the way it last drove: towards +x, down from the wall's end.
    EXPECT_GT(agent.object().forward().x, 0.3f);
}

TEST_F(NavigationTest, NewDestinationReroutesAndTimeScaleZeroHoldsTheAgent) {
    NavAgent& agent = tank({-10, 0.6f, -10}, 5.0f);
    agent.setDestination({10, 0, -10});
    engine.runFrames(30);
    const Vec3 before = agent.object().position();
    agent.setDestination({-10, 0, -18});
    const int frames = framesUntilArrived(agent, 60 * 10);
    ASSERT_GT(frames, 0);
    EXPECT_NEAR(agent.object().position().z, -18, 0.1f);
    // The time for the straight line from where the tank turned back, plus two seconds for turning
    // and braking.
    EXPECT_LT(float(frames) * kFrame,
              Vec3::distance(before, {-10, 0.6f, -18}) / agent.speed + 2.0f);

    agent.setDestination({-10, 0, 15});
    // Frames still run at scale zero, but no time passes for the agent, so the position has to
    // stay exactly equal, not just close.
    engine.setTimeScale(0);
    const Vec3 frozen = agent.object().position();
    engine.runFrames(30);
    EXPECT_EQ(agent.object().position(), frozen);
    engine.setTimeScale(1);
    engine.runFrames(30);
    // Half a second at speed 5 covers at most 2.5 units, so asking for 1 leaves room for turning
    // and speeding up.
    EXPECT_GT(agent.object().position().z, frozen.z + 1.0f);

    // A faster speed set on the component holds from the next frame.
    agent.speed = 2.0f;
    // One second to slow down from 5 to 2 before measuring. The destination is still far off, so
    // braking for arrival does not distort the result.
    engine.runFrames(60);
    const Vec3 a = agent.object().position();
    engine.runFrames(30);
    const Vec3 b = agent.object().position();
    EXPECT_NEAR(Vec3::distance(a, b) / (30 * kFrame), 2.0f, 0.1f);
}

TEST_F(NavigationTest, AgentsMadeAfterSceneStartAndMovedByScriptsStayOnTheMesh) {
    NavAgent& agent = tank({15, 0.6f, 15}, 4.0f);
    agent.setDestination({15, 0, 10});
    framesUntilArrived(agent, 600);
    agent.object().setPosition({-15, 0.6f, 15});  // a script puts the tank elsewhere
    engine.runFrames(1);
    EXPECT_NEAR(agent.object().position().x, -15, 0.1f);
    // The old destination is now 30 units away, yet the agent counts as arrived: it takes over the
    // new place and does not drive back.
    EXPECT_TRUE(agent.arrived());

    // Gives the agent a trip under way, so that it is destroyed while still driving.
    agent.setDestination({-15, 0, 18});
    engine.destroy(agent.object());
    engine.runFrames(2);  // a destroyed agent leaves the crowd
    EXPECT_EQ(Navigation::of(engine).crowd()->agentCount(), 0);
}

}  // namespace
}  // namespace tarn
