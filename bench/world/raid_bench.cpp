// One frame of a raid, through the engine and in the bare libraries, side by side: "PlayerOut"
// built from the guest's 16-tower layout, three tanks chasing the raider, the raider firing with
// the fire button held and the towers firing back. The engine side runs the real scene with every
// script of the game; the bare side does the same steps, casts and agent updates straight against
// Bullet and Detour, as a game without the engine would.

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/Game.h"
#include "bench/support/RatioReporter.h"
#include "core/DataBase.h"
#include "core/Login.h"
#include "platform/navigation/NavAgent.h"
#include "platform/navigation/Navigation.h"
#include "platform/navigation/NavigationMesh.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Joystick.h"
#include "world/ButtonEvent.h"
#include "world/RayCircleOut.h"

// Every allocation of the process, to show what a frame allocates.
namespace {
// Constant-initialised, so allocations made by other static initialisers before main are counted
// too. The count only grows; engineCounts takes the difference of two loads around a frame.
// Relaxed ordering is enough because no other data is published through it.
std::atomic<long> gAllocations{0};
}  // namespace

// Replacing the global operator new pairs it with free(); the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation here, while operator
    // new must return a non-null pointer even for size 0. One byte is requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may choose the sized form of delete, so it has to be replaced along with the plain
// one for memory from malloc to go back to free in both cases.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace tarn {
namespace {

constexpr float kStep = 0.02f;  // one physics step a frame on both sides
// Where the raider holds his ground: within 50 units of all three waypoints (so every tank
// chases him) and of fifteen of the sixteen towers, his line of fire clear of the towers.
constexpr Vec3 kHold{60, 1, 70};
constexpr int kWarmUpFrames = 1500;  // 30 s: the tanks have reached their waypoints and chase

// The scene's numbers, as the scripts and the scene data have them.
constexpr Vec3 kProbeOffset{0, 0.5f, 0};
constexpr Vec3 kMuzzleOffset{-0.35f, 0.5f, -1.0f};  // the raider faces -z
constexpr Vec3 kMarkerOffset{0, 0.2f, 0};
constexpr Vec3 kTowerMuzzle{0, 1, 2.4f};  // on the turret, which turns about the tower centre
constexpr Vec3 kSupplyPoint{58.9f, 0.6f, 15.6f};
constexpr Vec3 kRespawnPoint{58.84f, 1.0f, 118.79f};
constexpr Vec3 kRallyPoint{58.7f, 0, 30.5f};
const Vec3 kWaypoints[3] = {{90, 0, 30.5f}, {58.7f, 0, 30.5f}, {36, 0, 30.5f}};
constexpr float kRange = 48.0f;
constexpr float kShotInterval = 0.4f;
constexpr float kRaiderForce = 2000.0f;
constexpr float kTowerForce = 4000.0f;
constexpr float kTowerRange = 50.0f;
// Longer than kTowerRange, so the probe of a tower that may fire reaches at least 5 units beyond
// the raider's marker and cannot end short of him.
constexpr float kTowerProbe = 55.0f;
constexpr float kChaseDistance = 50.01f;
constexpr float kKillDistance = 3.0f;
constexpr float kSendBack = 6.0f;
constexpr float kProjectileLifetime = 3.0f;
constexpr float kTankBaseOffset = 0.6f;
constexpr float kTankTurnSpeed = 120.0f;
// A positive contact distance in Bullet is a gap. A new pair counts as touching once its deepest
// point is no further apart than this.
constexpr float kEnterDistance = 0.01f;
constexpr int kMaxCrowdAgents = 128;
// Half extents of the box in which Detour looks for the nearest polygon: 2 units either way in x
// and z, 4 in y.
const float kPolyReach[3] = {2, 4, 2};

// The store is one object for the whole process, so each EngineRaid starts by putting it back to
// the same state. A second EngineRaid built while one is running would reset the store under the
// first. The blood and the enemy's money match what BareRaid starts with.
void setUpStore() {
    DataBase& store = DataBase::GetInstance();
    store.meName = "Raider";
    store.meBlood = 1'000'000'000;
    store.meMoney = 1000;
    store.eyMoney = 2'000'000'000;  // tanks for the whole run
    store.eyBlood = 0;
    store.eyMoneyTemp = store.eyMoney;
    store.eyTowerInfo = Login::GuestTowerLayout();
    store.intTower2 = 0;
    store.isPlayerDeath = false;
    ButtonEvent::intDown = 0;
}

// ---- through the engine -----------------------------------------------------------------

// The benchmark's hand on the raid, before the towers and tanks take their turn: the raider
// holds his ground (also after a respawn), an empty magazine is full again at once, and a tank
// that has nearly caught him is sent back to the depot, so that the chase goes on for ever.
class RaidHarness : public Component {
  public:
    // Set by EngineRaid right after the component is added. When it is null, the magazine is left
    // alone.
    RayCircleOut* gun = nullptr;
    void frame() override {
        if (Vec3::distance(object().position(), kHold) > 1e-3f) {
            object().setPosition(kHold);
        }
        if (gun && gun->intBullet == 0) {
            gun->intBullet = 8;
        }
        // Tanks come and go only through the supply and their destruction: look for them
        // again only then.
        const std::int32_t inPlay = DataBase::GetInstance().intNum;
        // The count alone misses one tank lost and another supplied between two looks, since it
        // ends up unchanged. The empty handle left by the lost tank gives that case away.
        bool lost = false;
        for (const Ref<NavAgent>& tank : tanks_) {
            lost = lost || !tank;
        }
        if (inPlay != seenInPlay_ || lost) {
            seenInPlay_ = inPlay;
            tanks_.clear();
            for (const auto& root : engine().roots()) {
                if (root->tag() == "tower02" && !root->isDestroyed()) {
                    tanks_.emplace_back(root->getComponent<NavAgent>());
                }
            }
        }
        for (const Ref<NavAgent>& tank : tanks_) {
            // kSendBack is twice kKillDistance, so a tank is returned well before it is near
            // enough to end the chase.
            if (tank &&
                Vec3::distance(tank->object().position(), kHold + kMarkerOffset) < kSendBack) {
                tank->warp(kSupplyPoint);
            }
        }
    }

