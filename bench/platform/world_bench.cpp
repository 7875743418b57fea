// One physics step plus the agents' update of a raid-sized world, through the engine and in the
// bare libraries, side by side: terrain, walls, 16 static towers, 3 kinematic tanks driving over
// the navigation mesh, a kinematic player and 20 projectiles in flight.

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/adverts/Adverts.h"
#include "platform/navigation/NavAgent.h"
#include "platform/navigation/Navigation.h"
#include "platform/navigation/NavigationMesh.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// Builds one city twice, as engine components in EngineWorld and directly on Bullet and Detour in
// BareWorld, and times a single frame of each. The placement functions, terrain heights and wall
// table below feed both sides, so a change there moves both worlds together; sizes and speeds
// written inside either world must be changed in pairs. Both constructors run two frames at rest
// and then fire the projectiles, so timing starts from the same state. Before the benchmarks, main
// runs the two worlds in step and compares them, and its exit code tells whether they agreed.
constexpr float kStep = 0.02f;
constexpr float kSide = 160.0f;  // the city square, from 0 to kSide on x and z
constexpr int kTowers = 16;
constexpr int kTanks = 3;
constexpr int kShots = 20;
constexpr float kShotHeight = 30.0f;  // above everything, so that they stay in flight

// A grid of four by four, 30 apart: tower 6 has column 2 and row 1, so it stands at x 90, z 60.
// The height of 2 is half of a tower's 4, which puts its foot at 0.
Vec3 towerAt(int i) {
    return {30.0f + float(i % 4) * 30.0f, 2.0f, 30.0f + float(i / 4) * 30.0f};
}
// Even legs lead to the low corner of the square, odd ones to the far side: tank 1 goes between
// (35, 15) and (120, 145). Tanks are placed at their leg 1 goal and ask for leg 1 first, so the
// first real drive is leg 2.
Vec3 tankGoal(int tank, int leg) {
    return leg % 2 == 0 ? Vec3{15.0f + 20.0f * float(tank), 0, 15.0f}
                        : Vec3{140.0f - 20.0f * float(tank), 0, 145.0f};
}
// An ellipse around (80, 10), 10 wide and 5 deep to each side, at 0.01 radians a step, so a lap
// takes about 628 steps. Depending on the step count alone keeps the player at the same point in
// both worlds.
Vec3 playerAt(long i) {
    const float a = float(i) * 0.01f;
    return {80.0f + 10.0f * std::cos(a), 1.0f, 10.0f + 5.0f * std::sin(a)};
}
// Lanes 7 apart along z, from 5 to 138 for the last of the 20, so the projectiles fly side by side
// inside the square.
Vec3 shotStart(int i) {
    return {5.0f, kShotHeight, 5.0f + float(i) * 7.0f};
}

// Heights of the grid's corners, row by row, so there is one more per side than there are cells:
// 32 cells give 33 * 33 = 1089 values. They stay within 0.1 of zero, a gentle ripple that tanks
// can drive over.
std::vector<float> terrainHeights(int cells) {
    std::vector<float> h(std::size_t(cells + 1) * std::size_t(cells + 1));
    for (int r = 0; r <= cells; ++r) {
        for (int c = 0; c <= cells; ++c) {
            h[std::size_t(r * (cells + 1) + c)] =
                0.1f * std::sin(float(c) * 0.7f) * std::cos(float(r));
        }
    }
    return h;
}

// Holds half extents, as Bullet's box shape and the navigation obstacles take them; the engine's
// box collider is given the double.
struct Wall {
    Vec3 center;
    Vec3 half;
};
// The first four enclose the square from outside, each 1 thick with its inner face on the border:
// the first reaches from z -1 to 0. The last two stand inside, in the way of the tanks.
const Wall kWalls[] = {
    {{kSide / 2, 2, -0.5f}, {kSide / 2, 2, 0.5f}},
    {{kSide / 2, 2, kSide + 0.5f}, {kSide / 2, 2, 0.5f}},
    {{-0.5f, 2, kSide / 2}, {0.5f, 2, kSide / 2}},
    {{kSide + 0.5f, 2, kSide / 2}, {0.5f, 2, kSide / 2}},
    {{60, 2, 100}, {20, 2, 0.5f}},
    {{110, 2, 60}, {0.5f, 2, 15}},
};

