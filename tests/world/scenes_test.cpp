// The game's three 3D scenes as they ship: they load, their fixed points lie on the navigation
// mesh and reach each other, every tower a layout can hold stands on the ground inside the walls
// within reach, the walls stop the player, the z limits of the rules fall where the city's
// entrance is, the respawn point stands on a plaza that keeps tanks out of their kill range
// while the raider walks on and off it, and towers aim a turning gun from an upright body. Set up
// through the driver, as a scripted session would.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "app/Game.h"
#include "core/DataBase.h"
#include "core/Login.h"
#include "platform/navigation/NavAgent.h"
#include "platform/navigation/Navigation.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/MeshRenderer.h"
#include "platform/ui/ProjectileEffect.h"
#include "server/Wire.h"
#include "world/NavigationMange.h"
#include "world/OnByShoot.h"
#include "world/TowerAttack.h"

namespace tarn {
namespace {

using json = nlohmann::json;

constexpr float kTowerHalfHeight = 2.0f;  // towers are rebuilt at y 2.0 and stand on y 0
constexpr Vec3 kRespawnPoint{58.84f, 1.0f, 118.79f};
// On the ground in front of the respawn plaza, on the city side: where a raider put back on the
// plaza steps onto the tanks' ground.
constexpr Vec3 kBeforeThePlaza{58.84f, 0.0f, 111.0f};

bool stopsThePlayer(const std::string& tag) {
    return tag == "Terrains" || tag == "LeftCorner" || tag == "LeftWall";
}

std::string record(int id, float x, float z) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d:Tower01(Clone):%.1f:2.0:%.1f]", id, x, z);
    return buffer;
}

// Towers over the whole area the game server accepts in an uploaded layout (its seeded
// opponents lie inside it too), corners included.
std::string serverBoundsLayout() {
    std::string layout;
    int id = -500000;
    const float minX = float(server::kCityMinX), maxX = float(server::kCityMaxX);
    const float minZ = float(server::kCityMinZ), maxZ = float(server::kCityMaxZ);
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 7; ++j) {
            layout += record(id--, minX + (maxX - minX) * float(i) / 8.0f,
                             minZ + (maxZ - minZ) * float(j) / 7.0f);
        }
    }
    return layout;
}

int recordCount(const std::string& layout) {
    return int(std::count(layout.begin(), layout.end(), ']'));
}

class ScenesTest : public ::testing::Test {
  protected:
    ScenesTest() : engine(options()), driver(engine) {
        registerGame(engine);
        configureDriver(driver);
        DataBase& store = DataBase::GetInstance();
        store.meName = "Raider";
        store.meBlood = 5;
        store.meMoney = 1000;
        store.eyMoney = 0;
        store.eyBlood = 0;
        store.eyMoneyTemp = 0;
        store.eyTowerInfo.clear();
        store.meTowerInfo.clear();
        store.isPlayerDeath = false;
    }
    static EngineOptions options() {
        EngineOptions o;
        o.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
        o.preferencesFile = ::testing::TempDir() + "/scenes-test-prefs.json";
        o.settings.language = "English";
        o.settings.serverBase = "http://127.0.0.1:9";  // nothing listens: no exchange is wanted
        return o;
    }

    json run(const std::string& line) {
        const json reply = json::parse(driver.handle(line));
        EXPECT_EQ(reply["ok"], true) << line << " -> " << reply;
        return reply;
    }
    // Loads through the driver, then runs the frame that starts the scene.
    void load(const std::string& scene) {
        engine.log().takeLines();
        ASSERT_EQ(run("load " + scene)["scene"], scene);
        run("frames 1");
    }
    Object& object(const std::string& path) {
        Object* found = engine.findPath(path);
        EXPECT_NE(found, nullptr) << path;
        return found ? *found : engine.createObject("missing");
    }
    const NavigationMesh& mesh() { return Navigation::of(engine).mesh(); }
    // Whether the navigation mesh has a route from `from` to (within 0.3 of) `to`.
    bool reachable(Vec3 from, Vec3 to) {
        const auto path = mesh().findPath(from, to);
        if (path.empty()) {
            return false;
        }
        const Vec3 end = path.back();
        return std::hypot(end.x - to.x, end.z - to.z) < 0.3f;
    }
    bool onMesh(Vec3 point) {
        const auto nearest = mesh().nearestPoint(point);
        return nearest && std::hypot(nearest->x - point.x, nearest->z - point.z) < 0.3f;
    }