  private:
    std::vector<Ref<NavAgent>> tanks_;
    // Differs from any real count, so the first frame searches the roots for tanks.
    std::int32_t seenInPlay_ = -1;
};

struct EngineRaid {
    Engine engine;
    Object* raider = nullptr;

    // Static because it is called in the constructor's initialiser list, before the engine member
    // exists. The preferences go to the temporary directory, which leaves a player's own settings
    // untouched.
    static EngineOptions options() {
        EngineOptions o;
        o.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
        o.preferencesFile = std::filesystem::temp_directory_path() / "tarn-raid-bench-prefs.json";
        o.settings.language = "English";
        o.settings.serverBase = "http://127.0.0.1:9";
        return o;
    }

    // With play false the scene is loaded and run for a single frame, which is all city() needs to
    // copy it. Otherwise the fire button is pressed and the raid is warmed up before the
    // constructor returns, so callers start with a raid in full swing.
    explicit EngineRaid(bool play = true) : engine(options()) {
        registerGame(engine);
        setUpStore();
        // Each engine frame then advances by the same 0.02 s as BareRaid::frame, and equal frame
        // counts mean equal raid time.
        engine.setFrameSeconds(kStep);
        if (!engine.scenes().loadNow("PlayerOut")) {
            for (const auto& line : engine.log().takeLines()) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            std::exit(1);
        }
        raider = engine.findPath("/Player");
        raider->setPosition(kHold);
        raider->addComponent<RaidHarness>().gun = raider->getComponent<RayCircleOut>();
        engine.runFrame();
        if (!play) {
            return;
        }
        // Held as a player holds it.
        engine.findPath("/RaidHud/FireButton")->getComponent<PointerTrigger>()->pointerDown();
        for (int i = 0; i < kWarmUpFrames; ++i) {
            frame();
        }
    }

    void frame() {
        engine.runFrame();
        // Headless audio keeps the names it played for the driver; the benchmark reads them now
        // and then, as a driver would.
        if (engine.frameCount() % 256 == 0) {
            engine.audio().takePlayed();
        }
    }
};

// Loading and warm-up happen in the constructor, outside the timed loop. Each call of the function
// gets a raid of its own, so no repetition inherits the state of another.
void BM_RaidFrameEngine(benchmark::State& state) {
    EngineRaid raid;
    for (auto _ : state) {
        raid.frame();
    }
    benchmark::DoNotOptimize(raid.engine.frameCount());
}
BENCHMARK(BM_RaidFrameEngine)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(6);

// The city as the engine loaded it: its colliders in world space and what feeds its navigation
// mesh, read once from a scene that is then unloaded.
struct Solid {
    // Already scaled by the object's lossy scale, so the bare side applies no scale of its own.
    Shape shape;
    // The collider's centre in world space, which differs from the object's origin when the
    // collider has an offset.
    Vec3 at;
    Quat rotation;
    std::shared_ptr<TriangleMesh> triangles;  // ground, in world space
    bool trigger = false;
    bool tower = false;
};

// A projectile template's physics.
struct Projectile {
    float mass = 1;
    float radius = 0.1f;
};

// Bullet's mesh shapes read vertices and indices straight from the solids' triangle meshes, so a
// City has to outlive every BareRaid built from it.
struct City {
    std::vector<Solid> solids;
    NavGeometry geometry;
    Projectile shot, weakShot, towerShot;
};

// A template or component that is not found leaves the defaults in place: mass 1 and radius 0.1.
Projectile projectileOf(const Engine& engine, const char* path) {
    Projectile p;
    if (const Object* o = engine.findPath(path)) {
        if (const auto* body = o->getComponent<Rigidbody>()) {
            p.mass = body->mass;
        }
        if (const auto* sphere = o->getComponent<SphereCollider>()) {
            p.radius = sphere->radius;
        }
    }
    return p;
}

// Returning early drops the whole subtree, not just the object. The raider, tanks and projectiles
// are left out because BareRaid creates its own; inactive objects are left out because they take
// no part in the scene.
void copyScenery(const Object& o, City& city) {
    const std::string& tag = o.tag();
    if (!o.activeInHierarchy() || o.name() == "Player" || tag == "tower02" || tag == "Bullet" ||
        tag == "BulletNot" || tag == "EnemyBullet") {
        return;
    }
    for (const auto& component : o.components()) {
        const auto* collider = dynamic_cast<const Collider*>(component.get());
        if (!collider || !collider->enabled()) {
            continue;
        }
        // Feeding the navigation mesh and becoming a solid are separate matters: a collider marked
        // neither way still ends up in the list of solids.
        if (collider->navigation == "walkable") {
            city.geometry.addTriangles(collider->worldTriangles());
        } else if (collider->navigation == "obstacle") {
            city.geometry.addObstacle(collider->worldBox());
        }
        Solid solid;
        solid.shape = collider->shape(o.lossyScale());
        solid.at = o.transformPoint(collider->center);
        solid.rotation = o.rotation();
        solid.trigger = collider->isTrigger;
        solid.tower = tag == "tower";
        // These vertices are world-space already, so addScenery ignores the position and rotation
        // stored above for this kind of shape.
        if (solid.shape.kind == Shape::Kind::Mesh) {
            solid.triangles = std::make_shared<TriangleMesh>(collider->worldTriangles());
        }
        city.solids.push_back(std::move(solid));
    }
    for (const auto& child : o.children()) {
        copyScenery(*child, city);
    }
}

// Loaded by the first call and never freed, so the reference stays valid until the process ends.
// The engine raid used for copying is destroyed before the lambda returns. It also resets the
// shared store, so the first call must not come while another EngineRaid is alive.
const City& city() {
    static const City* loaded = [] {
        auto* c = new City();
        EngineRaid raid(false);
        for (const auto& root : raid.engine.roots()) {
            copyScenery(*root, *c);
        }
        c->shot = projectileOf(raid.engine, "@PlayerBullet");
        c->weakShot = projectileOf(raid.engine, "@PlayerBulletWeak");
        c->towerShot = projectileOf(raid.engine, "@TowerBullet");
        return c;
    }();
    return *loaded;
}

// ---- bare Bullet and Detour -------------------------------------------------------------
//
// The same raid written straight against the libraries. The static geometry and the navigation
// mesh are taken from the scene as the engine loaded it (setup, not timed), so that both sides
// stand in the very same city; from then on nothing of the engine is used.

btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
// Degrees about the y axis, 0 along +z: the direction (1, 0) gives 90 and (0, -1) gives 180.
float yawOf(float x, float z) {
    return std::atan2(x, z) * kRadToDeg;
}

enum class Kind { Scenery, Tower, Tank, Raider, Shot, WeakShot, TowerShot };

bool isShot(Kind k) {
    return k == Kind::Shot || k == Kind::WeakShot || k == Kind::TowerShot;
}

// The body is owned through a raw pointer and deleted by removeBody or ~BareRaid. The motion state
// must outlive it because the body points to it. Slots are reused, so an index is only meaningful
// while alive is true.
struct Entity {
    Kind kind = Kind::Scenery;
    btRigidBody* body = nullptr;
    std::unique_ptr<btMotionState> motion;
    bool alive = false;
    // Towers and tanks.
    float health = 1;
    float lastShot = 0;
    Vec3 position;
    // Tanks.
    int agent = -1;
    bool rallied = false;
    float yaw = 0;
    bool hasDestination = false;
    bool arrived = false;
    // The point on the navigation mesh that was actually requested, not the raw target;
    // remaining() measures to it.
    float destination[3] = {0, 0, 0};
    // Projectiles.
    float born = 0;
    // Set once the projectile is on the ended list, so that several contacts, or a contact and its
    // lifetime running out, cannot get it removed twice.
    bool hit = false;
};

struct BarePair {
    int a;
    int b;
};

struct CrowdDeleter {
    void operator()(dtCrowd* crowd) const { dtFreeCrowd(crowd); }
};

// Closest solid hit, skipping triggers and, for a tower's probe, the tower itself.
struct ClosestSolid : btCollisionWorld::ClosestRayResultCallback {
    const btCollisionObject* ignore = nullptr;
    ClosestSolid(const btVector3& from, const btVector3& to, const btCollisionObject* self)
        : ClosestRayResultCallback(from, to), ignore(self) {}
    // Rejecting here keeps a trigger from becoming the closest hit and hiding the solid behind it.
    // Triggers are recognised by the no-contact-response flag that addScenery sets.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == ignore || !o->hasContactResponse()) {
            return false;
        }
        return ClosestRayResultCallback::needsCollision(proxy);
    }
};