// ---- through the engine -----------------------------------------------------------------

// Keeps a projectile in flight over the city: back to its start when it leaves.
class Looper : public Component {
  public:
    Vec3 start;
    void physicsStep() override {
        // The same limit of 155 as in BareWorld::frame; the two must match or the projectiles
        // drift apart. Only the position is reset, so the projectile flies on with its velocity.
        if (object().position().x > kSide - 5) {
            object().setPosition(start);
        }
    }
};

// Sends a tank to its next goal whenever it has arrived or has none. The leg rises with each
// request, whether or not a path is found, so it counts requests; sameWorld compares it with the
// count in BareTank.
class Patrol : public Component {
  public:
    int tank = 0;
    int leg = 0;
    void frame() override {
        auto* agent = object().getComponent<NavAgent>();
        if (agent->arrived() || !agent->hasDestination()) {
            agent->setDestination(tankGoal(tank, ++leg));
        }
    }
};

class Walker : public Component {
  public:
    long step = 0;
    // Counts before placing, so the first physics step uses playerAt(1), as the first frame of
    // BareWorld does.
    void physicsStep() override { object().setPosition(playerAt(++step)); }
};

// The order in the constructor matters: the services are installed first, then the objects that
// shape the navigation mesh are created, then the scene is started, and only then the moving
// objects are added. The raw pointers refer to components and objects created through the engine,
// which is a member here and lives as long as they are used.
struct EngineWorld {
    Engine engine;
    std::vector<Rigidbody*> shots;
    std::vector<Object*> tanks;  // kept for the cross-check only
    std::vector<Patrol*> patrols;

    EngineWorld() {
        installPhysics(engine);
        installNavigation(engine);
        installAdverts(engine);
        engine.setFrameSeconds(0.02);  // one physics step per frame
        Object& ground = engine.createObject("Terrain");
        ground.setTag("Terrains");
        auto& terrain = ground.addComponent<TerrainCollider>();
        terrain.size = {kSide, 1, kSide};
        // 32 cells over a side of 160 make cells of 5, the same grid that BareWorld::buildTerrain
        // lays out.
        terrain.setHeights(32, 32, terrainHeights(32));
        terrain.navigation = "walkable";
        for (const Wall& w : kWalls) {
            Object& o = engine.createObject("Wall");
            o.setTag("LeftWall");
            o.setPosition(w.center);
            auto& box = o.addComponent<BoxCollider>();
            box.size = w.half * 2;
            box.navigation = "obstacle";
        }
        for (int i = 0; i < kTowers; ++i) {
            Object& o = engine.createObject("Tower01(Clone)");
            o.setTag("tower");
            o.setPosition(towerAt(i));
            auto& box = o.addComponent<BoxCollider>();
            box.size = {2, 4, 2};
            box.navigation = "obstacle";
        }
        // Comes after the terrain, walls and towers, which carry the navigation roles, since the
        // mesh is expected to be ready right after this call. A failed build is only reported and
        // the world is still filled.
        engine.notifySceneStarted();
        if (!Navigation::of(engine).mesh().ready()) {
            std::fprintf(stderr, "%s\n", Navigation::of(engine).lastError().c_str());
        }
        for (int i = 0; i < kTanks; ++i) {
            Object& o = engine.createObject("EnemyTank");
            o.setTag("tower02");
            // Raised by 0.6, half the height of the tank's box, so that its underside rests on the
            // ground. The agent's baseOffset below keeps that distance while driving.
            o.setPosition(tankGoal(i, 1) + Vec3{0, 0.6f, 0});
            o.addComponent<BoxCollider>().size = {1.5f, 1.2f, 2.5f};
            o.addComponent<Rigidbody>().isKinematic = true;
            auto& agent = o.addComponent<NavAgent>();
            agent.baseOffset = 0.6f;
            agent.speed = 3.0f + float(i);
            o.addComponent<Patrol>().tank = i;
            tanks.push_back(&o);
            patrols.push_back(o.getComponent<Patrol>());
        }
        Object& player = engine.createObject("Player");
        player.setPosition(playerAt(0));
        player.addComponent<CapsuleCollider>();
        player.addComponent<Rigidbody>().isKinematic = true;
        player.addComponent<Walker>();
        for (int i = 0; i < kShots; ++i) {
            Object& o = engine.createObject("Bullet");
            o.setTag("Bullet");
            o.setPosition(shotStart(i));
            o.addComponent<SphereCollider>().radius = 0.1f;
            auto& rb = o.addComponent<Rigidbody>();
            // Without gravity the projectiles hold their height of 30, which inFlight checks.
            rb.useGravity = false;
            o.addComponent<Looper>().start = shotStart(i);
            shots.push_back(&rb);
        }
        engine.runFrames(2);
        for (Rigidbody* rb : shots) {
            // At 40 a second a projectile covers 0.8 per step, so one crossing from x 5 to past
            // 155 takes 188 steps.
            rb->setVelocity({40, 0, 0});
        }
    }
};