    // A tank of the scene's own template, started and then put on the mesh at the point nearest
    // `at`, standing there at the fastest speed a tank can draw.
    NavigationMange* tankAt(Vec3 at) {
        Object& tank =
            engine.instantiate(object("@EnemyTank"), {58.9f, 0.6f, 15.6f}, Quat::identity());
        engine.runFrame();
        auto* nav = tank.getComponent<NavigationMange>();
        EXPECT_TRUE(nav != nullptr && nav->navAgent);
        if (nav == nullptr || !nav->navAgent) {
            return nullptr;
        }
        NavAgent& agent = *nav->navAgent;
        EXPECT_TRUE(agent.warp(at));
        agent.stop();
        agent.speed = NavigationMange::kMaxSpeed;
        return nav;
    }
    // Where the raider's marker, which the tanks measure their kill range to, is when he stands
    // at `at`.
    Vec3 markerAt(Vec3 at) {
        return at + object("/Player/TargetCircle").position() - object("/Player").position();
    }

    Engine engine;
    Driver driver;
};

TEST_F(ScenesTest, TheThreeScenesLoadWithTheirTagsAndEveryShapeDrawn) {
    struct Case {
        const char* scene;
        std::vector<const char*> tags;  // objects the scripts look up by tag
    };
    const std::vector<const char*> world = {"Terrains", "LeftCorner", "LeftWall"};
    const Case cases[] = {
        {"PlayerIn", {"BloodIN", "GoldIn", "BulletCount"}},
        {"PlayerOut",
         {"BloodShow", "BulletCount", "GoldEarn", "playerSlider", "EnemySlider", "playerCircle",
          "Gold", "GoldExplane"}},
        {"PlayerTourist",
         {"BloodShow", "BulletCount", "GoldEarn", "playerSlider", "EnemySlider", "playerCircle",
          "Gold", "GoldExplane"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        DataBase::GetInstance().eyMoney = 700;  // a city with gold shows it
        load(c.scene);
        run("frames 30");
        for (const auto& line : engine.log().takeLines()) {
            EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
        }
        for (const char* tag : c.tags) {
            EXPECT_NE(engine.findWithTag(tag), nullptr) << tag;
        }
        for (const char* tag : world) {
            EXPECT_NE(engine.findWithTag(tag), nullptr) << tag;
        }
        for (const char* path : {"/Player", "/MainCamera", "@tarnMagic", "@Tower01"}) {
            EXPECT_NE(engine.findPath(path), nullptr) << path;
        }
        // Whatever a body can touch is something a player can see.
        for (const auto& root : engine.roots()) {
            std::vector<Object*> stack = {root.get()};
            while (!stack.empty()) {
                Object* o = stack.back();
                stack.pop_back();
                const auto* collider = o->getComponent<Collider>();
                if (collider && !collider->isTrigger) {
                    EXPECT_NE(o->getComponent<MeshRenderer>(), nullptr) << o->path();
                }
                for (const auto& child : o->children()) {
                    stack.push_back(child.get());
                }
            }
        }
        // A tower's second child is its red marker, off until a placement flashes it.
        Object& tower = object("@Tower01");
        EXPECT_EQ(tower.tag(), "tower");
        ASSERT_GE(tower.childCount(), 2u);
        EXPECT_FALSE(tower.child(1)->rendererEnabled());
        EXPECT_NE(tower.child(1)->getComponent<MeshRenderer>(), nullptr);
    }
    // Projectiles fly under physics and vanish at their first contact.
    for (const char* name :
         {"@PlayerBullet", "@PlayerBulletWeak", "@TowerBullet", "@HeavyTowerBullet"}) {
        Object& shot = object(name);
        EXPECT_NE(shot.getComponent<Rigidbody>(), nullptr) << name;
        EXPECT_NE(shot.getComponent<Collider>(), nullptr) << name;
        EXPECT_NE(shot.getComponent<ProjectileEffect>(), nullptr) << name;
        EXPECT_NE(shot.getComponent<MeshRenderer>(), nullptr) << name;
    }
    std::vector<std::string> tags;
    for (const char* name : {"@PlayerBullet", "@PlayerBulletWeak", "@TowerBullet",
                             "@HeavyTowerBullet", "@EnemyTank"}) {
        tags.push_back(object(name).tag());
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"Bullet", "BulletNot", "EnemyBullet", "EnemyBullet02",
                                              "tower02"}));
}