struct Counts {
    long towerShots = 0;
    long raiderShots = 0;
    long shotsEnded = 0;
    long tanksSupplied = 0;
    long tanksDestroyed = 0;
    long refills = 0;
    long deaths = 0;
};

// Members are destroyed in reverse order, so the world goes before the solver, broadphase,
// dispatcher and configuration it points to. The shapes go before the world, which works only
// because the destructor has by then removed every body.
struct BareRaid {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};

    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
    btCollisionShape* shotShape = nullptr;
    btCollisionShape* weakShotShape = nullptr;
    btCollisionShape* towerShotShape = nullptr;
    btCollisionShape* tankShape = nullptr;
    float shotMass = 1, weakShotMass = 1, towerShotMass = 1;

    std::vector<Entity> entities;  // a body's user index is its place here
    std::vector<int> freeSlots;
    std::vector<int> towers;
    std::vector<int> tanks;
    std::vector<int> shots;
    int raider = -1;

    NavigationMesh mesh;
    // Declared after the mesh so that it is destroyed first, since the crowd points into the
    // Detour mesh held there.
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd;

    // A fixed seed gives every BareRaid the same sequence of tank speeds, firing intervals and
    // scatter. Adding or moving a draw changes all later ones.
    std::mt19937 random{12345};
    float time = 0;
    float health = 1;
    long blood = 1'000'000'000;
    long money = 2'000'000'000;
    int tanksInPlay = 0;
    int waypointTurn = 0;
    bool dead = false;
    float lastRaiderShot = 0;
    // Distance to the last thing hit by the aiming ray that was not a projectile. It decides
    // between a strong and a weak shot.
    float tempDistance = 0;
    Counts counts;

    // Sorted keys of the pairs touching after the last step. The second vector is where the next
    // set is built; swapping the two keeps their capacity from frame to frame.
    std::vector<std::uint64_t> touching;
    std::vector<std::uint64_t> touchingNext;
    std::vector<BarePair> begun;
    std::vector<int> ended;

    explicit BareRaid(const City& city) {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Up to 1024 slots, creating an entity moves none of the others. Beyond that, a reference
        // taken before addBody or fire may dangle afterwards.
        entities.reserve(1024);
        for (const Solid& solid : city.solids) {
            addScenery(solid);
        }
        shotShape = own(std::make_unique<btSphereShape>(city.shot.radius));
        weakShotShape = own(std::make_unique<btSphereShape>(city.weakShot.radius));
        towerShotShape = own(std::make_unique<btSphereShape>(city.towerShot.radius));
        shotMass = city.shot.mass;
        weakShotMass = city.weakShot.mass;
        towerShotMass = city.towerShot.mass;
        auto tank = std::make_unique<btCompoundShape>();
        // The compound does not own its children, so both boxes are kept by own(). The lower box
        // has its top at 0.6 and the upper one its bottom at 1.05 - 0.45 = 0.6, so they meet
        // exactly.
        tank->addChildShape(btTransform::getIdentity(),
                            own(std::make_unique<btBoxShape>(btVector3(1.2f, 0.6f, 1.6f))));
        tank->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 1.05f, 0)),
                            own(std::make_unique<btBoxShape>(btVector3(0.7f, 0.45f, 0.8f))));
        tankShape = own(std::move(tank));
        // Bullet's capsule height leaves out the caps: 1.0 plus two radii of 0.5 makes 2 units.
        // With its centre at y = 1, the capsule stands on y = 0.
        raider = addBody(Kind::Raider, own(std::make_unique<btCapsuleShape>(0.5f, 1.0f)), 0, kHold,
                         true);
        std::string error;
        if (!mesh.build(city.geometry, NavMeshSettings{}, error)) {
            std::fprintf(stderr, "bare raid: %s\n", error.c_str());
            std::exit(1);
        }
        crowd.reset(dtAllocCrowd());
        // The 2.0 is the largest agent radius, from which Detour derives the crowd's own search
        // extents. Sharing the mesh's filter makes the crowd's queries follow the same area rules.
        crowd->init(kMaxCrowdAgents, 2.0f, mesh.detourMesh());
        *crowd->getEditableFilter(0) = mesh.filter();
        for (int i = 0; i < kWarmUpFrames; ++i) {
            frame();
        }
        // Only what happens after the warm-up is compared; engineCounts also starts on a raid that
        // has finished its own.
        counts = {};
    }

    // Bodies must leave the world while it, their shapes and their motion states still exist, and
    // all of those are destroyed only after this body has run. Free slots hold a null body and are
    // skipped.
    ~BareRaid() {
        for (Entity& e : entities) {
            if (e.body) {
                world.removeRigidBody(e.body);
                delete e.body;
            }
        }
    }
    BareRaid(const BareRaid&) = delete;
    BareRaid& operator=(const BareRaid&) = delete;

    // The returned pointer stays valid when the vector grows, because only the unique_ptr moves
    // and not the shape itself.
    btCollisionShape* own(std::unique_ptr<btCollisionShape> shape) {
        shapes.push_back(std::move(shape));
        return shapes.back().get();
    }

    void addScenery(const Solid& solid) {
        const Shape& s = solid.shape;
        btCollisionShape* shape = nullptr;
        Vec3 at = solid.at;
        Quat rotation = solid.rotation;
        switch (s.kind) {
            case Shape::Kind::Box:
                shape = own(std::make_unique<btBoxShape>(bt(s.halfExtents)));
                break;
            case Shape::Kind::Sphere:
                shape = own(std::make_unique<btSphereShape>(s.radius));
                break;
            case Shape::Kind::Capsule:
                // Turns a full height into Bullet's distance between cap centres: height 2 with
                // radius 0.5 gives 1.
                shape = own(std::make_unique<btCapsuleShape>(s.radius, s.height - 2 * s.radius));
                break;
            // Taken by triangle meshes, whose triangles pointer copyScenery fills in. Bullet reads
            // the arrays in place, three ints a triangle and one Vec3 a vertex, through an
            // interface that wants non-const pointers. The vertices are in world space, so the
            // body itself must sit at the origin without rotation.
            default: {
                const TriangleMesh& m = *solid.triangles;
                arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(
                    int(m.indices.size() / 3), const_cast<int*>(m.indices.data()),
                    int(3 * sizeof(int)), int(m.vertices.size()),
                    const_cast<float*>(&m.vertices[0].x), int(sizeof(Vec3))));
                shape = own(std::make_unique<btBvhTriangleMeshShape>(arrays.back().get(), true));
                at = {};
                rotation = Quat::identity();
                break;
            }
        }
        const int slot =
            addBody(solid.tower ? Kind::Tower : Kind::Scenery, shape, 0, at, false, rotation);
        Entity& e = entities[std::size_t(slot)];
        // A trigger still yields contacts but pushes nothing away.
        if (solid.trigger) {
            e.body->setCollisionFlags(e.body->getCollisionFlags() |
                                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        if (solid.tower) {
            towers.push_back(slot);
        }
    }

    int addBody(Kind kind, btCollisionShape* shape, float mass, Vec3 at, bool kinematic,
                Quat rotation = Quat::identity()) {
        int slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = int(entities.size());
            entities.emplace_back();
        }
        Entity& e = entities[std::size_t(slot)];
        // Clears everything the slot's former occupant left behind, such as its health, agent or
        // hit flag.
        e = Entity{};
        e.kind = kind;
        e.alive = true;
        e.position = at;
        const btTransform xf(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), bt(at));
        // Bullet reads the pose of a kinematic body from its motion state at each step, which is
        // how the raider and the tanks are moved. Other bodies start from the transform in the
        // construction info and need no motion state.
        if (kinematic) {
            e.motion = std::make_unique<btDefaultMotionState>(xf);
        }
        btVector3 inertia(0, 0, 0);
        if (mass > 0) {
            shape->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, e.motion.get(), shape, inertia);
        info.m_startWorldTransform = xf;
        info.m_angularDamping = 0.05f;
        e.body = new btRigidBody(info);
        e.body->setUserIndex(slot);
        // A sleeping kinematic body would stop following its motion state, so deactivation is
        // turned off. This has to precede addRigidBody, which puts bodies still flagged static to
        // sleep.
        if (kinematic) {
            e.body->setCollisionFlags(e.body->getCollisionFlags() |
                                      btCollisionObject::CF_KINEMATIC_OBJECT);
            e.body->setActivationState(DISABLE_DEACTIVATION);
        }
        // Bodies of mass 0 go into Bullet's static filter group, whose members do not pair with
        // one another. The raider, towers, tanks and scenery therefore get contacts only from
        // projectiles.
        world.addRigidBody(e.body);
        return slot;
    }

    // The order matters: out of the world, then the body, then the motion state it points to. The
    // kind is left readable for the rest of the step. Taking the slot off the towers, tanks or
    // shots list is the caller's job.
    void removeBody(int slot) {
        Entity& e = entities[std::size_t(slot)];
        world.removeRigidBody(e.body);
        delete e.body;
        e.body = nullptr;
        e.motion.reset();
        e.alive = false;
        freeSlots.push_back(slot);
    }

    void fire(Kind kind, btCollisionShape* shape, float mass, Vec3 from, Vec3 toward, float force) {
        const int slot = addBody(kind, shape, mass, from, false);
        Entity& e = entities[std::size_t(slot)];
        const float radius = static_cast<btSphereShape*>(shape)->getRadius();
        // Adding the body to the world has already given it the world's gravity, so that is
        // cleared explicitly; the flag keeps the world from setting it again.
        e.body->setFlags(e.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        e.body->setGravity(btVector3(0, 0, 0));
        // The raider's shot shows why continuous collision is needed: 2000 / 0.5 kg over 0.02 s
        // gives 80 units a second, or 1.6 units a step, enough to jump through a thin wall.
        e.body->setCcdMotionThreshold(radius);
        e.body->setCcdSweptSphereRadius(radius * 0.8f);
        // Bullet clears forces after each step, so this acts for one step only and amounts to an
        // impulse of force times 0.02 s.
        e.body->applyCentralForce(bt((toward - from).normalized() * force));
        e.born = time;
        shots.push_back(slot);
    }

    // Gives the slot of the entity hit and the hit point in world space, or nothing. The direction
    // is normalised, so length is in world units whatever vector is passed.
    std::optional<std::pair<int, btVector3>> raycast(Vec3 from, Vec3 direction, float length,
                                                     const btCollisionObject* self = nullptr) {
        const btVector3 a = bt(from);
        const btVector3 b = bt(from + direction.normalized() * length);
        ClosestSolid callback(a, b, self);
        world.rayTest(a, b, callback);
        if (!callback.hasHit()) {
            return std::nullopt;
        }
        return std::make_pair(callback.m_collisionObject->getUserIndex(), callback.m_hitPointWorld);
    }

    // A ray without a bound reaches past everything in the world.
    float unbounded(Vec3 from) const {
        btVector3 lo, hi;
        broadphase.getBroadphaseAabb(lo, hi);
        float farthest = 0;
        // The three bits of i pick low or high on each axis: i = 5 is high x, low y, high z. The
        // farthest of the eight corners bounds every distance inside the box.
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner{(i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(),
                              (i & 4) ? hi.z() : lo.z()};
            farthest = std::max(farthest, Vec3::distance(from, corner));
        }
        return farthest + 1.0f;
    }

    Vec3 marker() const { return kHold + kMarkerOffset; }

    void supplyTank() {
        const int slot = addBody(Kind::Tank, tankShape, 0, kSupplyPoint, true);
        Entity& tank = entities[std::size_t(slot)];
        dtPolyRef ref = 0;
        float nearest[3];
        // Lowers the supply point by the tank's base offset, 0.6 - 0.6 = 0, because agents live on
        // the ground while the body's centre rides above it.
        const Vec3 ground = kSupplyPoint - Vec3{0, kTankBaseOffset, 0};
        crowd->getNavMeshQuery()->findNearestPoly(&ground.x, kPolyReach, crowd->getFilter(0), &ref,
                                                  nearest);
        dtCrowdAgentParams p{};
        p.radius = 0.5f;
        p.height = 2.0f;
        p.maxAcceleration = 8.0f;
        p.maxSpeed = std::uniform_real_distribution<float>(0.5f, 6.0f)(random);
        // Neighbours are looked for within 0.5 * 12 = 6 units and paths are shortened over 0.5 *
        // 30 = 15.
        p.collisionQueryRange = p.radius * 12.0f;
        p.pathOptimizationRange = p.radius * 30.0f;
        p.separationWeight = 2.0f;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.obstacleAvoidanceType = 3;
        // Without a polygon nearby, or with a full crowd, the agent is negative. The tank then
        // exists and counts as supplied but stands still, since the steering methods skip it.
        tank.agent = ref != 0 ? crowd->addAgent(nearest, &p) : -1;
        // Tanks take the waypoints in turn: 0, 1, 2, then 0 again.
        setDestination(tank, kWaypoints[waypointTurn]);
        waypointTurn = (waypointTurn + 1) % 3;
        tanks.push_back(slot);
        ++tanksInPlay;
        ++counts.tanksSupplied;
    }

    void setDestination(Entity& tank, Vec3 target) {
        if (tank.agent < 0) {
            return;
        }
        dtPolyRef ref = 0;
        float nearest[3];
        crowd->getNavMeshQuery()->findNearestPoly(&target.x, kPolyReach, crowd->getFilter(0), &ref,
                                                  nearest);
        // On failure the previous destination and its arrived flag stay as they were. On success
        // arrived is cleared, so driveTanks checks for arrival afresh.
        if (ref == 0 || !crowd->requestMoveTarget(tank.agent, ref, nearest)) {
            return;
        }
        tank.hasDestination = true;
        tank.arrived = false;
        dtVcopy(tank.destination, nearest);
    }

    // Along the agent's corners to its destination.
    static float remaining(const Entity& tank, const dtCrowdAgent& ag) {
        // Sums the legs between the corners Detour currently knows. It keeps only the next few, so
        // when the last one is not the path's end the straight line to the destination is added:
        // legs of 3 and 4 with 5 left over give 12. With no corners the result is that straight
        // line alone.
        const float* at = ag.npos;
        float total = 0;
        bool reachedEnd = false;
        for (int i = 0; i < ag.ncorners; ++i) {
            const float* corner = &ag.cornerVerts[i * 3];
            total += dtVdist(at, corner);
            at = corner;
            reachedEnd = (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) != 0;
        }
        return reachedEnd ? total : total + dtVdist(at, tank.destination);
    }

    // Erases from tanks, so it must not be called from a loop over that list. contacts() loops
    // over the begun pairs instead.
    void destroyTank(int slot) {
        Entity& tank = entities[std::size_t(slot)];
        if (tank.agent >= 0) {
            crowd->removeAgent(tank.agent);
        }
        removeBody(slot);
        std::erase(tanks, slot);
        --tanksInPlay;
        ++counts.tanksDestroyed;
    }

    // The raider's movement step (the stick is released: no probe to cast), the tank supply and
    // the aim-and-fire step.
    void raiderStep() {
        // Half a turn about y makes the raider face -z, in line with the muzzle offset and the
        // aiming ray.
        entities[std::size_t(raider)].motion->setWorldTransform(
            btTransform(btQuaternion(btVector3(0, 1, 0), kPi), bt(kHold)));
        // At most one tank a frame, until three are in play. The price is clamped, so a balance of
        // 100 still buys a tank and becomes 0.
        if (!dead && tanksInPlay <= 2 && money >= 1) {
            money = std::max(money - 350, 0L);
            supplyTank();
        }
        // The muzzle is about 1.06 units from the raider's axis, outside his 0.5 capsule, so the
        // ray does not need to ignore his own body.
        const Vec3 muzzle = kHold + kMuzzleOffset;
        const auto hit = raycast(muzzle, {0, 0, -1}, unbounded(muzzle));
        if (!hit) {
            return;
        }
        const Vec3 point = fromBt(hit->second);
        // A projectile crossing the line of fire leaves the last distance in place, so it cannot
        // change the choice between a strong and a weak shot.
        if (!isShot(entities[std::size_t(hit->first)].kind)) {
            tempDistance = Vec3::distance(muzzle, point);
        }
        if (dead || !(time - lastRaiderShot > kShotInterval)) {
            return;
        }
        lastRaiderShot = time;
        // The choice decides damage: touched() lowers the health of tanks and towers for
        // Kind::Shot only.
        const bool strong = tempDistance <= kRange;
        fire(strong ? Kind::Shot : Kind::WeakShot, strong ? shotShape : weakShotShape, 0.5f, muzzle,
             point, kRaiderForce);
        ++counts.raiderShots;
    }

    // The pairs that began touching in this step, each once, in body order.
    void gatherPairs() {
        touchingNext.clear();
        begun.clear();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int count = m->getNumContacts();
            // A manifold exists as soon as two bounding boxes overlap; without points the bodies
            // do not touch.
            if (count == 0) {
                continue;
            }
            const int a = m->getBody0()->getUserIndex();
            const int b = m->getBody1()->getUserIndex();
            // The smaller index goes into the high half, so bodies 7 and 3 give the same key in
            // either order: 3 in the high 32 bits, 7 in the low.
            const std::uint64_t key =
                (std::uint64_t(std::min(a, b)) << 32) | std::uint32_t(std::max(a, b));
            const bool was = std::binary_search(touching.begin(), touching.end(), key);
            float deepest = m->getContactPoint(0).getDistance();
            for (int c = 1; c < count; ++c) {
                deepest = std::min(deepest, m->getContactPoint(c).getDistance());
            }
            // Only a new pair has to pass the distance test. One already touching stays so while
            // its manifold has any point, even across a gap of 0.015, so a small bounce does not
            // report it again.
            if (!was && deepest > kEnterDistance) {
                continue;
            }
            touchingNext.push_back(key);
            if (!was) {
                begun.push_back({std::min(a, b), std::max(a, b)});
            }
        }
        // The binary search in the next step depends on this order.
        std::sort(touchingNext.begin(), touchingNext.end());
        touchingNext.erase(std::unique(touchingNext.begin(), touchingNext.end()),
                           touchingNext.end());
        touching.swap(touchingNext);
        std::sort(begun.begin(), begun.end(), [](const BarePair& x, const BarePair& y) {
            return x.a != y.a ? x.a < y.a : x.b < y.b;
        });
        // A pair may have more than one manifold (a predicted one beside the touching one).
        begun.erase(std::unique(begun.begin(), begun.end(),
                                [](const BarePair& x, const BarePair& y) {
                                    return x.a == y.a && x.b == y.b;
                                }),
                    begun.end());
    }

    // One side of a contact: `self` touched by `other`.
    void touched(int self, int other) {
        Entity& e = entities[std::size_t(self)];
        const Kind by = entities[std::size_t(other)].kind;
        // An earlier pair of the same step may have destroyed this entity. The other side may be
        // gone too, but its kind can still be read, because nothing is created during contacts()
        // and so no slot is reused.
        if (!e.alive) {
            return;
        }
        if (isShot(e.kind)) {
            if (!e.hit) {
                // The projectile is only listed here, not removed, so it still takes effect on
                // everything else it touched in this step.
                e.hit = true;
                ended.push_back(self);
            }
        } else if (e.kind == Kind::Raider) {
            if (by == Kind::TowerShot) {
                // From full health the values run 0.7, 0.4, 0.1, -0.2, so the fourth hit uses up
                // one unit of blood and fills the bar again.
                health -= 0.3f;
            }
            if (health < 0.01f) {
                if (blood >= 1) {
                    --blood;
                    health = 1;
                    ++counts.refills;
                } else {
                    dead = true;
                }
            }
        } else if ((e.kind == Kind::Tank || e.kind == Kind::Tower) && by == Kind::Shot) {
            // Tanks and towers start at 1, so the second strong hit destroys them.
            e.health -= 0.5f;
            if (e.health <= 0) {
                if (e.kind == Kind::Tank) {
                    destroyTank(self);
                } else {
                    removeBody(self);
                    std::erase(towers, self);
                }
            }
        }
    }

    void contacts() {
        ended.clear();
        for (const BarePair& p : begun) {
            // Pairs are ordered by slot, not by role, so each side gets its turn as the one being
            // touched.
            touched(p.a, p.b);
            touched(p.b, p.a);
        }
        for (int slot : shots) {
            Entity& e = entities[std::size_t(slot)];
            if (!e.hit && time - e.born > kProjectileLifetime) {
                e.hit = true;
                ended.push_back(slot);
            }
        }
        // Removal waits until both loops are done, because erasing from shots while walking it
        // would invalidate the iteration.
        for (int slot : ended) {
            removeBody(slot);
            std::erase(shots, slot);
            ++counts.shotsEnded;
        }
    }

    void towerStep(Entity& tower) {
        const Vec3 aim = marker();
        if (aim.z > 140.0f || !(Vec3::distance(tower.position, aim) < kTowerRange)) {
            return;
        }
        // Drawn anew each frame, not once per shot. From 0.1 s after the last shot every frame is
        // another chance, and past 0.3 s the tower is sure to go on.
        const float interval = std::uniform_real_distribution<float>(0.1f, 0.3f)(random);
        if (!(time - tower.lastShot > interval)) {
            return;
        }
        // Set before the probe, so a tower whose view is blocked also waits before it tries again.
        tower.lastShot = time;
        const Vec3 forward = (aim - tower.position).normalized();
        // Only the turret turns (it has no body); the tower's own body stays upright.
        const Quat facing = Quat::lookRotation(forward);
        const auto hit = raycast(tower.position, forward, kTowerProbe, tower.body);
        if (!hit) {
            return;
        }
        const Kind k = entities[std::size_t(hit->first)].kind;
        // Towers hold fire when another tower or a tank is in the way; any other hit, scenery
        // included, lets them shoot.
        if (k == Kind::Tower || k == Kind::Tank) {
            return;
        }
        const float scatter = std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
        // fire() may grow the entity list and move its elements, so the tower reference must not
        // be used after this call.
        fire(Kind::TowerShot, towerShotShape, towerShotMass, tower.position + facing * kTowerMuzzle,
             {aim.x + scatter, aim.y, aim.z}, kTowerForce);
        ++counts.towerShots;
    }

    void tankStep(Entity& tank) {
        const dtCrowdAgent* ag = tank.agent >= 0 ? crowd->getAgent(tank.agent) : nullptr;
        const Vec3 at =
            ag ? Vec3{ag->npos[0], ag->npos[1] + kTankBaseOffset, ag->npos[2]} : tank.position;
        if (!dead) {
            const float d = Vec3::distance(at, marker());
            if (d < kChaseDistance) {
                if (d < kKillDistance) {
                    // Ends the chase for the tanks handled later in this frame as well: they see
                    // the flag and head for the rally point. frame() clears it in the next frame
                    // if blood is left.
                    dead = true;
                } else if (marker().z < 130.0f) {
                    setDestination(tank, marker());
                }
            }
        }
        // Each tank rallies once in its life, so the flag is not cleared when the raider comes
        // back.
        if (dead && !tank.rallied) {
            tank.rallied = true;
            setDestination(tank, kRallyPoint);
        }
    }

    // The benchmark's hand, as on the engine's side.
    void sendBackTanks() {
        for (int slot : tanks) {
            Entity& tank = entities[std::size_t(slot)];
            // At 6 units a second at most, a tank covers about 0.12 units a frame, so it is caught
            // within kSendBack long before it could reach kKillDistance.
            if (tank.agent < 0 || Vec3::distance(tank.position, marker()) >= kSendBack) {
                continue;
            }
            const Vec3 ground = kSupplyPoint - Vec3{0, kTankBaseOffset, 0};
            dtPolyRef ref = 0;
            float nearest[3];
            crowd->getNavMeshQuery()->findNearestPoly(&ground.x, crowd->getQueryHalfExtents(),
                                                      crowd->getFilter(0), &ref, nearest);
            if (ref == 0) {
                continue;
            }
            dtCrowdAgent* ag = crowd->getEditableAgent(tank.agent);
            // Detour has no call to move an agent, so all state tied to the old place is reset by
            // hand: path corridor, boundary, neighbours, corners and velocities. Left in place, it
            // would go on steering the tank by its former surroundings.
            ag->corridor.reset(ref, nearest);
            ag->boundary.reset();
            ag->partial = false;
            ag->topologyOptTime = 0;
            ag->targetReplanTime = 0;
            ag->nneis = 0;
            ag->ncorners = 0;
            dtVset(ag->dvel, 0, 0, 0);
            dtVset(ag->nvel, 0, 0, 0);
            dtVset(ag->vel, 0, 0, 0);
            dtVcopy(ag->npos, nearest);
            ag->state = DT_CROWDAGENT_STATE_WALKING;
            // The old path began at the old place, so an unfinished journey is requested again
            // from the new one. A tank that had arrived, or had no destination, gets its target
            // cleared.
            if (tank.hasDestination && !tank.arrived) {
                const float* d = tank.destination;
                setDestination(tank, {d[0], d[1], d[2]});
            } else {
                crowd->resetMoveTarget(tank.agent);
            }
            tank.position = {nearest[0], nearest[1] + kTankBaseOffset, nearest[2]};
            tank.motion->setWorldTransform(btTransform(
                btQuaternion(btVector3(0, 1, 0), tank.yaw * kDegToRad), bt(tank.position)));
        }
    }

    void driveTanks() {
        crowd->update(kStep, nullptr);
        for (int slot : tanks) {
            Entity& tank = entities[std::size_t(slot)];
            if (tank.agent < 0) {
                continue;
            }
            const dtCrowdAgent& ag = *crowd->getAgent(tank.agent);
            // Detour eases towards a target without quite stopping: one that is there stops.
            if (tank.hasDestination && !tank.arrived &&
                ag.targetState == DT_CROWDAGENT_TARGET_VALID && remaining(tank, ag) <= 0.1f) {
                tank.arrived = true;
                crowd->resetMoveTarget(tank.agent);
                // This is the same agent that ag refers to, so the zeroed velocity also makes the
                // turning below skip this tank.
                dtCrowdAgent* edit = crowd->getEditableAgent(tank.agent);
                dtVset(edit->vel, 0, 0, 0);
                dtVset(edit->dvel, 0, 0, 0);
            }
            // Below 0.01 units a second the direction of the velocity means little, so the tank
            // keeps its heading.
            if (ag.vel[0] * ag.vel[0] + ag.vel[2] * ag.vel[2] >= 1e-4f) {
                // 120 degrees a second is 2.4 degrees a frame. The remainder takes the short way
                // round: from 170 to -170 the difference of -340 becomes +20, and the tank turns
                // by +2.4.
                const float most = kTankTurnSpeed * kStep;
                tank.yaw += std::clamp(
                    std::remainder(yawOf(ag.vel[0], ag.vel[2]) - tank.yaw, 360.0f), -most, most);
            }
            tank.position = {ag.npos[0], ag.npos[1] + kTankBaseOffset, ag.npos[2]};
            tank.motion->setWorldTransform(btTransform(
                btQuaternion(btVector3(0, 1, 0), tank.yaw * kDegToRad), bt(tank.position)));
        }
    }

    // The raider's pose is written before the step that reads it, and contacts are judged right
    // after it. The tanks' new poses and the towers' shots come after the step, so Bullet first
    // sees them in the next frame.
    void frame() {
        time += kStep;
        raiderStep();
        // Zero substeps makes Bullet advance by exactly the time passed in, with no accumulating
        // or interpolating.
        world.stepSimulation(kStep, 0);
        gatherPairs();
        contacts();
        if (dead && blood >= 1) {
            // Respawned at the gate, and put back where he holds his ground.
            dead = false;
            --blood;
            health = 1;
            ++counts.deaths;
        }
        sendBackTanks();
        for (int slot : towers) {
            towerStep(entities[std::size_t(slot)]);
        }
        for (int slot : tanks) {
            tankStep(entities[std::size_t(slot)]);
        }
        driveTanks();
    }
};

