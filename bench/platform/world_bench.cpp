// One physics step plus the agents' update of a raid-sized world, through the engine and in the
// bare libraries, side by side: terrain, walls, 16 static towers, 3 kinematic tanks driving over
// the navigation mesh, a kinematic player and 20 projectiles in flight.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Collider.h"
#include "platform/Engine.h"
#include "platform/NavAgent.h"
#include "platform/Navigation.h"
#include "platform/NavigationMesh.h"
#include "platform/Physics.h"
#include "platform/PhysicsWorld.h"
#include "platform/Rigidbody.h"
#include "platform/WorldComponents.h"

namespace tarn {
namespace {

constexpr float kStep = 0.02f;
constexpr float kSide = 160.0f;  // the city square, from 0 to kSide on x and z
constexpr int kTowers = 16;
constexpr int kTanks = 3;
constexpr int kShots = 20;
constexpr float kShotHeight = 30.0f;  // above everything, so that they stay in flight

Vec3 towerAt(int i) {
    return {30.0f + float(i % 4) * 30.0f, 2.0f, 30.0f + float(i / 4) * 30.0f};
}
Vec3 tankGoal(int tank, int leg) {
    return leg % 2 == 0 ? Vec3{15.0f + 20.0f * float(tank), 0, 15.0f}
                        : Vec3{140.0f - 20.0f * float(tank), 0, 145.0f};
}
Vec3 playerAt(long i) {
    const float a = float(i) * 0.01f;
    return {80.0f + 10.0f * std::cos(a), 1.0f, 10.0f + 5.0f * std::sin(a)};
}
Vec3 shotStart(int i) {
    return {5.0f, kShotHeight, 5.0f + float(i) * 7.0f};
}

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

struct Wall {
    Vec3 center;
    Vec3 half;
};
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
        if (object().position().x > kSide - 5) {
            object().setPosition(start);
        }
    }
};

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
    void physicsStep() override { object().setPosition(playerAt(++step)); }
};

struct EngineWorld {
    Engine engine;
    std::vector<Rigidbody*> shots;

    EngineWorld() {
        registerWorldComponents(engine.registry());
        installWorldSystems(engine);
        engine.setFrameSeconds(0.02);  // one physics step per frame
        Object& ground = engine.createObject("Terrain");
        ground.setTag("Terrains");
        auto& terrain = ground.addComponent<TerrainCollider>();
        terrain.size = {kSide, 1, kSide};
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
        engine.notifySceneStarted();
        if (!Navigation::of(engine).mesh().ready()) {
            std::fprintf(stderr, "%s\n", Navigation::of(engine).lastError().c_str());
        }
        for (int i = 0; i < kTanks; ++i) {
            Object& o = engine.createObject("EnemyTank");
            o.setTag("tower02");
            o.setPosition(tankGoal(i, 1) + Vec3{0, 0.6f, 0});
            o.addComponent<BoxCollider>().size = {1.5f, 1.2f, 2.5f};
            o.addComponent<Rigidbody>().isKinematic = true;
            auto& agent = o.addComponent<NavAgent>();
            agent.baseOffset = 0.6f;
            agent.speed = 3.0f + float(i);
            o.addComponent<Patrol>().tank = i;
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
            rb.useGravity = false;
            o.addComponent<Looper>().start = shotStart(i);
            shots.push_back(&rb);
        }
        engine.runFrames(2);
        for (Rigidbody* rb : shots) {
            rb->setVelocity({40, 0, 0});
        }
    }
};

void BM_WorldStepEngine(benchmark::State& state) {
    EngineWorld world;
    for (auto _ : state) {
        world.engine.runFrame();
    }
    benchmark::DoNotOptimize(world.engine.frameCount());
}
BENCHMARK(BM_WorldStepEngine)->Unit(benchmark::kMicrosecond);

// ---- bare Bullet and Detour -------------------------------------------------------------

struct BareWorld {
    PhysicsWorld physics;
    NavigationMesh mesh;
    std::unique_ptr<NavigationCrowd> crowd;
    std::vector<BodyId> tanks;
    std::vector<NavAgentId> agents;
    std::vector<int> legs;
    BodyId player = kNoBody;
    std::vector<BodyId> shots;
    long step = 0;