TEST_F(ScenesTest, FixedPointsLieOnTheMeshAndReachEachOther) {
    load("PlayerOut");
    ASSERT_TRUE(mesh().ready()) << Navigation::of(engine).lastError();
    struct Point {
        const char* path;
        Vec3 at;
    };
    const Point points[] = {
        {"/WaypointEast", {90, 0, 30.5f}},          {"/WaypointMiddle", {58.7f, 0, 30.5f}},
        {"/WaypointWest", {36, 0, 30.5f}},          {"/RallyPoint", {58.7f, 0, 30.5f}},
        {"/TankSupplyPoint", {58.9f, 0.6f, 15.6f}}, {"/Gold", object("/Gold").position()},
        {"/Player", object("/Player").position()},  {"before the respawn plaza", kBeforeThePlaza},
    };
    for (const auto& p : points) {
        if (p.path[0] == '/') {
            EXPECT_LT(Vec3::distance(object(p.path).position(), p.at), 1e-4f) << p.path;
        }
        EXPECT_TRUE(onMesh(p.at)) << p.path;
    }
    // The respawn point itself lies on a plaza cut out of the tanks' ground.
    EXPECT_LT(Vec3::distance(object("/RespawnPoint").position(), kRespawnPoint), 1e-4f);
    EXPECT_FALSE(onMesh(kRespawnPoint));
    for (const auto& from : points) {
        for (const auto& to : points) {
            EXPECT_TRUE(reachable(from.at, to.at)) << from.path << " -> " << to.path;
        }
    }
}

TEST_F(ScenesTest, EveryLayoutTowerStandsOnTheGroundInsideTheWallsWithinReach) {
    struct Case {
        const char* scene;
        std::string layout;
    };
    const Case cases[] = {
        {"PlayerTourist", Login::GuestTowerLayout()},
        {"PlayerOut", serverBoundsLayout()},
        {"PlayerIn", serverBoundsLayout()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        DataBase::GetInstance().eyTowerInfo = c.layout;
        DataBase::GetInstance().meTowerInfo = c.layout;
        load(c.scene);
        const auto towers = engine.findAllWithTag("tower");
        ASSERT_EQ(int(towers.size()), recordCount(c.layout));
        const Vec3 entrance = object("/Player").position();
        const auto* ground = object("/Ground").getComponent<TerrainCollider>();
        ASSERT_NE(ground, nullptr);
        for (const Object* tower : towers) {
            const Vec3 at = tower->position();
            SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.z));
            EXPECT_NEAR(at.y - kTowerHalfHeight, ground->sampleHeight(at), 1e-3f);
            // Nothing that stops a player (wall, corner, rock) shares the tower's room.
            for (const Collider* other : Physics::of(engine).overlapSphere(at, 1.8f)) {
                EXPECT_FALSE(stopsThePlayer(other->tag()) && other->object().name() != "Ground")
                    << other->object().name();
            }
            EXPECT_TRUE(reachable(entrance, {at.x, 0, at.z}));
        }
    }
}