// Taking the city, building the world and warming up all happen before the timed loop, as on the
// engine's side.
void BM_RaidFrameBare(benchmark::State& state) {
    BareRaid raid(city());
    for (auto _ : state) {
        raid.frame();
    }
    benchmark::DoNotOptimize(raid.time);
}
BENCHMARK(BM_RaidFrameBare)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(6);

// ---- both sides play the same raid ------------------------------------------------------

// What the engine's raid did over `frames` frames, read from the scene and the store.
Counts engineCounts(EngineRaid& raid, int frames, long& allocationsWithoutClones,
                    int& framesWithoutClones) {
    Counts c;
    Engine& engine = raid.engine;
    DataBase& store = DataBase::GetInstance();
    // Relies on new roots being appended with rising ids, so the last root stands for the newest
    // object.
    auto newest = [&] { return engine.roots().empty() ? 0 : engine.roots().back()->instanceId(); };
    std::int32_t seen = newest();
    const long bloodBefore = store.meBlood;
    const std::int32_t earnedBefore = store.intEarnGold;
    for (int i = 0; i < frames; ++i) {
        const long before = gAllocations.load();
        const std::int32_t newestBefore = newest();
        const std::size_t rootsBefore = engine.roots().size();
        const bool deadBefore = store.isPlayerDeath;
        raid.frame();
        const long allocated = gAllocations.load() - before;
        // Neither a clone made nor an object freed (projectiles, their impacts, explosions).
        if (newest() == newestBefore && engine.roots().size() == rootsBefore) {
            allocationsWithoutClones += allocated;
            ++framesWithoutClones;
        }
        // Counts the change from alive to dead, so a death lasting several frames counts once.
        c.deaths += !deadBefore && store.isPlayerDeath ? 1 : 0;
        for (const auto& root : engine.roots()) {
            // Only roots newer than the last frame's newest are counted, so a projectile in flight
            // is not counted again.
            if (root->instanceId() <= seen || root->isDestroyed()) {
                continue;
            }
            const std::string& tag = root->tag();
            c.towerShots += tag == "EnemyBullet" ? 1 : 0;
            c.raiderShots += tag == "Bullet" || tag == "BulletNot" ? 1 : 0;
            c.tanksSupplied += tag == "tower02" ? 1 : 0;
        }
        seen = newest();
    }
    // Reads each destroyed tank as 350 earned: a gain of 1050 is 3 tanks.
    c.tanksDestroyed = (store.intEarnGold - earnedBefore) / 350;
    // Refills and deaths both lower the blood, so deaths are taken off: 12 less blood with 2
    // deaths leaves 10 refills.
    c.refills = bloodBefore - store.meBlood - c.deaths;
    return c;
}