// The world is built before the loop, so its setup stays out of the measured time.
void BM_WorldStepEngine(benchmark::State& state) {
    EngineWorld world;
    for (auto _ : state) {
        world.engine.runFrame();
    }
    benchmark::DoNotOptimize(world.engine.frameCount());
}
BENCHMARK(BM_WorldStepEngine)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(6);

// ---- bare Bullet and Detour -------------------------------------------------------------
//
// The same world written straight against the libraries, as a game without the engine would:
// one btDiscreteDynamicsWorld, kinematic bodies driven through their motion states, dynamic
// projectiles, the new contact pairs found by walking the dispatcher's manifolds after each step,
// and a dtCrowd driving the tanks. Only the navigation mesh data comes from the engine's Recast
// build (setup, not timed), so that both sides drive over the very same polygons.

constexpr float kTankBaseOffset = 0.6f;
constexpr float kTankTurnSpeed = 120.0f;  // degrees per second, the agents' default
constexpr float kArrivalDistance = 0.1f;
constexpr float kEnterDistance = 0.01f;  // a pair enters when its surfaces come this close
constexpr int kMaxCrowdAgents = 128;
// Half extents of the box in which a point is matched to the mesh: up to 2 away sideways and 4 up
// or down.
const float kPolyReach[3] = {2, 4, 2};

btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}

// The arguments are x first, so the angle is measured from +z towards +x: (0, 1) gives 0 degrees
// and (1, 0) gives 90.
float yawOf(float x, float z) {
    return std::atan2(x, z) * kRadToDeg;
}

// The index a is the lower of the two. The normal points from b towards a, the velocity is that of
// a relative to b, and the point lies on the surface of b; gatherPairs turns them round when
// Bullet reports the bodies the other way.
struct BarePair {
    int a;
    int b;
    btVector3 point;
    btVector3 normal;
    btVector3 relativeVelocity;
};

// An agent of -1 means the crowd has no agent for this tank; its body then stays where it was
// placed. The destination is the point snapped to the mesh, not the goal that was asked for.
struct BareTank {
    int agent = -1;
    int leg = 0;
    bool hasDestination = false;
    bool arrived = false;
    float destination[3] = {0, 0, 0};
    float yaw = 0;  // degrees about y
    btRigidBody* body = nullptr;
};

// The crowd comes from dtAllocCrowd, so it has to go back through dtFreeCrowd rather than delete.
struct CrowdDeleter {
    void operator()(dtCrowd* crowd) const { dtFreeCrowd(crowd); }
};