TEST_F(ScenesTest, TheWallProbeStopsThePlayerJustShortOfWhatStopsHim) {
    struct Case {
        const char* scene;
        Vec3 start;
        float h, v;
    };
    // The raid's player faces into the city from its entrance: the stick's axes point the
    // other way in world terms, and so does the probe.
    const Case cases[] = {
        {"PlayerIn", {58.8f, 1, 40}, -1, 0},   {"PlayerIn", {58.8f, 1, 40}, 1, 0},
        {"PlayerIn", {30, 1, 60}, 0, -1},      {"PlayerIn", {58.8f, 1, 40}, 0, 1},
        {"PlayerOut", {30, 1, 60}, -1, 0},     {"PlayerOut", {30, 1, 60}, 1, 0},
        {"PlayerOut", {30, 1, 60}, 0, -1},     {"PlayerOut", {30, 1, 60}, 0, 1},
        {"PlayerOut", {58.84f, 1, 146}, 1, 0}, {"PlayerTourist", {58.84f, 1, 146}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " stick " + std::to_string(c.h) + " " +
                     std::to_string(c.v));
        load(c.scene);
        run("place /Player " + std::to_string(c.start.x) + " " + std::to_string(c.start.y) + " " +
            std::to_string(c.start.z));
        const bool raid = std::string(c.scene) != "PlayerIn";
        const Vec3 way = raid ? Vec3{-c.h, 0, -c.v} : Vec3{c.h, 0, c.v};
        const Vec3 probe = object("/Player/ProbePoint").position();
        const auto blocker = Physics::of(engine).raycast(probe, way);
        ASSERT_TRUE(blocker.has_value());
        EXPECT_TRUE(stopsThePlayer(blocker->tag())) << blocker->object->name();
        run("stick " + std::to_string(c.h) + " " + std::to_string(c.v));
        Vec3 last = object("/Player").position();
        for (int i = 0; i < 60; ++i) {
            run("frames 60");
            const Vec3 now = object("/Player").position();
            if (Vec3::distance(now, last) < 1e-4f) {
                break;
            }
            last = now;
        }
        run("stick 0 0");
        const float left = Vec3::dot(blocker->point - object("/Player/ProbePoint").position(), way);
        // The last step is at most 10 units a second times 0.02 s.
        EXPECT_LT(left, 3.0f) << blocker->object->name();
        EXPECT_GE(left, 3.0f - 0.2f) << blocker->object->name();
    }
}

TEST_F(ScenesTest, TheRulesLimitsFallAtTheCitysEntrance) {
    load("PlayerOut");
    Physics& physics = Physics::of(engine);
    auto firstStop = [&](Vec3 from, Vec3 way) {
        const auto hit = physics.raycast(from, way);
        EXPECT_TRUE(hit && stopsThePlayer(hit->tag()));
        return hit ? hit->point : from;
    };
    // The city wall toward the entrance, beside the gate, and the end of the entrance court
    // beyond the gate.
    const float cityEdge = firstStop({30, 1.5f, 100}, {0, 0, 1}).z;
    const float courtEnd = firstStop({55, 1.5f, 100}, {0, 0, 1}).z;
    const float start = object("/Player").position().z;
    const float respawn = object("/RespawnPoint").position().z;

    // Towers are placed up to z 98: one at the limit stands clear of the city wall.
    EXPECT_LT(98.0f + 1.2f, cityEdge);
    EXPECT_LT(float(server::kCityMaxZ) + 1.2f, cityEdge);
    // Tanks chase only below z 130: they stay inside the walls and do not follow the raider
    // out through the gate.
    EXPECT_LT(cityEdge, 130.0f);
    EXPECT_LT(respawn, 130.0f) << "a raider put back at the respawn point is chased again";
    // Towers fire only up to z 140: the entrance court has ground beyond it, where the raid
    // starts and the raider is safe.
    EXPECT_LT(140.0f + 3.0f, courtEnd);
    EXPECT_GT(start, 140.0f);
    EXPECT_LT(start, courtEnd - 3.0f);

    // The gold lies deepest in the city, behind the tanks' depot and every guest tower; the
    // way to it leads through its zone.
    const Vec3 gold = object("/Gold").position();
    const Vec3 depot = object("/TankSupplyPoint").position();
    EXPECT_LT(gold.z, depot.z);
    DataBase::GetInstance().eyTowerInfo = Login::GuestTowerLayout();
    load("PlayerTourist");
    const auto towers = engine.findAllWithTag("tower");
    ASSERT_EQ(int(towers.size()), recordCount(Login::GuestTowerLayout()));
    for (const Object* tower : towers) {
        EXPECT_LT(depot.z, tower->position().z);
    }
    const Object& zone = object("/GoldZone");
    ASSERT_EQ(zone.tag(), "GoldExplane");
    const auto* box = zone.getComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    auto inZone = [&](Vec3 p) {
        const Vec3 local = zone.inverseTransformPoint(p);
        return std::fabs(local.x) < box->size.x / 2 && std::fabs(local.z) < box->size.z / 2;
    };
    const auto path = mesh().findPath(kBeforeThePlaza, gold);
    ASSERT_GE(path.size(), 2u);
    bool enteredZone = false;
    bool touchedGold = false;
    for (std::size_t i = 1; i < path.size() && !touchedGold; ++i) {
        const float length = Vec3::distance(path[i - 1], path[i]);
        for (float s = 0; s <= length; s += 0.1f) {
            const Vec3 p = path[i - 1] + (path[i] - path[i - 1]) * (s / length);
            enteredZone = enteredZone || inZone(p);
            // The raider's body (radius 0.5) meets the gold's box.
            if (std::fabs(p.x - gold.x) < 1.7f && std::fabs(p.z - gold.z) < 1.7f) {
                touchedGold = true;
                EXPECT_TRUE(enteredZone) << "the gold is reached before its zone";
                break;
            }
        }
    }
    EXPECT_TRUE(touchedGold);
}