    BareWorld() {
        NavGeometry geometry;
        const auto heights = terrainHeights(32);
        TriangleMesh grid = TriangleMesh::grid({}, kSide / 32, 32, 32, heights);
        auto terrain = std::make_shared<TriangleMesh>(grid);
        BodyDesc ground;
        ground.shapes = {Shape::triangles(terrain)};
        physics.createBody(ground);
        geometry.addTriangles(grid);
        for (const Wall& w : kWalls) {
            BodyDesc d;
            d.position = w.center;
            d.shapes = {Shape::box(w.half)};
            physics.createBody(d);
            geometry.addObstacle({w.center, w.half, Quat::identity()});
        }
        for (int i = 0; i < kTowers; ++i) {
            BodyDesc d;
            d.position = towerAt(i);
            d.shapes = {Shape::box({1, 2, 1})};
            physics.createBody(d);
            geometry.addObstacle({towerAt(i), {1, 2, 1}, Quat::identity()});
        }
        std::string error;
        if (!mesh.build(geometry, NavMeshSettings{}, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        crowd = std::make_unique<NavigationCrowd>(mesh);
        for (int i = 0; i < kTanks; ++i) {
            BodyDesc d;
            d.type = BodyType::Kinematic;
            d.position = tankGoal(i, 1) + Vec3{0, 0.6f, 0};
            d.shapes = {Shape::box({0.75f, 0.6f, 1.25f})};
            tanks.push_back(physics.createBody(d));
            NavAgentParams p;
            p.speed = 3.0f + float(i);
            agents.push_back(crowd->addAgent(tankGoal(i, 1), p));
            legs.push_back(1);
            crowd->setDestination(agents.back(), tankGoal(i, ++legs.back()));
        }
        BodyDesc walker;
        walker.type = BodyType::Kinematic;
        walker.position = playerAt(0);
        walker.shapes = {Shape::capsule(0.5f, 2)};
        player = physics.createBody(walker);
        for (int i = 0; i < kShots; ++i) {
            BodyDesc d;
            d.type = BodyType::Dynamic;
            d.position = shotStart(i);
            d.shapes = {Shape::sphere(0.1f)};
            d.useGravity = false;
            shots.push_back(physics.createBody(d));
            physics.setVelocity(shots.back(), {40, 0, 0});
        }
    }

    void frame() {
        physics.setPose(player, playerAt(++step), Quat::identity());
        for (const BodyId shot : shots) {
            if (physics.position(shot).x > kSide - 5) {
                physics.setPose(shot, shotStart(int(shot - shots.front())), Quat::identity());
            }
        }
        physics.step(kStep);
        for (int i = 0; i < kTanks; ++i) {
            if (crowd->arrived(agents[std::size_t(i)])) {
                crowd->setDestination(agents[std::size_t(i)], tankGoal(i, ++legs[std::size_t(i)]));
            }
        }
        crowd->update(kStep);
        for (int i = 0; i < kTanks; ++i) {
            physics.setPose(tanks[std::size_t(i)],
                            crowd->position(agents[std::size_t(i)]) + Vec3{0, 0.6f, 0},
                            Quat::identity());
        }
    }
};

void BM_WorldStepBare(benchmark::State& state) {
    BareWorld world;
    for (auto _ : state) {
        world.frame();
    }
    benchmark::DoNotOptimize(world.step);
}
BENCHMARK(BM_WorldStepBare)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the engine's cost over the bare libraries'.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                perIteration[run.benchmark_name()] =
                    run.GetAdjustedRealTime();  // in the run's time unit
            }
        }
    }
};

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tarn::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.perIteration;
    const auto engine = t.find("BM_WorldStepEngine");
    const auto bare = t.find("BM_WorldStepBare");
    if (engine != t.end() && bare != t.end() && bare->second > 0) {
        std::printf("world step: engine %.1f us, bare Bullet+Detour %.1f us, ratio %.2f\n",
                    engine->second, bare->second, engine->second / bare->second);
    }
    benchmark::Shutdown();
    return 0;
}