// Member order is destruction order in reverse and must be kept: bodies go before the motion
// states and shapes they point to, the crowd before the mesh it drives over, and the world before
// its solver, broadphase, dispatcher and configuration.
struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};

    // Bullet's vertex array keeps pointers into these two vectors instead of copying them, so they
    // must not grow or change once buildTerrain has filled them.
    std::vector<float> terrainVertices;
    std::vector<int> terrainIndices;
    std::unique_ptr<btTriangleIndexVertexArray> terrainArray;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;  // user index: the position in here

    NavigationMesh mesh;  // owns the dtNavMesh the crowd drives over
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd;
    std::vector<BareTank> tanks;
    btRigidBody* player = nullptr;
    btDefaultMotionState* playerMotion = nullptr;
    std::vector<btRigidBody*> shots;
    long step = 0;

    std::vector<std::uint64_t> touching;  // pairs (lower index << 32 | higher index)
    // Working buffer of gatherPairs, kept between steps so that its memory is reused.
    std::vector<std::uint64_t> touchingNext;
    std::vector<BarePair> begun;
    long pairsBegun = 0;

    BareWorld() {
        world.setGravity(btVector3(0, -9.81f, 0));
        const auto heights = terrainHeights(32);
        buildTerrain(heights);
        for (const Wall& w : kWalls) {
            addStatic(std::make_unique<btBoxShape>(bt(w.half)), w.center);
        }
        for (int i = 0; i < kTowers; ++i) {
            addStatic(std::make_unique<btBoxShape>(btVector3(1, 2, 1)), towerAt(i));
        }
        // Has to precede the tanks, which are placed on the mesh through the crowd. Creation order
        // also fixes the body indices: terrain 0, walls 1 to 6, towers 7 to 22, tanks 23 to 25,
        // player 26, projectiles 27 to 46.
        buildCrowd(heights);
        for (int i = 0; i < kTanks; ++i) {
            addTank(i);
        }
        // Bullet's capsule height leaves out the caps, so a radius of 0.5 and a height of 1 make a
        // capsule 2 tall.
        player = addKinematic(std::make_unique<btCapsuleShape>(0.5f, 1.0f), playerAt(0));
        playerMotion = static_cast<btDefaultMotionState*>(player->getMotionState());
        for (int i = 0; i < kShots; ++i) {
            shots.push_back(addShot(shotStart(i)));
        }
        // As the engine's world: two frames at rest, then the projectiles are fired.
        frame();
        frame();
        for (btRigidBody* shot : shots) {
            shot->setLinearVelocity(btVector3(40, 0, 0));
            // Setting a velocity does not wake a body in Bullet, so the projectiles are activated
            // explicitly.
            shot->activate(true);
        }
    }

    ~BareWorld() {
        // The bodies are declared after the world and so are freed before it; taking them out
        // first keeps the world from holding pointers to freed bodies.
        for (const auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
    }
    BareWorld(const BareWorld&) = delete;
    BareWorld& operator=(const BareWorld&) = delete;

    void buildTerrain(const std::vector<float>& heights) {
        constexpr int kCells = 32;
        constexpr float kCell = kSide / kCells;
        for (int r = 0; r <= kCells; ++r) {
            for (int c = 0; c <= kCells; ++c) {
                terrainVertices.insert(
                    terrainVertices.end(),
                    {float(c) * kCell, heights[std::size_t(r * (kCells + 1) + c)],
                     float(r) * kCell});
            }
        }
        for (int r = 0; r < kCells; ++r) {
            for (int c = 0; c < kCells; ++c) {
                const int i = r * (kCells + 1) + c;
                // The corner below i in the next row. The first cell has i 0 and j 33 and gives
                // the triangles 0, 33, 1 and 1, 33, 34, both wound so that their normals point up.
                const int j = i + kCells + 1;
                terrainIndices.insert(terrainIndices.end(), {i, j, i + 1, i + 1, j, j + 1});
            }
        }
        // 32 * 32 cells of two triangles make 2048. The strides are in bytes: three ints per
        // triangle, three floats per vertex.
        terrainArray = std::make_unique<btTriangleIndexVertexArray>(
            int(terrainIndices.size() / 3), terrainIndices.data(), int(3 * sizeof(int)),
            int(terrainVertices.size() / 3), terrainVertices.data(), int(3 * sizeof(float)));
        addStatic(std::make_unique<btBvhTriangleMeshShape>(terrainArray.get(), true), {});
    }

    // Builds a body and takes over its shape and motion state, but leaves adding it to the world
    // to the caller, which may have flags to set first. Zero mass makes it static, with no inertia
    // to compute.
    btRigidBody* addBody(std::unique_ptr<btCollisionShape> shape, float mass,
                         std::unique_ptr<btMotionState> motion, Vec3 at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) {
            shape->calculateLocalInertia(mass, inertia);
        }
        // The raw pointers stay valid when the owners are moved into the lists below, because
        // moving a unique_ptr leaves its object in place.
        btRigidBody::btRigidBodyConstructionInfo info(mass, motion.get(), shape.get(), inertia);
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), bt(at));
        info.m_angularDamping = 0.05f;
        auto body = std::make_unique<btRigidBody>(info);
        // Set before the body is appended, so the current size is exactly the index it will get.
        body->setUserIndex(int(bodies.size()));
        btRigidBody* raw = body.get();
        shapes.push_back(std::move(shape));
        if (motion) {
            motions.push_back(std::move(motion));
        }
        bodies.push_back(std::move(body));
        return raw;
    }

    void addStatic(std::unique_ptr<btCollisionShape> shape, Vec3 at) {
        // Static and kinematic bodies go in Bullet's static filter group, which pairs them with
        // dynamic bodies only.
        world.addRigidBody(addBody(std::move(shape), 0, nullptr, at));
    }

    btRigidBody* addKinematic(std::unique_ptr<btCollisionShape> shape, Vec3 at) {
        auto motion = std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), bt(at)));
        btRigidBody* body = addBody(std::move(shape), 0, std::move(motion), at);
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Bullet reads the motion state of a kinematic body only while the body is awake; were it
        // allowed to sleep, moves written there would be missed.
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        return body;
    }

    btRigidBody* addShot(Vec3 at) {
        constexpr float kRadius = 0.1f;
        btRigidBody* body = addBody(std::make_unique<btSphereShape>(kRadius), 1, nullptr, at);
        // Must be set before the body is added, because adding it would otherwise give it the
        // world's gravity.
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        // Swept, as fast projectiles must be not to pass through thin walls.
        body->setCcdMotionThreshold(kRadius);
        // A fired projectile moves 0.8 per step, well over the threshold of 0.1, so it is swept on
        // each step at full speed. The swept sphere of 0.08 fits inside the projectile.
        body->setCcdSweptSphereRadius(kRadius * 0.8f);
        world.addRigidBody(body);
        body->setGravity(btVector3(0, 0, 0));
        return body;
    }

    // On failure the crowd is left null, which addTank and driveTanks test; the world then still
    // runs, with tanks that stand still.
    void buildCrowd(const std::vector<float>& heights) {
        NavGeometry geometry;
        geometry.addTriangles(TriangleMesh::grid({}, kSide / 32, 32, 32, heights));
        for (const Wall& w : kWalls) {
            geometry.addObstacle({w.center, w.half, Quat::identity()});
        }
        for (int i = 0; i < kTowers; ++i) {
            geometry.addObstacle({towerAt(i), {1, 2, 1}, Quat::identity()});
        }
        std::string error;
        if (!mesh.build(geometry, NavMeshSettings{}, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        crowd.reset(dtAllocCrowd());
        if (!crowd || !crowd->init(kMaxCrowdAgents, 2.0f, mesh.detourMesh())) {
            std::fprintf(stderr, "bare world: could not initialise the crowd\n");
            crowd.reset();
            return;
        }
        *crowd->getEditableFilter(0) = mesh.filter();
    }

    void addTank(int i) {
        BareTank tank;
        Vec3 at = tankGoal(i, 1);
        if (crowd) {
            dtPolyRef ref = 0;
            float nearest[3];
            // Snaps the start to the mesh. Passing the address of x relies on the three
            // coordinates of Vec3 lying one after another.
            crowd->getNavMeshQuery()->findNearestPoly(&at.x, kPolyReach, crowd->getFilter(0), &ref,
                                                      nearest);
            dtCrowdAgentParams p{};
            p.radius = 0.5f;
            p.height = 2.0f;
            p.maxAcceleration = 8.0f;
            p.maxSpeed = 3.0f + float(i);
            p.collisionQueryRange = p.radius * 12.0f;
            p.pathOptimizationRange = p.radius * 30.0f;
            p.separationWeight = 2.0f;
            p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS |
                            DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_OBSTACLE_AVOIDANCE |
                            DT_CROWD_SEPARATION;
            p.obstacleAvoidanceType = 3;
            // A zero reference means no polygon within reach. The tank then keeps its unsnapped
            // position and no agent.
            if (ref != 0) {
                tank.agent = crowd->addAgent(nearest, &p);
                at = {nearest[0], nearest[1], nearest[2]};
            }
        }
        // Half extents of the 1.5 by 1.2 by 2.5 box that the engine's tanks use. The body is made
        // with or without an agent, so later body indices do not shift.
        tank.body = addKinematic(std::make_unique<btBoxShape>(btVector3(0.75f, 0.6f, 1.25f)),
                                 at + Vec3{0, kTankBaseOffset, 0});
        tanks.push_back(tank);
    }

    // The player and projectiles are moved before the step so that it sees them there, and
    // contacts are gathered right after it. The tanks are driven last: the transforms they write
    // are picked up by the next frame's step.
    void frame() {
        ++step;
        playerMotion->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), bt(playerAt(step))));
        for (std::size_t i = 0; i < shots.size(); ++i) {
            btRigidBody& shot = *shots[i];
            if (shot.getWorldTransform().getOrigin().x() > kSide - 5) {
                btTransform back = shot.getWorldTransform();
                back.setOrigin(bt(shotStart(int(i))));
                shot.setCenterOfMassTransform(back);
            }
        }
        // With zero substeps Bullet takes a single step of exactly the time given, without
        // splitting or interpolating, so one frame is one physics step.
        world.stepSimulation(kStep, 0);
        gatherPairs();
        driveTanks();
    }

    // The pairs that began touching in this step, each once, in body order.
    void gatherPairs() {
        touchingNext.clear();
        begun.clear();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int count = m->getNumContacts();
            // A manifold exists as soon as two bounding boxes overlap, so it may hold no contact
            // yet.
            if (count == 0) {
                continue;
            }
            const int a = m->getBody0()->getUserIndex();
            const int b = m->getBody1()->getUserIndex();
            // The same pair gets the same key in either order: bodies 27 and 7 give 7 in the upper
            // half and 27 in the lower.
            const std::uint64_t key =
                (std::uint64_t(std::min(a, b)) << 32) | std::uint32_t(std::max(a, b));
            const bool was = std::binary_search(touching.begin(), touching.end(), key);
            int deepest = 0;
            for (int c = 1; c < count; ++c) {
                // The smallest distance is the deepest contact, since overlap is negative.
                if (m->getContactPoint(c).getDistance() <
                    m->getContactPoint(deepest).getDistance()) {
                    deepest = c;
                }
            }
            const btManifoldPoint& point = m->getContactPoint(deepest);
            // Bullet can report contacts slightly before surfaces meet, so a new pair must come
            // within 0.01. A pair already touching stays in the list while it has a contact, which
            // keeps it from beginning again as the distance wavers.
            if (!was && point.getDistance() > kEnterDistance) {
                continue;
            }
            // Added before the early exit for known pairs; otherwise a lasting contact would be
            // forgotten and count as new on the step after next.
            touchingNext.push_back(key);
            if (was) {
                continue;
            }
            const btVector3 va = btRigidBody::upcast(m->getBody0())->getLinearVelocity();
            const btVector3 vb = btRigidBody::upcast(m->getBody1())->getLinearVelocity();
            if (a < b) {
                begun.push_back(
                    {a, b, point.getPositionWorldOnB(), point.m_normalWorldOnB, va - vb});
            } else {
                begun.push_back(
                    {b, a, point.getPositionWorldOnA(), -point.m_normalWorldOnB, vb - va});
            }
        }
        // The next step searches this list with binary_search, which needs it sorted. Sorting also
        // brings equal keys together, so unique can drop a pair found in more than one manifold.
        std::sort(touchingNext.begin(), touchingNext.end());
        touchingNext.erase(std::unique(touchingNext.begin(), touchingNext.end()),
                           touchingNext.end());
        touching.swap(touchingNext);
        std::sort(begun.begin(), begun.end(), [](const BarePair& x, const BarePair& y) {
            return x.a != y.a ? x.a < y.a : x.b < y.b;
        });
        begun.erase(std::unique(begun.begin(), begun.end(),
                                [](const BarePair& x, const BarePair& y) {
                                    return x.a == y.a && x.b == y.b;
                                }),
                    begun.end());
        pairsBegun += long(begun.size());
    }

    // Needs a crowd and a valid agent, which driveTanks checks. If no polygon is near or the
    // request is refused, the tank's state stays as it was, so it asks again next frame with the
    // following leg.
    void setDestination(BareTank& tank, Vec3 target) {
        dtPolyRef ref = 0;
        float nearest[3];
        crowd->getNavMeshQuery()->findNearestPoly(&target.x, kPolyReach, crowd->getFilter(0), &ref,
                                                  nearest);
        if (ref == 0 || !crowd->requestMoveTarget(tank.agent, ref, nearest)) {
            return;
        }
        tank.hasDestination = true;
        tank.arrived = false;
        dtVcopy(tank.destination, nearest);
    }

    // Along the agent's corners to its destination.
    static float remaining(const BareTank& tank, const dtCrowdAgent& ag) {
        const float* at = ag.npos;
        float total = 0;
        bool reachedEnd = false;
        for (int i = 0; i < ag.ncorners; ++i) {
            const float* corner = &ag.cornerVerts[i * 3];
            total += dtVdist(at, corner);
            at = corner;
            reachedEnd = (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) != 0;
        }
        // The crowd keeps only the next few corners, so the list may stop short of the end; the
        // straight line from the last corner then stands in for the rest. Corners 3 and 4 apart
        // and a destination 5 further on give 12. With no corners it is the direct distance.
        return reachedEnd ? total : total + dtVdist(at, tank.destination);
    }

    void driveTanks() {
        if (!crowd) {
            return;
        }
        // Goals are requested before the crowd's update, so the update of the same frame already
        // works on them.
        for (std::size_t i = 0; i < tanks.size(); ++i) {
            BareTank& tank = tanks[i];
            if (tank.agent >= 0 && (tank.arrived || !tank.hasDestination)) {
                setDestination(tank, tankGoal(int(i), ++tank.leg));
            }
        }
        crowd->update(kStep, nullptr);
        for (BareTank& tank : tanks) {
            if (tank.agent < 0) {
                continue;
            }
            const dtCrowdAgent& ag = *crowd->getAgent(tank.agent);
            // Detour eases towards a target without quite stopping: one that is there stops.
            if (tank.hasDestination && !tank.arrived &&
                ag.targetState == DT_CROWDAGENT_TARGET_VALID &&
                remaining(tank, ag) <= kArrivalDistance) {
                tank.arrived = true;
                crowd->resetMoveTarget(tank.agent);
                // This is the same agent that ag refers to, so the turning below already sees zero
                // velocity and the tank keeps its heading on arrival.
                dtCrowdAgent* edit = crowd->getEditableAgent(tank.agent);
                dtVset(edit->vel, 0, 0, 0);
                dtVset(edit->dvel, 0, 0, 0);
            }
            // Compares squared speeds, so the limit is 0.01 a second. Below it the direction of
            // travel means little and the heading is kept.
            if (ag.vel[0] * ag.vel[0] + ag.vel[2] * ag.vel[2] >= 1e-4f) {
                const float most = kTankTurnSpeed * kStep;
                // The remainder picks the shorter way round, and the clamp allows 120 * 0.02 = 2.4
                // degrees a frame. From 350 towards 10 the difference of -340 becomes 20, so the
                // heading moves to 352.4. It may pass 360, as the next remainder folds it back.
                tank.yaw += std::clamp(
                    std::remainder(yawOf(ag.vel[0], ag.vel[2]) - tank.yaw, 360.0f), -most, most);
            }
            tank.body->getMotionState()->setWorldTransform(
                btTransform(btQuaternion(btVector3(0, 1, 0), tank.yaw * kDegToRad),
                            btVector3(ag.npos[0], ag.npos[1] + kTankBaseOffset, ag.npos[2])));
        }
    }

    Vec3 tankPosition(std::size_t i) const {
        btTransform xf;
        // Read from the motion state, which already holds the move made after the last step; the
        // body's own transform would be one step behind.
        tanks[i].body->getMotionState()->getWorldTransform(xf);
        const btVector3& p = xf.getOrigin();
        return {p.x(), p.y(), p.z()};
    }
};