TEST_F(ScenesTest, TowerShotsStrikeTheRaiderTheyAreAimedAt) {
    // A shot aimed within its scatter of 1.5 units strikes the raider's body (radius 0.5, the
    // shot's 0.2) when its aim is off by less than 0.7 across its flight: about half the shots of
    // a tower straight ahead, nearly all of one beside him, whose scatter lies along the flight.
    // Shots too fast for the raider's body pass through it instead.
    struct Case {
        const char* tower;
        double least;
    };
    const Case cases[] = {
        {"60.0:2.0:100.0", 0.35},
        {"80.0:2.0:70.0", 0.85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tower);
        DataBase::GetInstance().eyTowerInfo = std::string("-1:Tower01(Clone):") + c.tower + "]";
        DataBase::GetInstance().meBlood = 100;
        load("PlayerOut");
        run("place /Player 60 1 70");
        std::int32_t seen = engine.roots().back()->instanceId();
        int shots = 0;
        int hits = 0;
        for (int frame = 0; frame < 60 * 30; ++frame) {
            OnByShoot::xtFull = 1.0f;
            engine.runFrame();
            hits += int(std::lround((1.0f - OnByShoot::xtFull) / 0.3f));
            for (const auto& root : engine.roots()) {
                if (root->instanceId() > seen && root->tag() == "EnemyBullet") {
                    ++shots;
                }
            }
            seen = engine.roots().back()->instanceId();
        }
        ASSERT_GT(shots, 100);
        EXPECT_GE(double(hits) / shots, c.least) << hits << " hits of " << shots << " shots";
        EXPECT_LE(hits, shots);
    }
    OnByShoot::xtFull = 1.0f;
}

