// Recast/Detour on their own: a mesh from ground triangles minus obstacle boxes, and agents that
// drive across it the way the game's tanks do.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/navigation/NavigationMesh.h"
#include "platform/physics/PhysicsWorld.h"

namespace tarn {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// 40 x 40 ground centred on the origin, and a wall along x = 0 from z = -20 to z = 8, so that a
// trip from x = -10 to x = 10 has to go round its end.
NavGeometry groundWithWall() {
    NavGeometry geometry;
    const std::vector<float> heights(41 * 41, 0.0f);
    geometry.addTriangles(TriangleMesh::grid({-20, 0, -20}, 1.0f, 40, 40, heights));
    geometry.addObstacle({{0, 1.5f, -6}, {0.5f, 1.5f, 14}, Quat::identity()});
    return geometry;
}

struct Fixture {
    NavigationMesh mesh;
    Fixture() {
        std::string error;
        EXPECT_TRUE(mesh.build(groundWithWall(), NavMeshSettings{}, error)) << error;
    }
};

// Ground distance: the mesh surface lies within a cell height of the geometry.
float flatDistance(Vec3 a, Vec3 b) {
    return Vec3::distance({a.x, 0, a.z}, {b.x, 0, b.z});
}

int runUntilArrived(NavigationCrowd& crowd, NavAgentId id, int maxFrames,
                    std::vector<Vec3>* trail = nullptr) {
    for (int frame = 1; frame <= maxFrames; ++frame) {
        crowd.update(kFrame);
        if (trail != nullptr) {
            trail->push_back(crowd.position(id));
        }
        if (crowd.arrived(id)) {
            return frame;
        }
    }
    return -1;
}

TEST(NavigationMeshTest, BuildsAroundObstaclesAndReportsErrors) {
    Fixture f;
    ASSERT_TRUE(f.mesh.ready());
    EXPECT_GT(f.mesh.polygonCount(), 0);
    // The wall and the agent's radius around it are off the mesh.
    const auto onWall = f.mesh.nearestPoint({0, 0, -6}, {0.3f, 2, 0.3f});
    EXPECT_FALSE(onWall.has_value());
    const auto open = f.mesh.nearestPoint({-10, 0, 0});
    ASSERT_TRUE(open);
    EXPECT_NEAR(open->y, 0, 0.2f);

    const auto path = f.mesh.findPath({-10, 0, 0}, {10, 0, 0});
    ASSERT_GE(path.size(), 3u);
    const auto maxZ =
        std::max_element(path.begin(), path.end(), [](Vec3 a, Vec3 b) { return a.z < b.z; });
    EXPECT_GT(maxZ->z, 8.0f);  // round the end of the wall

    NavigationMesh empty;
    std::string error;
    EXPECT_FALSE(empty.build(NavGeometry{}, NavMeshSettings{}, error));
    EXPECT_NE(error.find("no walkable geometry"), std::string::npos);
    EXPECT_FALSE(empty.ready());
    NavigationCrowd none(empty);
    EXPECT_EQ(none.addAgent({0, 0, 0}, NavAgentParams{}), kNoAgent);
}

TEST(NavigationCrowdTest, AgentReachesDestinationAcrossTheMeshAtItsSpeed) {
    Fixture f;
    NavigationCrowd crowd(f.mesh);
    NavAgentParams params;
    params.speed = 6.0f;
    const NavAgentId tank = crowd.addAgent({-10, 0, 0}, params);
    ASSERT_NE(tank, kNoAgent);
    ASSERT_TRUE(crowd.setDestination(tank, {10, 0, 0}));
    crowd.update(kFrame);  // the path is planned during an update
    EXPECT_GT(crowd.remainingDistance(tank), 2 * std::sqrt(164.0f) - 0.5f);

    std::vector<Vec3> trail;
    const int frames = runUntilArrived(crowd, tank, 60 * 20, &trail);
    ASSERT_GT(frames, 0);
    EXPECT_LT(flatDistance(crowd.position(tank), {10, 0, 0}), 0.1f);
    EXPECT_NEAR(crowd.position(tank).y, 0, 0.15f);
    EXPECT_EQ(crowd.remainingDistance(tank), 0);
    EXPECT_EQ(crowd.velocity(tank), (Vec3{}));

    // It went round the wall, never through it, and cruised at its speed, never faster.
    float farthestZ = -100;
    float fastest = 0;
    int cruising = 0;
    for (std::size_t i = 1; i < trail.size(); ++i) {
        farthestZ = std::max(farthestZ, trail[i].z);
        if (trail[i].z < 8.0f) {
            EXPECT_GT(std::abs(trail[i].x), 0.5f) << "inside the wall at frame " << i;
        }
        const float speed = Vec3::distance(trail[i], trail[i - 1]) / kFrame;
        fastest = std::max(fastest, speed);
        if (speed > 0.97f * params.speed) {
            cruising += 1;
        }
    }
    EXPECT_GT(farthestZ, 8.0f);
    EXPECT_LE(fastest, params.speed * 1.01f);
    EXPECT_GT(cruising, int(trail.size()) / 2);
    // A path of at least 2 x sqrt(10^2 + 8^2) takes at least that long at 6 units a second.
    EXPECT_GE(float(frames) * kFrame, 2 * std::sqrt(164.0f) / params.speed);
}

TEST(NavigationCrowdTest, NewDestinationReroutesAndStopHolds) {
    Fixture f;
    NavigationCrowd crowd(f.mesh);
    NavAgentParams params;
    params.speed = 4.0f;
    const NavAgentId tank = crowd.addAgent({-10, 0, -10}, params);
    ASSERT_NE(tank, kNoAgent);
    ASSERT_TRUE(crowd.setDestination(tank, {10, 0, -10}));  // the far side of the wall
    for (int i = 0; i < 60; ++i) {
        crowd.update(kFrame);
    }
    EXPECT_FALSE(crowd.arrived(tank));
    const Vec3 midway = crowd.position(tank);

    ASSERT_TRUE(crowd.setDestination(tank, {-10, 0, -18}));  // same side: straight there
    EXPECT_NEAR(crowd.destination(tank).z, -18, 0.01f);
    const int frames = runUntilArrived(crowd, tank, 60 * 10);
    ASSERT_GT(frames, 0);
    EXPECT_LT(flatDistance(crowd.position(tank), {-10, 0, -18}), 0.1f);
    const float straight = flatDistance(midway, {-10, 0, -18});
    // Turning back and braking at the end cost well under two seconds over the straight run.
    EXPECT_LT(float(frames) * kFrame, straight / params.speed + 2.0f);

    ASSERT_TRUE(crowd.setDestination(tank, {-10, 0, 15}));
    for (int i = 0; i < 30; ++i) {
        crowd.update(kFrame);
    }
    crowd.stop(tank);
    const Vec3 stopped = crowd.position(tank);
    for (int i = 0; i < 30; ++i) {
        crowd.update(kFrame);
    }
    EXPECT_LT(Vec3::distance(crowd.position(tank), stopped), 0.01f);
    EXPECT_FALSE(crowd.hasDestination(tank));

    EXPECT_TRUE(crowd.warp(tank, {15, 0, 15}));
    EXPECT_NEAR(crowd.position(tank).x, 15, 0.1f);
    crowd.removeAgent(tank);
    EXPECT_EQ(crowd.agentCount(), 0);
    EXPECT_FALSE(crowd.setDestination(tank, {0, 0, 15}));
}

}  // namespace
}  // namespace tarn