void BM_WorldStepBare(benchmark::State& state) {
    BareWorld world;
    for (auto _ : state) {
        world.frame();
    }
    benchmark::DoNotOptimize(world.step);
}
// The same unit, minimum time and repetitions as the engine's benchmark, so both sides are sampled
// alike.
BENCHMARK(BM_WorldStepBare)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(6);

// ---- both sides simulate the same thing -------------------------------------------------

// A projectile is in flight while it keeps its height and speed inside the square.
bool inFlight(Vec3 at, Vec3 velocity) {
    // The height tolerance is tight enough to expose gravity: at 9.81 a projectile would drop
    // about 0.012 within two steps. The speed may differ from 40 by less than 0.5.
    return std::fabs(at.y - kShotHeight) < 0.01f && std::fabs(velocity.length() - 40.0f) < 0.5f &&
           at.x >= 0 && at.x <= kSide;
}

// Runs both worlds side by side from the start and prints what each holds; false when they
// drifted apart.
bool sameWorld(int frames) {
    EngineWorld engineSide;
    BareWorld bareSide;
    long engineBegun = 0;
    for (int i = 0; i < frames; ++i) {
        engineSide.engine.runFrame();
        engineBegun += long(Physics::of(engineSide.engine).world().events().size());
        bareSide.frame();
    }
    int engineFlying = 0;
    int bareFlying = 0;
    float shotsApart = 0;
    for (std::size_t i = 0; i < engineSide.shots.size(); ++i) {
        const Vec3 e = engineSide.shots[i]->object().position();
        const btVector3& b = bareSide.shots[i]->getWorldTransform().getOrigin();
        const btVector3& bv = bareSide.shots[i]->getLinearVelocity();
        engineFlying += inFlight(e, engineSide.shots[i]->velocity()) ? 1 : 0;
        bareFlying += inFlight({b.x(), b.y(), b.z()}, {bv.x(), bv.y(), bv.z()}) ? 1 : 0;
        shotsApart = std::max(shotsApart, Vec3::distance(e, {b.x(), b.y(), b.z()}));
    }
    float tanksApart = 0;
    int engineLegs = 0;
    int bareLegs = 0;
    for (std::size_t i = 0; i < engineSide.tanks.size(); ++i) {
        tanksApart = std::max(
            tanksApart, Vec3::distance(engineSide.tanks[i]->position(), bareSide.tankPosition(i)));
        engineLegs += engineSide.patrols[i]->leg;
        bareLegs += bareSide.tanks[i].leg;
    }
    std::printf(
        "after %d steps: projectiles in flight engine %d / bare %d (at most %.4f apart); "
        "contact pairs begun engine %ld / bare %ld; tank legs engine %d / bare %d (tanks at most "
        "%.4f apart)\n",
        frames, engineFlying, bareFlying, shotsApart, engineBegun, bareSide.pairsBegun, engineLegs,
        bareLegs, tanksApart);
    const long most = std::max(engineBegun, bareSide.pairsBegun);
    // Contact counts may differ by a tenth, or by 2 when there are few: with 45 pairs the tenth is
    // 4. Tank legs must match exactly and total more than 3, so at least one tank has gone beyond
    // its first request and the comparison covers real driving.
    const bool same = engineFlying == kShots && bareFlying == kShots && shotsApart < 0.01f &&
                      std::labs(engineBegun - bareSide.pairsBegun) <= std::max(2L, most / 10) &&
                      engineLegs == bareLegs && engineLegs > kTanks && tanksApart < 0.5f;
    if (!same) {
        std::printf("the engine's world and the bare one drifted apart: the ratio is not fair\n");
    }
    return same;
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    if (!tarn::bench::initializeInterleaved(argc, argv)) {
        return 1;
    }
    // 500 steps are 10 simulated seconds, enough for each projectile to cross the square more than
    // twice. The benchmarks run even when the worlds differ; the result is then marked and the
    // exit code is 1.
    const bool same = tarn::sameWorld(500);
    tarn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& t = reporter.micros;
    const auto engine = t.find("BM_WorldStepEngine");
    const auto bare = t.find("BM_WorldStepBare");
    // Either name can be absent, for instance when a filter selects one benchmark, and the ratio
    // needs a divisor above zero.
    if (engine != t.end() && bare != t.end() && bare->second > 0) {
        std::printf(
            "world step (physics + agents): engine %.1f us, bare Bullet+Detour %.1f us, "
            "ratio engine/bare %.2f%s\n",
            engine->second, bare->second, engine->second / bare->second,
            same ? "" : " (worlds differ)");
    }
    return same ? 0 : 1;
}
