// The Bullet world on its own: the queries and events the game's movement, aiming, placement and
// hit scripts depend on.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/physics/PhysicsWorld.h"

namespace tarn {
namespace {

// Seconds per step. Expected values use the same constant as the calls to step, so they change
// together.
constexpr float kStep = 0.02f;

// Takes half extents, so {0.5, 1, 1} is a box 1 wide and 2 high. Gravity is off, which lets a
// dynamic box hang still until something hits it.
BodyId addBox(PhysicsWorld& world, Vec3 position, Vec3 half, BodyType type = BodyType::Static,
              bool trigger = false) {
    BodyDesc desc;
    desc.type = type;
    desc.position = position;
    desc.shapes = {Shape::box(half)};
    desc.isTrigger = trigger;
    desc.useGravity = false;
    return world.createBody(desc);
}

// Always dynamic. Pass false for gravity when the ball should fly straight or stay in place
// without ground under it.
BodyId addBall(PhysicsWorld& world, Vec3 position, float radius, float mass = 1.0f,
               bool gravity = true) {
    BodyDesc desc;
    desc.type = BodyType::Dynamic;
    desc.position = position;
    desc.shapes = {Shape::sphere(radius)};
    desc.mass = mass;
    desc.useGravity = gravity;
    return world.createBody(desc);
}

// Flat ground at y = 0 from x = -10 to 20, rising into a vertical cliff face at x = `cliff`.
std::shared_ptr<TriangleMesh> terrainWithCliff(float cliff) {
    auto mesh = std::make_shared<TriangleMesh>();
    // Vertices 1 and 3 are the foot of the cliff and 4 and 5 its top edge. The neighbouring
    // surfaces share them, so no gap opens when the cliff is moved.
    mesh->vertices = {{-10, 0, -10},   {cliff, 0, -10}, {-10, 0, 10}, {cliff, 0, 10},
                      {cliff, 5, -10}, {cliff, 5, 10},  {20, 5, -10}, {20, 5, 10}};
    // The order of the corners sets the side a triangle faces. In 0, 2, 1 the edge towards +z
    // crossed with the edge towards +x points to +y, so the ground faces up, as the expected
    // normal says. Swapping two corners would turn it over.
    mesh->indices = {0, 2, 1, 1, 2, 3,   // ground
                     1, 3, 4, 4, 3, 5,   // cliff face, looking towards -x
                     4, 5, 6, 6, 5, 7};  // plateau
    return mesh;
}

TEST(PhysicsWorldTest, RayDistanceAndNormalAgainstWallAndTerrain) {
    // The movement step stops the player when the probe meets a wall closer than 3.0.
    struct Case {
        const char* what;
        bool terrain;
        float face;
        Vec3 direction;
        float maxDistance;
        bool hit;
        float distance;
        Vec3 normal;
    };
    // Distance and normal are not compared when no hit is expected. The direction {4, 0, 0} must
    // still report 3.0: distance is in world units, not in multiples of the direction's length.
    const Case cases[] = {
        {"wall at 2.9", false, 2.9f, {1, 0, 0}, kUnlimited, true, 2.9f, {-1, 0, 0}},
        {"wall at 3.0", false, 3.0f, {1, 0, 0}, kUnlimited, true, 3.0f, {-1, 0, 0}},
        {"wall, unnormalised direction",
         false,
         3.0f,
         {4, 0, 0},
         kUnlimited,
         true,
         3.0f,
         {-1, 0, 0}},
        {"wall beyond a bounded ray", false, 3.0f, {1, 0, 0}, 2.5f, false, 0, {}},
        {"wall behind", false, 3.0f, {-1, 0, 0}, kUnlimited, false, 0, {}},
        {"terrain cliff at 2.9", true, 2.9f, {1, 0, 0}, kUnlimited, true, 2.9f, {-1, 0, 0}},
        {"terrain cliff at 3.0", true, 3.0f, {1, 0, 0}, kUnlimited, true, 3.0f, {-1, 0, 0}},
        {"terrain ground below", true, 3.0f, {0, -1, 0}, kUnlimited, true, 1.0f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsWorld world;
        if (c.terrain) {
            BodyDesc desc;
            // No position is given, so the mesh stays at the origin and its vertices are world
            // coordinates. The ray starts at y 1, which puts the ground 1 below it.
            desc.shapes = {Shape::triangles(terrainWithCliff(c.face))};
            world.createBody(desc);
        } else {
            // Half the thickness is 0.5, so the centre lies that far behind the face.
            addBox(world, {c.face + 0.5f, 1, 0}, {0.5f, 2, 5});
        }
        const auto hit = world.raycast({0, 1, 0}, c.direction, c.maxDistance);
        ASSERT_EQ(hit.has_value(), c.hit);
        // Cases that expect a miss end here, before the empty result would be read.
        if (!hit) {
            continue;
        }
        EXPECT_FLOAT_EQ(hit->distance, c.distance);
        // For a face at exactly 3.0 even a tiny error downwards would flip this comparison, though
        // the check above tolerates a few rounding units.
        EXPECT_EQ(hit->distance < 3.0f, c.distance < 3.0f);
        EXPECT_NEAR(hit->normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(hit->normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(hit->normal.z, c.normal.z, 1e-5f);
        // The direction is normalised first; with {4, 0, 0} as it stands the point would land at x
        // 12 instead of 3.
        const Vec3 expected = Vec3{0, 1, 0} + c.direction.normalized() * c.distance;
        EXPECT_NEAR(Vec3::distance(hit->point, expected), 0, 1e-5f);
    }
}

TEST(PhysicsWorldTest, RayReportsClosestSolidAndIgnoresTriggersAndStartInside) {
    PhysicsWorld world;
    // This trigger begins at x 1.5, nearer than either wall, so the ray must pass through it.
    const BodyId zone = addBox(world, {2, 0, 0}, {0.5f, 1, 1}, BodyType::Static, true);
    const BodyId nearWall = addBox(world, {6, 0, 0}, {0.5f, 1, 1});
    addBox(world, {10, 0, 0}, {0.5f, 1, 1});
    // Encloses the ray's start; a body the ray begins in must not be reported.
    const BodyId around = addBox(world, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    BodyDesc capsule;
    capsule.type = BodyType::Kinematic;
    capsule.position = {0, 0, 4};
    // The height of 2 includes both round caps. With radius 0.5 the straight part covers y -0.5 to
    // 0.5.
    capsule.shapes = {Shape::capsule(0.5f, 2.0f)};
    const BodyId pill = world.createBody(capsule);

    const auto hit = world.raycast({0, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, nearWall);
    // The near wall's centre is at 6 and its half width is 0.5; the wall behind it would give 9.5.
    EXPECT_FLOAT_EQ(hit->distance, 5.5f);
    EXPECT_NE(hit->body, zone);
    EXPECT_NE(hit->body, around);

    // At y 0.2 the ray meets the straight side of the capsule, so the distance is simply 4 - 0.5.
    const auto side = world.raycast({0, 0.2f, 0}, {0, 0, 1});
    ASSERT_TRUE(side);
    EXPECT_EQ(side->body, pill);
    EXPECT_FLOAT_EQ(side->distance, 3.5f);
    const auto top = world.raycast({0, 5, 4}, {0, -1, 0});
    ASSERT_TRUE(top);
    EXPECT_FLOAT_EQ(top->distance, 4.0f);  // capsule 2 high: its top cap at y = 1
}

TEST(PhysicsWorldTest, OverlapSphereListsSolidsOnceInCreationOrder) {
    PhysicsWorld world;
    // The gaps from the origin are 0.9 for c, 0.3 for a and 0.7 for b. All are within the radius
    // of 1, and their order differs from the order of creation, so a list sorted by distance would
    // fail.
    const BodyId c = addBox(world, {1.4f, 0, 0}, {0.5f, 0.5f, 0.5f});
    const BodyId a = addBox(world, {-0.5f, 0, 0}, {0.2f, 0.2f, 0.2f});
    addBox(world, {0, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, BodyType::Static, true);  // trigger
    const BodyId b = addBall(world, {0, 1.2f, 0}, 0.5f, 1, false);
    addBox(world, {5, 0, 0}, {0.5f, 0.5f, 0.5f});  // out of reach

    // The 999 is a marker that must still stand in front afterwards.
    std::vector<BodyId> found{999};  // results are appended
    world.overlapSphere({0, 0, 0}, 1.0f, found);
    EXPECT_EQ(found, (std::vector<BodyId>{999, c, a, b}));

    found.clear();
    // A radius of 0.25 falls just short of the nearest solid at 0.3, so a query that compared
    // loose bounds with some margin would be caught.
    world.overlapSphere({0, 0, 0}, 0.25f, found);
    EXPECT_TRUE(found.empty());
}

TEST(PhysicsWorldTest, TriggerEnteredOncePerEntry) {
    PhysicsWorld world;
    const BodyId zone = addBox(world, {0, 0, 0}, {1, 1, 1}, BodyType::Static, true);
    BodyDesc walker;
    walker.type = BodyType::Kinematic;
    walker.position = {-3, 0, 0};
    walker.shapes = {Shape::capsule(0.3f, 1.0f)};
    const BodyId player = world.createBody(walker);

    // Walk in, stay, walk out, walk back in: one entry each time.
    const float path[] = {-2.5f, -2,   -1.5f, -1,   -0.5f, 0, 0, 0, 0.5f,
                          1,     1.5f, 2,     2.5f, 3,     2, 1, 0, 0};
    int entries = 0;
    std::vector<int> entryStep;
    for (int i = 0; i < int(std::size(path)); ++i) {
        // The pose is set before the step, because entries are worked out during the step and read
        // after it.
        world.setPose(player, {path[i], 0, 0}, Quat::identity());
        world.step(kStep);
        // The list has to describe the latest step alone. Events left over from earlier steps
        // would be counted again here and push the total above 2.
        for (const BodyPairEvent& e : world.events()) {
            EXPECT_EQ(e.kind, BodyPairEvent::Kind::Trigger);
            // The zone was created before the player and is expected as a; the projectile test has
            // the same arrangement with box and shot.
            EXPECT_EQ(e.a, zone);
            EXPECT_EQ(e.b, player);
            entries += 1;
            entryStep.push_back(i);
        }
    }
    EXPECT_EQ(entries, 2);
    // Overlap begins once |x| is below 1 + 0.3. Index 2 is at -1.5, still outside, and index 3 at
    // -1 is in; on the way back index 14 is at 2 and index 15 at 1.
    EXPECT_EQ(entryStep, (std::vector<int>{3, 15}));
}

TEST(PhysicsWorldTest, ProjectileContactEnteredOnKinematicAndDynamicBox) {
    for (const BodyType boxType : {BodyType::Kinematic, BodyType::Dynamic}) {
        SCOPED_TRACE(boxType == BodyType::Kinematic ? "kinematic box" : "dynamic box");
        PhysicsWorld world;
        const BodyId box = addBox(world, {10, 0, 0}, {0.5f, 1, 1}, boxType);
        const BodyId shot = addBall(world, {0, 0, 0}, 0.1f, 1.0f, false);
        // For mass 1 this gives a speed of 40, or 0.8 per step, four times the ball's own width.
        // The gap of 9.4 is used up during the twelfth step, so the contact comes well within the
        // 50 steps.
        world.addForce(shot, {2000, 0, 0});
        int contacts = 0;
        for (int i = 0; i < 50; ++i) {
            world.step(kStep);
            for (const BodyPairEvent& e : world.events()) {
                EXPECT_EQ(e.kind, BodyPairEvent::Kind::Contact);
                EXPECT_EQ(e.a, box);
                EXPECT_EQ(e.b, shot);
                EXPECT_GT(e.normal.x, 0.9f);  // from the ball towards the box
                EXPECT_NEAR(e.point.x, 9.5f, 0.15f);
                contacts += 1;
            }
        }
        // Counted over the whole run, so a contact that lasts several steps must still be reported
        // once.
        EXPECT_EQ(contacts, 1);
        // Checked for the kinematic box alone, since it holds its place. A dynamic box is pushed
        // on, and the ball may follow it past 9.5.
        if (boxType == BodyType::Kinematic) {
            EXPECT_LT(world.position(shot).x, 9.5f);  // it did not pass through
        }
    }
}

TEST(PhysicsWorldTest, OneTimeForceMovesAsTheFormulaSays) {
    // Force mode: the force acts over one step, so the velocity change is F * step / m;
    // gravity keeps acting. Positions follow the semi-implicit Euler steps.
    struct Case {
        float mass;
        ForceMode mode;
        float speed;  // expected horizontal speed after the first step
    };
    // For mass 4 the modes give 10, 500, 2000 and 40. Force and Impulse divide by mass, while
    // Force and Acceleration multiply by the step, so mixing up two modes changes the result.
    const Case cases[] = {
        {1.0f, ForceMode::Force, 2000 * kStep / 1.0f},
        {4.0f, ForceMode::Force, 2000 * kStep / 4.0f},
        {4.0f, ForceMode::Impulse, 2000 / 4.0f},
        {4.0f, ForceMode::VelocityChange, 2000},
        {4.0f, ForceMode::Acceleration, 2000 * kStep},
    };
    const float g = 9.81f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mass " << c.mass << " mode " << int(c.mode));
        PhysicsWorld world;
        const BodyId shot = addBall(world, {0, 100, 0}, 0.1f, c.mass, true);
        // Applied once, before the loop. If it went on acting, the speed after ten steps would be
        // ten times the expected one.
        world.addForce(shot, {0, 0, 2000}, c.mode);
        const int steps = 10;
        for (int i = 0; i < steps; ++i) {
            world.step(kStep);
        }
        const float n = float(steps);
        // The tolerance scales with the speed, since the cases range from 10 to 2000.
        EXPECT_NEAR(world.velocity(shot).z, c.speed, c.speed * 1e-4f);
        EXPECT_NEAR(world.position(shot).z, c.speed * kStep * n, c.speed * kStep * n * 1e-4f);
        // Step k falls by g x step x step x k, and the sum over ten steps has the factor 55, a
        // fall of about 0.216 whatever the mass or mode.
        EXPECT_NEAR(world.position(shot).y, 100 - g * kStep * kStep * n * (n + 1) / 2, 1e-3f);
        EXPECT_NEAR(world.position(shot).x, 0, 1e-6f);
    }
}

TEST(PhysicsWorldTest, ForcesDoNotMoveKinematicBodiesAndDragSlowsDynamicOnes) {
    PhysicsWorld world;
    const BodyId tank = addBox(world, {0, 0, 0}, {1, 1, 1}, BodyType::Kinematic);
    world.addForce(tank, {2000, 0, 0});
    BodyDesc desc;
    desc.type = BodyType::Dynamic;
    desc.position = {0, 50, 20};
    desc.shapes = {Shape::sphere(0.1f)};
    desc.useGravity = false;
    desc.drag = 5.0f;
    const BodyId slowed = world.createBody(desc);
    world.setVelocity(slowed, {10, 0, 0});
    world.step(kStep);
    EXPECT_EQ(world.position(tank), (Vec3{0, 0, 0}));
    // Drag takes a linear share per step: 10 x (1 - 0.1) = 9. Exponential decay would give about
    // 9.05, which this tolerance rejects.
    EXPECT_NEAR(world.velocity(slowed).x, 10 * (1 - 5 * kStep), 1e-4f);
}

TEST(PhysicsWorldTest, KinematicBodyFollowsItsPoseAndPushesDynamicBodies) {
    PhysicsWorld world;
    BodyDesc ground;
    ground.shapes = {Shape::plane({0, 1, 0}, 0)};
    world.createBody(ground);
    const BodyId pusher = addBox(world, {0, 1, 0}, {0.5f, 1, 0.5f}, BodyType::Kinematic);
    // The ball's near side is at x 1.1 and the pusher's front starts at 0.5, so they meet after
    // about twelve moves of 0.05.
    const BodyId crate = addBall(world, {1.6f, 0.5f, 0}, 0.5f);
    for (int i = 1; i <= 30; ++i) {
        world.setPose(pusher, {0.05f * float(i), 1, 0}, Quat::identity());
        // The new pose must be readable at once, before the step.
        EXPECT_FLOAT_EQ(world.position(pusher).x, 0.05f * float(i));
        world.step(kStep);
    }
    // The pusher ends at x 1.5 with its front at 2.0, so the ball, which started at 1.6, must have
    // been carried along to get past that.
    EXPECT_GT(world.position(crate).x, 2.0f);
    EXPECT_NEAR(world.position(crate).y, 0.5f, 0.05f);

    world.destroyBody(crate);
    EXPECT_FALSE(world.contains(crate));
    // The ground and the pusher remain.
    EXPECT_EQ(world.bodyCount(), 2u);
    world.step(kStep);  // no stale pair survives the removal
    EXPECT_TRUE(world.events().empty());
}

}  // namespace
}  // namespace tarn