// Allows a quarter of the larger count, or 3 if that is more: 100 and 80 agree (20 within 25), 100
// and 74 do not, 2 and 5 just do.
bool close(long a, long b) {
    const long most = std::max(a, b);
    return std::labs(a - b) <= std::max(3L, most / 4);
}

bool sameRaid(int frames) {
    // Taken before the engine raid is created, because loading the city resets the store they
    // would share.
    const City& town = city();
    long allocations = 0;
    int quietFrames = 0;
    EngineRaid engineSide;
    const Counts e = engineCounts(engineSide, frames, allocations, quietFrames);
    BareRaid bareSide(town);
    for (int i = 0; i < frames; ++i) {
        bareSide.frame();
    }
    const Counts& b = bareSide.counts;
    std::printf(
        "over %d frames (engine / bare): tower shots %ld / %ld, raider shots %ld / %ld, tanks "
        "supplied %ld / %ld, tanks destroyed %ld / %ld, health refills %ld / %ld, deaths %ld / "
        "%ld\n",
        frames, e.towerShots, b.towerShots, e.raiderShots, b.raiderShots, e.tanksSupplied,
        b.tanksSupplied, e.tanksDestroyed, b.tanksDestroyed, e.refills, b.refills, e.deaths,
        b.deaths);
    std::printf(
        "engine frames that neither cloned nor freed an object: %d, allocations in them: %ld "
        "(%.2f a frame)\n",
        quietFrames, allocations,
        quietFrames > 0 ? double(allocations) / double(quietFrames) : 0.0);
    // Tank speeds are drawn at random on each side, so how many tanks fall differs between runs;
    // shots and the hits that empty the raider's health bar must agree.
    const bool same = close(e.towerShots, b.towerShots) && close(e.raiderShots, b.raiderShots) &&
                      close(e.refills, b.refills) && e.tanksSupplied > 0 && b.tanksSupplied > 0 &&
                      e.towerShots > frames / 10;
    // Two idle raids would agree at 0 and 0, so the check also demands supplied tanks on both
    // sides and, over 3000 frames, more than 300 tower shots from the engine.
    if (!same) {
        std::printf("the engine's raid and the bare one drifted apart: the ratio is not fair\n");
    }
    return same;
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    if (!tarn::bench::initializeInterleaved(argc, argv)) {
        return 1;
    }
    // Runs before any timing. A mismatch does not stop the benchmarks; it marks the printed ratio
    // and makes the exit code 1.
    const bool same = tarn::sameRaid(3000);
    tarn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& t = reporter.micros;
    // The reporter files times under the plain function name, without the minimum time and
    // repetitions that the library adds to the displayed name.
    const auto engine = t.find("BM_RaidFrameEngine");
    const auto bare = t.find("BM_RaidFrameBare");
    // A filter on the command line can leave out either side, and then no ratio is printed.
    if (engine != t.end() && bare != t.end() && bare->second > 0) {
        // A 60 fps frame lasts about 16667 us, so an engine frame of 500 us would show as 3.00%.
        std::printf(
            "raid frame (physics step, scripts, agents): engine %.1f us, bare Bullet+Detour "
            "%.1f us, ratio engine/bare %.2f; %.2f%% of a 60 fps frame%s\n",
            engine->second, bare->second, engine->second / bare->second,
            engine->second / (1e6 / 60.0) * 100.0, same ? "" : " (raids differ)");
    }
    return same ? 0 : 1;
}