// A raider put back at the respawn point stands on a plaza the tanks cannot drive onto: a tank
// that had followed him there would kill him again on every frame, until his blood was gone.
TEST_F(ScenesTest, TanksSentToTheRespawnPointStopShortOfTheirKillRange) {
    struct Case {
        const char* what;
        Vec3 from;
        Vec3 to;
        bool drivesUp;  // the destination lies close enough to the tanks' ground to drive to it
    };
    const Case cases[] = {
        {"the point, from the city", {58.84f, 0, 95}, kRespawnPoint, false},
        {"the point, from beside the gate", {46, 0, 125}, kRespawnPoint, false},
        {"2.5 units off it, city side", {58.84f, 0, 95}, kRespawnPoint + Vec3{0, -1, -2.5f}, false},
        {"2.5 units off it, west", {35, 0, 118.79f}, kRespawnPoint + Vec3{-2.5f, -1, 0}, false},
        {"the plaza's city side", {58.84f, 0, 95}, kRespawnPoint + Vec3{0, -1, -4.5f}, true},
        {"the plaza's west side", {35, 0, 118.79f}, kRespawnPoint + Vec3{-4.5f, -1, 0}, true},
        {"the plaza's east side", {85, 0, 118.79f}, kRespawnPoint + Vec3{4.5f, -1, 0}, true},
        {"the plaza's gate side", {58.84f, 0, 136}, kRespawnPoint + Vec3{0, -1, 4.5f}, true},
        {"a corner of the plaza", {40, 0, 100}, kRespawnPoint + Vec3{-4, -1, -4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load("PlayerOut");
        // Out of the tanks' way and beyond the z where they chase.
        run("place /Player 120 1 150");
        const Vec3 marker = markerAt(kRespawnPoint);
        NavigationMange* tank = tankAt(c.from);
        ASSERT_NE(tank, nullptr);
        tank->navAgent->setDestination(c.to);
        float closest = Vec3::distance(tank->object().position(), marker);
        for (int frame = 0; frame < 60 * 20; ++frame) {
            engine.runFrame();
            closest = std::min(closest, Vec3::distance(tank->object().position(), marker));
        }
        EXPECT_GE(closest, NavigationMange::kKillDistance);
        if (c.drivesUp) {
            EXPECT_LT(Vec3::distance(tank->object().position(), marker), 7.0f);
        }
        EXPECT_FALSE(DataBase::GetInstance().isPlayerDeath);
    }
}

TEST_F(ScenesTest, ARespawnedRaiderIsNotKilledAgainByTanksWaitingBesideThePlaza) {
    load("PlayerOut");
    DataBase& store = DataBase::GetInstance();
    store.meBlood = 5;
    const Vec3 marker = markerAt(kRespawnPoint);
    // An earlier death has had them rally once already, so they stay where they are and chase.
    std::vector<NavigationMange*> tanks;
    for (const Vec3 side : {Vec3{0, -1, -4}, Vec3{-4, -1, 0}, Vec3{4, -1, 0}, Vec3{0, -1, 4}}) {
        NavigationMange* tank = tankAt(kRespawnPoint + side);
        ASSERT_NE(tank, nullptr);
        tank->isMSeting = true;
        tanks.push_back(tank);
    }
    // Killed out in the city, he is put back on the plaza.
    run("place /Player 30 1 60");
    store.isPlayerDeath = true;
    float closest = std::numeric_limits<float>::infinity();
    for (int frame = 0; frame < 120; ++frame) {
        engine.runFrame();
        for (const NavigationMange* tank : tanks) {
            closest = std::min(closest, Vec3::distance(tank->object().position(), marker));
        }
    }
    EXPECT_FALSE(store.isPlayerDeath);
    EXPECT_EQ(store.meBlood, 4);
    EXPECT_EQ(store.intBlood, 1);
    EXPECT_LT(Vec3::distance(object("/Player").position(), kRespawnPoint), 1e-4f);
    EXPECT_GE(closest, NavigationMange::kKillDistance);
    for (const NavigationMange* tank : tanks) {
        EXPECT_LT(Vec3::distance(tank->object().position(), marker), 7.0f) << "it drove away";
    }
}

TEST_F(ScenesTest, TheRaiderWalksOffTheRespawnPlazaAndBackEveryWay) {
    struct Case {
        const char* way;
        float h, v;  // the raid's stick; its world direction is (-h, 0, -v)
    };
    const Case cases[] = {
        {"into the city", 0, 1}, {"out through the gate", 0, -1}, {"west", 1, 0}, {"east", -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        load("PlayerOut");
        run("place /Player " + std::to_string(kRespawnPoint.x) + " 1 " +
            std::to_string(kRespawnPoint.z));
        const Vec3 way{-c.h, 0, -c.v};
        run("stick " + std::to_string(c.h) + " " + std::to_string(c.v));
        run("frames 90");
        const float out = Vec3::dot(object("/Player").position() - kRespawnPoint, way);
        // A second and a half at 6 units a second takes him well off the plaza.
        EXPECT_GT(out, 8.0f);
        run("stick " + std::to_string(-c.h) + " " + std::to_string(-c.v));
        run("frames 90");
        run("stick 0 0");
        EXPECT_LT(Vec3::distance(object("/Player").position(), kRespawnPoint), 0.5f);
    }
}

// What a tower aims with: the object that carries its TowerAttack, the tower or a part of it.
Object* aimingPart(Object& tower) {
    std::vector<Object*> stack = {&tower};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        if (o->getComponent<TowerAttack>() != nullptr) {
            return o;
        }
        for (const auto& child : o->children()) {
            stack.push_back(child.get());
        }
    }
    return nullptr;
}

TEST_F(ScenesTest, TowersAimTheirGunAtTheRaiderAndStandUpright) {
    struct Case {
        const char* what;
        Vec3 raider;
    };
    // Around a tower at (60, 2, 60), on every side and across its corners, where the gun points
    // over an edge of the body it does not turn with.
    const Case cases[] = {
        {"ahead", {60, 1, 75}},           {"behind", {60, 1, 45}},
        {"across a corner", {70, 1, 70}}, {"across the far corner", {50, 1, 50}},
        {"to the side", {45, 1, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::GetInstance().eyTowerInfo = "-1:Tower01(Clone):60.0:2.0:60.0]";
        DataBase::GetInstance().meBlood = 100;
        load("PlayerOut");
        run("place /Player " + std::to_string(c.raider.x) + " 1 " + std::to_string(c.raider.z));
        Object* tower = engine.findWithTag("tower");
        ASSERT_NE(tower, nullptr);
        Object* gun = aimingPart(*tower);
        ASSERT_NE(gun, nullptr);
        int hits = 0;
        for (int frame = 0; frame < 60 * 5; ++frame) {
            OnByShoot::xtFull = 1.0f;
            engine.runFrame();
            hits += OnByShoot::xtFull < 1.0f ? 1 : 0;
        }
        // Shots leave the muzzle clear of the tower's own body and strike him.
        EXPECT_GT(hits, 3);
        const Vec3 up = tower->rotation() * Vec3::up();
        EXPECT_GT(up.y, 0.99999f) << "the tower leans towards him";
        const Vec3 toRaider = markerAt(c.raider) - gun->position();
        EXPECT_GT(Vec3::dot(gun->forward(), toRaider.normalized()), 0.9999f);
    }
    OnByShoot::xtFull = 1.0f;
}

// A tower's line of sight starts where its gun turns. Started high above the body, it would pass
// over a tank or a tower standing close in front, and the tower would fire through them.
TEST_F(ScenesTest, ATankOrTowerCloseInFrontOfATowerHoldsItsFire) {
    // The raider stands in the court beyond the gate, out of the tanks' chase, seen through the
    // gate by a tower 37 units away; something stands 4 units in front of that tower.
    const Vec3 tower{59, 2, 96};
    const Vec3 raider{59, 1, 133};
    struct Case {
        const char* what;
        std::string layout;
        bool tank;
        bool fires;
    };
    const std::string firing = "-1:Tower01(Clone):59.0:2.0:96.0]";
    const Case cases[] = {
        {"nothing in the way", firing, false, true},
        {"a tank", firing, true, false},
        {"another tower", firing + "-2:Tower01(Clone):59.0:2.0:100.0]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::GetInstance().eyTowerInfo = c.layout;
        DataBase::GetInstance().meBlood = 100;
        load("PlayerOut");
        run("place /Player " + std::to_string(raider.x) + " 1 " + std::to_string(raider.z));
        if (c.tank) {
            ASSERT_NE(tankAt({tower.x, 0, tower.z + 4}), nullptr);
        }
        std::int32_t seen = engine.roots().back()->instanceId();
        int shots = 0;
        for (int frame = 0; frame < 60 * 5; ++frame) {
            engine.runFrame();
            for (const auto& root : engine.roots()) {
                if (root->instanceId() > seen && root->tag() == "EnemyBullet" &&
                    Vec3::distance(root->position(), tower) < 4.0f) {
                    ++shots;
                }
            }
            seen = engine.roots().back()->instanceId();
        }
        if (c.fires) {
            EXPECT_GT(shots, 5);
        } else {
            EXPECT_EQ(shots, 0);
        }
    }
    OnByShoot::xtFull = 1.0f;
}

}  // namespace
}  // namespace tarn
